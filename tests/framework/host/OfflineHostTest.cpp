// The offline host and the plug-in base together: the order of a process call, event delivery
// across blocks, the UI hand-overs, the rendered-time timer, factory creation and the host's state
// stream with its bypass word. A small recording plug-in stands in for an instrument.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"

using namespace iplug;

namespace {

// Records every entry point call as text, in order.
class Recorder : public IPlugVST3 {
 public:
  // Offers one or two stereo output buses and no input, so a set-up with three buses has nothing
  // to match.
  static Config config() {
    Config c;
    c.channelIOStr = "0-2 0-2.2";
    c.pluginName = "Recorder";
    c.plugType = kInstrument;
    c.plugDoesMidiIn = true;
    return c;
  }
  Recorder() : IPlugVST3(config()) {
    AddParam()->InitDouble("Gain", 0.5, 0.0, 1.0, 0.001);
    AddParam()->InitInt("Mode", 0, 0, 3);
  }

  // Logs the time info before anything else, then fills the connected outputs with 0.25. That
  // value is exact in a float and differs from both silence and the -1 the tests put into their
  // buffers.
  void ProcessBlock(sample** inputs, sample** outputs, int nFrames) override {
    log.push_back("block " + std::to_string(nFrames) + " tempo " +
                  std::to_string(static_cast<int>(GetTimeInfo().mTempo)) + " ppq " +
                  std::to_string(GetTimeInfo().mPPQPos));
    // The base class runs before the fill, so whatever it leaves in the outputs is overwritten.
    IPlugVST3::ProcessBlock(inputs, outputs, nFrames);
    for (int c = 0; c < NOutChansConnected(); ++c)
      if (outputs[c] != nullptr)
        for (int i = 0; i < nFrames; ++i) outputs[c][i] = 0.25f;
  }
  void ProcessMidiMsg(const IMidiMsg& msg) override {
    log.push_back("midi " + std::to_string(msg.mData1) + " at " + std::to_string(msg.mOffset));
  }
  void OnReset() override { log.push_back("reset " + std::to_string(int(GetSampleRate()))); }
  void OnParamChange(int idx, EParamSource source, int offset) override {
    log.push_back("param " + std::to_string(idx) + " source " + std::to_string(source) + " at " +
                  std::to_string(offset));
  }
  void OnParamChangeUI(int idx, EParamSource source) override {
    log.push_back("paramUI " + std::to_string(idx) + " source " + std::to_string(source));
  }
  void OnMidiMsgUI(const IMidiMsg& msg) override {
    log.push_back("midiUI " + std::to_string(msg.mData1));
  }
  void OnIdle() override { log.push_back("idle"); }

  // State: a 4-byte magic then the default parameter values; anything else is refused.
  bool SerializeState(IByteChunk& chunk) const override {
    // The magic precedes two 8-byte values, which makes 20 bytes of plug-in state.
    chunk.PutBytes("RECO", 4);
    return IPlugVST3::SerializeState(chunk);
  }
  // Returns the position after the last byte read, or startPos itself to signal a refusal.
  int UnserializeState(const IByteChunk& chunk, int startPos) override {
    char magic[4];
    // The length check must come first: after a failed read the magic array would be compared
    // uninitialised.
    if (chunk.GetBytes(magic, 4, startPos) < 0 || std::memcmp(magic, "RECO", 4) != 0) {
      return startPos;
    }
    const int end = IPlugVST3::UnserializeState(chunk, startPos + 4);
    // A base class that read nothing returns its own start, four bytes further on. Passed through
    // unchanged, that would look like progress, so it is mapped back to startPos.
    return end == startPos + 4 ? startPos : end;
  }

  std::vector<std::string> log;
};

IPlugVST3* createRecorder(void*) { return new Recorder; }
// Stands for a failed allocation; the factory has to turn the exception into a null instance.
IPlugVST3* createFailing(void*) { throw std::bad_alloc(); }

PluginFactory& recorderFactory() {
  // Built on first use, shared by the tests and never deleted, so no host can outlive it. Because
  // it is shared, the reference counts checked below rely on each host giving its reference back.
  static PluginFactory* factory = [] {
    auto* made = new PluginFactory(FactoryInfo{"Tests", "", "", FactoryInfo::kUnicode});
    PluginFactory& f = *made;
    // Registered first and with a create function that throws, so a host that took the first class
    // instead of looking for the audio module category would fail to load.
    ClassInfo other;
    other.cid = {1, 1, 1, 1};
    other.category = "Component Controller Class";
    other.create = createFailing;
    f.addClass(other);
    ClassInfo info;
    info.cid = {1, 2, 3, 4};
    info.category = PluginFactory::kAudioModuleClass;
    info.name = "Recorder";
    info.create = createRecorder;
    f.addClass(info);
    return made;
  }();
  return *factory;
}

class OfflineHostTest : public ::testing::Test {
 protected:
  OfflineHostTest() : host(recorderFactory(), "test host") {}
  // The cast holds because createRecorder makes the only class the host loads from this factory.
  Recorder& plugin() { return static_cast<Recorder&>(host.plugin()); }
  // Swapping empties the plug-in's log, so each call returns just what was logged since the
  // previous one.
  std::vector<std::string> takeLog() {
    std::vector<std::string> out;
    out.swap(plugin().log);
    return out;
  }
  OfflineHost host;
};

using Log = std::vector<std::string>;

}  // namespace

TEST_F(OfflineHostTest, LoadsTheAudioModuleClassAndHoldsAFactoryReference) {
  ASSERT_TRUE(host.loaded()) << host.error();
  EXPECT_EQ(host.classInfo()->name, "Recorder");
  EXPECT_STREQ(host.plugin().GetAPIName(), "test host");
  // The one reference is the fixture's own host.
  EXPECT_EQ(recorderFactory().referenceCount(), 1);
  {
    OfflineHost second(recorderFactory());
    EXPECT_EQ(recorderFactory().referenceCount(), 2);
  }
  // The second host gave its reference back when the inner scope ended.
  EXPECT_EQ(recorderFactory().referenceCount(), 1);
}

TEST(PluginFactory, UnknownClassesAndFailedAllocationsGiveNoInstance) {
  PluginFactory& factory = recorderFactory();
  EXPECT_EQ(factory.createInstance({9, 9, 9, 9}), nullptr);
  EXPECT_EQ(factory.createInstance({1, 1, 1, 1}), nullptr);
  EXPECT_NE(factory.createInstance({1, 2, 3, 4}), nullptr);
}

TEST_F(OfflineHostTest, SetupAnnouncesParametersWithResetThenResets) {
  EXPECT_FALSE(host.setup(48000, 256, 3));  // no configuration with three buses
  EXPECT_FALSE(host.setup(0, 256, 1));
  // A refused set-up makes no call into the plug-in.
  EXPECT_TRUE(takeLog().empty());
  ASSERT_TRUE(host.setup(48000, 256, 2));
  EXPECT_EQ(host.outputChannels(), 4);
  // Each parameter is announced with source 0 and no frame before the reset, so OnReset can
  // already work from the current values.
  EXPECT_EQ(takeLog(), (Log{"param 0 source 0 at -1", "param 1 source 0 at -1", "reset 48000"}));
}

TEST_F(OfflineHostTest, ProcessCallOrderAndEventsAcrossBlocks) {
  ASSERT_TRUE(host.setup(48000, 100, 1));
  takeLog();
  host.setTempo(90);
  host.setPlaying(true);
  host.queueMidi(IMidiMsg(150, 0x90, 62, 100));  // next block, offset 50
  host.queueMidi(IMidiMsg(20, 0x90, 61, 100));
  host.queueMidi(IMidiMsg(20, 0x80, 60, 0));     // same offset: after the one queued first
  host.queueParamChange(1, 1.0, 30);
  host.queueParamChange(0, 0.25, 120);
  // This message goes through the plug-in's own queue rather than the host's, and arrives at
  // offset 0 of the next block.
  ASSERT_TRUE(host.plugin().SendMidiMsgFromUI(IMidiMsg(77, 0x90, 70, 1)));

  ASSERT_TRUE(host.processBlock(100));
  // Parameter changes are applied before the MIDI messages, even when their frame is later: 30
  // comes ahead of 0 and 20. The audio block follows once all events are delivered.
  EXPECT_EQ(takeLog(), (Log{"param 1 source 1 at 30", "midi 70 at 0", "midi 61 at 20",
                            "midi 60 at 20", "block 100 tempo 90 ppq 0.000000"}));
  // The normalized 1.0 is the top of the range 0 to 3.
  EXPECT_DOUBLE_EQ(host.plugin().GetParam(1)->Value(), 3.0);
  ASSERT_TRUE(host.processBlock(100));
  // 100 frames at 90 BPM and 48 kHz are 0.003125 quarters.
  EXPECT_EQ(takeLog(),
            (Log{"param 0 source 1 at 20", "midi 62 at 50", "block 100 tempo 90 ppq 0.003125"}));
  EXPECT_DOUBLE_EQ(host.plugin().GetParam(0)->Value(), 0.25);
  EXPECT_FALSE(host.processBlock(101));  // beyond the set-up's block size
}

TEST_F(OfflineHostTest, TimerRunsEvery20MsOfRenderedTimeWithUIHandOversFirst) {
  ASSERT_TRUE(host.setup(10000, 50, 1));  // the timer is due every 200 frames
  takeLog();
  // Both events are handled in the first block, but their UI calls wait for the timer.
  host.queueMidi(IMidiMsg(0, 0x90, 40, 100));
  host.queueParamChange(0, 1.0, 0);
  int idles = 0;
  Log uiCalls;
  // Twelve blocks of 50 frames make 600 frames, or three timer periods of 200.
  for (int block = 0; block < 12; ++block) {
    ASSERT_TRUE(host.processBlock(50));
    for (const std::string& line : takeLog()) {
      if (line == "idle") ++idles;
      if (line.rfind("midiUI", 0) == 0 || line.rfind("paramUI", 0) == 0 || line == "idle")
        uiCalls.push_back(line);
    }
  }
  EXPECT_EQ(idles, 3);  // 600 frames
  ASSERT_GE(uiCalls.size(), 3u);
  // On the timer, parameter changes reach the UI first, then MIDI, and OnIdle comes last, so it
  // sees both already handed over.
  EXPECT_EQ((Log{uiCalls[0], uiCalls[1], uiCalls[2]}),
            (Log{"paramUI 0 source 1", "midiUI 40", "idle"}));
}

TEST_F(OfflineHostTest, EditsFromTheEditorAreGesturesForTheHost) {
  ASSERT_TRUE(host.setup(48000, 64, 1));
  takeLog();
  // Two thirds of the range 0 to 3 is the value 2.
  host.plugin().SendParameterValueFromUI(1, 2.0 / 3.0);
  host.plugin().SendParameterValueFromUI(5, 0.5);  // no such parameter: nothing
  EXPECT_EQ(takeLog(), (Log{"param 1 source 3 at -1"}));
  // One edit is a begin, an edit and an end; the call for index 5 added none.
  ASSERT_EQ(host.gestures().size(), 3u);
  EXPECT_EQ(host.gestures()[0].kind, OfflineHost::Gesture::kBegin);
  EXPECT_EQ(host.gestures()[1].kind, OfflineHost::Gesture::kEdit);
  // The host is given the normalized value, while the parameter itself holds 2.0.
  EXPECT_DOUBLE_EQ(host.gestures()[1].normalizedValue, 2.0 / 3.0);
  EXPECT_EQ(host.gestures()[2].kind, OfflineHost::Gesture::kEnd);
  EXPECT_DOUBLE_EQ(host.plugin().GetParam(1)->Value(), 2.0);

  // Many values at once: one notice, counted apart from the gestures.
  EXPECT_EQ(host.paramValuesChangedCount(), 0);
  host.plugin().InformHostOfParamValuesChangedFromUI();
  EXPECT_EQ(host.paramValuesChangedCount(), 1);
  EXPECT_EQ(host.gestures().size(), 3u);
}

TEST_F(OfflineHostTest, NullOutputPointersAreSkippedAndBypassSilences) {
  ASSERT_TRUE(host.setup(48000, 64, 2));
  // Filled with -1, which neither the plug-in nor silence produces, so a buffer left untouched
  // would show.
  std::vector<float> left(64, -1.0f);
  std::vector<float> right(64, -1.0f);
  // Two stereo buses in a row: the right channel of the first and the left channel of the second
  // are not connected.
  float* outputs[4] = {left.data(), nullptr, nullptr, right.data()};
  ASSERT_TRUE(host.processBlock(outputs, 4, 64));
  EXPECT_EQ(left[63], 0.25f);
  EXPECT_EQ(right[0], 0.25f);
  host.plugin().SetBypassed(true);
  takeLog();
  host.queueMidi(IMidiMsg(0, 0x90, 40, 100));
  ASSERT_TRUE(host.processBlock(outputs, 4, 64));
  // While bypassed the plug-in gets neither the MIDI message nor ProcessBlock; the outputs are
  // cleared without it.
  EXPECT_TRUE(takeLog().empty());
  EXPECT_EQ(left[10], 0.0f);
  EXPECT_EQ(right[10], 0.0f);
  EXPECT_TRUE(host.processBlock(nullptr, 4, 64));  // no channel array at all
}

TEST_F(OfflineHostTest, ARefusedStreamChangesNeitherTheStateNorTheBypassSwitch) {
  ASSERT_TRUE(host.setup(48000, 64, 1));
  host.plugin().GetParam(0)->Set(0.75);
  host.plugin().SetBypassed(true);
  IByteChunk saved;
  ASSERT_TRUE(host.saveState(saved));
  // The magic, two doubles and the 32-bit bypass word: 24 bytes.
  ASSERT_EQ(saved.Size(), 4 + 2 * 8 + 4);
  int32_t word = -1;
  saved.Get(&word, saved.Size() - 4);
  EXPECT_EQ(word, 1);

  // Joins any plug-in state to any bypass word, so that each part can be wrong on its own.
  auto withBypass = [](const IByteChunk& state, int32_t bypass) {
    IByteChunk stream;
    stream.PutBytes(state.GetData(), state.Size());
    stream.Put(&bypass);
    return stream;
  };
  IByteChunk plugState;  // the plug-in's part of the saved stream
  plugState.PutBytes(saved.GetData(), saved.Size() - 4);
  IByteChunk refused;
  // At 24 bytes this is longer than the 20 a real state takes, so the wrong magic is what gets it
  // refused.
  refused.PutBytes("NOPE and more bytes here", 24);
  IByteChunk truncated;
  // The first value is complete and the second cut off, so reading that assigned values as it went
  // would already have changed the gain.
  truncated.PutBytes(saved.GetData(), 4 + 8 + 3);  // the magic and one and a bit values
  IByteChunk tooShort;
  tooShort.PutBytes("\1\0", 2);

  struct Case {
    const char* what;
    IByteChunk stream;
    bool accepted;
    bool bypassAfter;  // when accepted
  };
  // Only 0 and 1 count as bypass words. 256 has a low byte of zero, so a reader that looked at one
  // byte would take it for 0, and a plain non-zero test would accept 2 and -1.
  const std::vector<Case> cases = {
      {"whole, bypass 1", saved, true, true},
      {"whole, bypass 0", withBypass(plugState, 0), true, false},
      {"refused state, bypass 0", withBypass(refused, 0), false, false},
      {"refused state, bypass 1", withBypass(refused, 1), false, false},
      {"truncated state, bypass 1", withBypass(truncated, 1), false, false},
      {"empty plug-in state", withBypass(IByteChunk(), 0), false, false},
      {"shorter than the word", tooShort, false, false},
      {"good state, bypass word 2", withBypass(plugState, 2), false, false},
      {"good state, bypass word -1", withBypass(plugState, -1), false, false},
      {"good state, bypass word 256", withBypass(plugState, 256), false, false},
  };
  // From both positions of the switch: a refused stream leaves the parameters and the switch.
  for (const Case& c : cases) {
    // With one starting position, a refused stream that set the switch to that same position would
    // go unnoticed.
    for (const bool bypassBefore : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (bypassBefore ? ", bypassed before" : ""));
      // Differs from the saved 0.75, so the value afterwards tells whether the state was applied.
      host.plugin().GetParam(0)->Set(0.5);
      host.plugin().SetBypassed(bypassBefore);
      EXPECT_EQ(host.restoreState(c.stream), c.accepted);
      EXPECT_EQ(host.plugin().GetBypassed(), c.accepted ? c.bypassAfter : bypassBefore);
      EXPECT_DOUBLE_EQ(host.plugin().GetParam(0)->Value(), c.accepted ? 0.75 : 0.5);
    }
  }
}
