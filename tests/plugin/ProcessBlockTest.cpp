// The audio block as a host drives it: cutting at the engine's hop boundaries, MIDI applied by
// piece, the sequencer keys, Host Sync (jump, drift, unusable transports, stop), MIDI from the
// editor, host parameter changes, null outputs, the floating-point mode and allocation freedom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "plugin/FloatMode.h"
#include "plugin/Tambrel.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kStartKey = 46;  // pitch class 10
constexpr int kRunKey = 45;    // pitch class 9
constexpr double kStepsPerFrameAt120 = 8.0 / kRate;  // 120 BPM: 8 steps per second

class ProcessBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    iplug::PluginFactory* factory = GetPluginFactory();
    host = std::make_unique<iplug::OfflineHost>(*factory);
    factory->release();
    ASSERT_TRUE(host->loaded());
    ASSERT_TRUE(host->setup(kRate, 512, 1));
    // The first block answers the play-state reset that a new instance asks for.
    ASSERT_TRUE(host->processBlock(64));
    ASSERT_EQ(plugin().playStateResetDone(), 1);
  }
  Tambrel& plugin() { return static_cast<Tambrel&>(host->plugin()); }
  Param& hostSync() { return plugin().sequencer().param(Sequencer::kHostSync); }
  double position() { return plugin().sequencer().hostRelativePosition(); }
  void key(int note, bool on, int offset) {
    host->queueMidi(iplug::IMidiMsg(offset, on ? 0x90 : 0x80, static_cast<uint8_t>(note),
                                    on ? 100 : 0));
  }
  // Host Sync on, host transport as given, sequencer at seqSteps; one block of frames.
  void syncBlock(double seqSteps, double hostQuarters, bool hostPlaying, int frames = 64,
                 double tempo = 120.0) {
    hostSync().setValue(1.0f);
    plugin().sequencer().setPosition(seqSteps);
    host->setTempo(tempo);
    host->setPlaying(hostPlaying);
    host->setSongPosition(hostQuarters);
    ASSERT_TRUE(host->processBlock(frames));
  }

  testing_support::TempDataRoot root;
  std::unique_ptr<iplug::OfflineHost> host;
};

}  // namespace

// A key applied in a piece that is not the block's last leaves its play-state reset done by the
// next piece of the same block; so the flag after the block tells which piece applied the key.
// Each key is applied just before the engine synthesises the hop that starts at or after its frame.
TEST_F(ProcessBlockTest, MidiIsHandedToTheHopEndAtOrAfterItsFrame) {
  // A fresh hop phase cuts 100 frames as 64 + 36: hops start at 0, 64 and (next block) 128.
  struct Case {
    int offset;
    int runningAfter;    // after the block
    int resetDoneAfter;  // after the block
  };
  const Case cases[] = {{0, 1, 1}, {1, 1, 0}, {63, 1, 0}, {64, 1, 0}, {65, 0, 1}, {99, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    plugin().engine().reset(0);
    key(kStartKey, true, c.offset);
    ASSERT_TRUE(host->processBlock(100));
    EXPECT_EQ(plugin().sequencerRunning(), c.runningAfter);
    EXPECT_EQ(plugin().playStateResetDone(), c.resetDoneAfter);
    ASSERT_TRUE(host->processBlock(29));  // past frame 128: every key has acted
    EXPECT_EQ(plugin().sequencerRunning(), 1);
    key(kStartKey + 1, true, 0);  // stop again
    ASSERT_TRUE(host->processBlock(128));
    EXPECT_EQ(plugin().sequencerRunning(), 0);
  }
}

TEST_F(ProcessBlockTest, BlockIsCutAtTheEnginesHopBoundaries) {
  plugin().engine().reset(0);
  ASSERT_TRUE(host->processBlock(34));  // leaves 30 frames in the hop
  ASSERT_EQ(plugin().engine().hopFramesLeft, 30);
  // 100 frames with 30 left: pieces 30, 64, 6, hops starting at 30 and 94. A key at 30 acts at
  // the start of the second piece, one at 31 at the start of the third (the last), whose reset is
  // then still pending.
  key(kStartKey, true, 30);
  ASSERT_TRUE(host->processBlock(100));
  EXPECT_EQ(plugin().playStateResetDone(), 1);
  EXPECT_EQ(plugin().engine().hopFramesLeft, 58);
  plugin().engine().reset(0);
  ASSERT_TRUE(host->processBlock(34));
  key(kStartKey, true, 31);
  ASSERT_TRUE(host->processBlock(100));
  EXPECT_EQ(plugin().sequencerRunning(), 1);
  EXPECT_EQ(plugin().playStateResetDone(), 0);
}

TEST_F(ProcessBlockTest, SequencerKeysInKitMode) {
  key(kRunKey, true, 0);  // runs while held
  ASSERT_TRUE(host->processBlock(128));
  EXPECT_EQ(plugin().sequencerRunning(), 1);
  key(kRunKey, false, 0);
  ASSERT_TRUE(host->processBlock(128));
  EXPECT_EQ(plugin().sequencerRunning(), 0);
  EXPECT_EQ(plugin().playStateResetDone(), 1);
  key(kRunKey + 12, true, 0);  // any octave
  key(kRunKey + 12, true, 10);
  host->queueMidi(iplug::IMidiMsg(20, 0x90, kRunKey, 0));  // a note on with velocity 0 stops it
  ASSERT_TRUE(host->processBlock(128));
  EXPECT_EQ(plugin().sequencerRunning(), 0);

  // 10 starts, its note off does nothing, 8 does nothing, 11 stops.
  struct Step {
    int note;
    bool on;
    int runningAfter;
  };
  const Step steps[] = {{kStartKey, true, 1}, {kStartKey, false, 1}, {44, true, 1},
                        {47, true, 0},        {47, false, 0},        {56, true, 0}};
  for (const Step& s : steps) {
    key(s.note, s.on, 0);
    ASSERT_TRUE(host->processBlock(64));
    EXPECT_EQ(plugin().sequencerRunning(), s.runningAfter) << s.note << (s.on ? " on" : " off");
  }

  // The start and stop keys released as note-ons of velocity 0 (as most keyboards send it) do
  // nothing: no second stop, no new play-state reset that would send the pattern back to step 0.
  key(kStartKey, true, 0);
  ASSERT_TRUE(host->processBlock(64));
  ASSERT_TRUE(host->processBlock(64));  // the next piece carries out the reset request
  ASSERT_EQ(plugin().playStateResetDone(), 1);
  host->queueMidi(iplug::IMidiMsg(0, 0x90, kStartKey, 0));
  ASSERT_TRUE(host->processBlock(64));
  EXPECT_EQ(plugin().sequencerRunning(), 1);
  EXPECT_EQ(plugin().playStateResetDone(), 1);
  key(kStartKey + 1, true, 0);
  ASSERT_TRUE(host->processBlock(64));
  EXPECT_EQ(plugin().sequencerRunning(), 0);
  key(kStartKey, true, 0);
  ASSERT_TRUE(host->processBlock(64));
  host->queueMidi(iplug::IMidiMsg(0, 0x90, kStartKey + 1, 0));
  ASSERT_TRUE(host->processBlock(64));
  EXPECT_EQ(plugin().sequencerRunning(), 1);
}

TEST_F(ProcessBlockTest, TonalModeHandsEveryNoteToTheEngine) {
  Param* synthTrack = plugin().engine().findParam("Synth", "SynthTrack");
  ASSERT_NE(synthTrack, nullptr);
  synthTrack->setValue(2.0f);
  for (int note : {kRunKey, kStartKey, 47}) key(note, true, 0);
  ASSERT_TRUE(host->processBlock(64));
  EXPECT_EQ(plugin().sequencerRunning(), 0);
}

TEST_F(ProcessBlockTest, MidiFromTheEditorReachesTheNextBlock) {
  ASSERT_TRUE(plugin().SendMidiMsgFromUI(iplug::IMidiMsg(300, 0x90, kStartKey, 100)));
  EXPECT_EQ(plugin().sequencerRunning(), 0);
  ASSERT_TRUE(host->processBlock(32));
  EXPECT_EQ(plugin().sequencerRunning(), 1);
}

TEST_F(ProcessBlockTest, HostSyncJumpsOrAbsorbsTheDifference) {
  const double piece = 64 * kStepsPerFrameAt120;  // steps one 64-frame piece advances
  struct Case {
    const char* what;
    double seqSteps, hostQuarters;
    bool hostPlaying;
    double expected;
  };
  const Case cases[] = {
      // d = -0.2: no jump; the piece's tick is shortened by a quarter of its length.
      {"drift behind", 8.2, 2.0, true, 8.2 + 0.75 * piece},
      {"drift ahead", 7.8, 2.0, true, 7.8 + 1.25 * piece},
      // d = 5: jump to the host's step 8.
      {"jump", 3.0, 2.0, true, 8.0 + piece},
      // 16.2 steps ahead is 0.2 modulo the pattern: absorbed, not a jump.
      {"ahead by a pattern", 3.0, 4.8, true, 3.0 + 1.25 * piece},
      // 17 ahead: d = 1, a jump to step 20, which is step 4 of the pattern.
      {"17 ahead", 3.0, 5.0, true, 4.0 + piece},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    syncBlock(c.seqSteps, c.hostQuarters, c.hostPlaying);
    EXPECT_EQ(plugin().sequencerRunning(), 1);
    EXPECT_NEAR(position(), c.expected, 1e-6);
  }
}

TEST_F(ProcessBlockTest, HostStoppedWhileTheSequencerRunsIsNotCorrected) {
  syncBlock(0.0, 0.0, false);  // sync on with the host stopped: the sequencer stops
  EXPECT_EQ(plugin().sequencerRunning(), 0);
  plugin().setSequencerRunning(Tambrel::SequencerRun::kStart);
  ASSERT_TRUE(host->processBlock(64));  // its play state is reset at the first piece
  syncBlock(3.0, 2.0, false);
  EXPECT_EQ(plugin().sequencerRunning(), 1);
  EXPECT_NEAR(position(), 3.0 + 64 * kStepsPerFrameAt120, 1e-6);
  // Stopped and not running: a jump still follows the host.
  plugin().setSequencerRunning(Tambrel::SequencerRun::kStop);
  ASSERT_TRUE(host->processBlock(64));
  syncBlock(3.0, 2.0, false);
  EXPECT_NEAR(position(), 8.0, 1e-9);
}

TEST_F(ProcessBlockTest, UnusableHostTransportLeavesTheSequencerAlone) {
  // No division by a zero tempo and no NaN reach the sequencer: an unusable tempo leaves "BPM" as
  // it was, and without a usable tempo and position nothing is corrected.
  struct Case {
    const char* what;
    double tempo;
    double quarters;
    float bpmAfter;
  };
  const Case cases[] = {{"tempo 0", 0.0, 2.0, 97.0f},
                        {"negative tempo", -120.0, 2.0, 97.0f},
                        {"NaN tempo", NAN, 2.0, 97.0f},
                        {"infinite tempo", INFINITY, 2.0, 97.0f},
                        {"NaN position", 120.0, NAN, 120.0f},
                        {"infinite position", 120.0, -INFINITY, 120.0f}};
  Param& bpm = plugin().sequencer().param(Sequencer::kBpm);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bpm.setValue(97.0f);
    syncBlock(3.0, c.quarters, true, 64, c.tempo);
    EXPECT_EQ(plugin().sequencerRunning(), 1);
    EXPECT_EQ(bpm.value, c.bpmAfter);
    EXPECT_NEAR(position(), 3.0 + 64 * c.bpmAfter * 4.0 / 60.0 / kRate, 1e-6);
    EXPECT_TRUE(std::isfinite(plugin().sequencer().loopingPosition()));
    EXPECT_TRUE(std::isfinite(plugin().engine().tempo));
    EXPECT_TRUE(std::isfinite(plugin().engine().songPosition));
    host->setPlaying(false);
    ASSERT_TRUE(host->processBlock(64));
  }
}

TEST_F(ProcessBlockTest, HostStopReleasesTheSequencersSoundingNotes) {
  plugin().sequencer().addStep(0, 0, 8 * Sequencer::kTicksPerStep, 100);
  syncBlock(0.0, 0.0, true);
  ASSERT_EQ(plugin().sequencerRunning(), 1);
  ASSERT_EQ(plugin().sequencer().playState(0).state, SeqPlayState::kSounding);
  host->setPlaying(false);
  ASSERT_TRUE(host->processBlock(64));
  EXPECT_EQ(plugin().sequencerRunning(), 0);
  EXPECT_EQ(plugin().sequencer().playState(0).state, SeqPlayState::kIdle);
  EXPECT_EQ(plugin().playStateResetDone(), 1);
}

TEST_F(ProcessBlockTest, HostSyncOffNeverFollowsTheHost) {
  hostSync().setValue(0.0f);
  plugin().setSequencerRunning(Tambrel::SequencerRun::kStart);
  ASSERT_TRUE(host->processBlock(64));
  plugin().sequencer().setPosition(3.0);
  host->setPlaying(false);  // a host stop changes nothing without Host Sync
  host->setTempo(60.0);
  host->setSongPosition(2.0);
  ASSERT_TRUE(host->processBlock(64));
  EXPECT_EQ(plugin().sequencerRunning(), 1);
  EXPECT_EQ(plugin().lastHostTransport(), -1);
  EXPECT_NEAR(position(), 3.0 + 64 * kStepsPerFrameAt120, 1e-6);
  EXPECT_DOUBLE_EQ(plugin().engine().tempo, 120.0);
}

TEST_F(ProcessBlockTest, HostParameterChangesReachTheEngineExceptOnReset) {
  Tambrel& t = plugin();
  for (int i = 0; i < t.NParams(); ++i) {
    host->queueParamChange(i, 1.0, 0);
    ASSERT_TRUE(host->processBlock(64));
    const Param& p = t.engine().params[static_cast<size_t>(t.engine().exportList[static_cast<size_t>(i)])];
    EXPECT_NEAR(p.value, t.GetParam(i)->Value(), 1e-4) << i;
  }
  // A set-up announces every parameter with kReset: no value changes.
  std::vector<float> before;
  for (const Param& p : t.engine().params) before.push_back(p.value);
  ASSERT_TRUE(host->setup(kRate, 512, 1));
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(t.engine().params[i].value, before[i]) << i;
  // Host parameters that do not exist, and a set-up's announcement, set nothing.
  for (const int index : {-1, t.NParams(), t.NParams() + 100, 117})
    for (const auto source : {iplug::kHost, iplug::kUI, iplug::kPresetRecall})
      t.SetParamValue(index, 0.5, source, 0);
  for (int i = 0; i < t.NParams(); ++i) t.SetParamValue(i, t.GetParam(i)->GetMin(), iplug::kReset, -1);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(t.engine().params[i].value, before[i]);
}

TEST_F(ProcessBlockTest, NullOutputPointersAreNeverWritten) {
  std::vector<float> right(512, 7.0f);
  float* outputs[2] = {nullptr, right.data()};
  key(kStartKey, true, 5);
  ASSERT_TRUE(host->processBlock(outputs, 2, 100));
  EXPECT_EQ(right[0], 0.0f);
  EXPECT_EQ(right[100], 7.0f);  // beyond the block
  float* none[2] = {nullptr, nullptr};
  ASSERT_TRUE(host->processBlock(none, 2, 100));
  ASSERT_TRUE(host->processBlock(nullptr, 2, 100));
  EXPECT_EQ(plugin().outputChannelCount(), 0);
}

TEST_F(ProcessBlockTest, FloatingPointModeIsRestoredAfterEachBlock) {
  const uint32_t original = ScopedFlushToZero::current();
  const uint32_t ftz = ScopedFlushToZero::kFlushToZero;
  const uint32_t daz = ScopedFlushToZero::kDenormalsAreZero;
  for (const uint32_t flags : {0u, ftz, daz, ftz | daz}) {
    const uint32_t word = (original & ~(ftz | daz)) | flags;
    ScopedFlushToZero::set(word);
    const bool ok = host->processBlock(100);
    const uint32_t after = ScopedFlushToZero::current();
    ScopedFlushToZero::set(original);
    ASSERT_TRUE(ok);
    EXPECT_EQ(after, word) << std::hex << flags;
  }
  {
    const ScopedFlushToZero scope;
    EXPECT_EQ(ScopedFlushToZero::current() & (ftz | daz), ftz | daz);
    // A denormal product flushes to zero inside the scope.
    volatile float tiny = 1e-30f;
    volatile float product = tiny * 1e-10f;
    EXPECT_EQ(product, 0.0f);
  }
  EXPECT_EQ(ScopedFlushToZero::current(), original);
}

TEST_F(ProcessBlockTest, BlocksAllocateNothing) {
  plugin().sequencer().addStep(0, 0, 512, 100);
  plugin().sequencer().addStep(3, 2048, 512, 90);
  hostSync().setValue(1.0f);
  host->setPlaying(true);
  for (int block = 0; block < 40; ++block) {
    const int start = 1 + block * 300;  // offsets from the next block: one block after another
    for (int m = 0; m < 20; ++m) key(36 + (m % 12), (m & 1) == 0, start + (m * 23) % 300);
    host->queueMidi(iplug::IMidiMsg(start + 7, 0xE0, 0, 80));
    host->queueMidi(iplug::IMidiMsg(start + 8, 0xB0, 1, 80));
  }
  host->processBlock(1);  // the host's own buffers settle
  // The idle tick (UI thread, run by this host between blocks) creates the slots' effects first.
  plugin().engine().setFx();
  testing_support::AllocationGuard guard;
  for (int block = 0; block < 40; ++block) {
    if (block == 20) host->setPlaying(false);
    ASSERT_TRUE(host->processBlock(300));
  }
  EXPECT_EQ(guard.count(), 0);
}

TEST_F(ProcessBlockTest, ControllersReachTheEngineOnTheirChannel) {
  using Controller = BandSynth::Controller;
  host->queueMidi(iplug::IMidiMsg(10, 0xE3, 0, 0));     // pitch bend fully down, channel 4
  host->queueMidi(iplug::IMidiMsg(70, 0xD0, 127, 0));   // channel pressure
  host->queueMidi(iplug::IMidiMsg(99, 0xB5, 1, 127));   // mod wheel, channel 6
  host->queueMidi(iplug::IMidiMsg(99, 0xB5, 64, 127));  // sustain pedal
  ASSERT_TRUE(host->processBlock(100));
  const auto& c = plugin().engine().modulation().controllers();
  // Hops start at 0, 64 and 128: the bend acts at 64, the others wait for the next block.
  EXPECT_FLOAT_EQ(c[3][Controller::kPitchbend], -1.0f);
  EXPECT_FLOAT_EQ(c[0][Controller::kPitchbend], 0.0f);
  EXPECT_FLOAT_EQ(c[0][Controller::kChannelPressure], 0.0f);
  ASSERT_TRUE(host->processBlock(29));
  EXPECT_FLOAT_EQ(c[0][Controller::kChannelPressure], 1.0f);
  EXPECT_FLOAT_EQ(c[5][Controller::kModWheel], 1.0f);
  EXPECT_FLOAT_EQ(c[5][Controller::kSustain], 1.0f);
  host->queueMidi(iplug::IMidiMsg(0, 0xE3, 0, 64));  // back to the centre
  ASSERT_TRUE(host->processBlock(64));
  EXPECT_FLOAT_EQ(c[3][Controller::kPitchbend], 0.0f);
}

TEST_F(ProcessBlockTest, HostParameterChangesWaitForTheirHopWithoutAllocating) {
  Tambrel& t = plugin();
  Param& pan = t.engine().trackParam(0, TrackParam::kPan);
  const int idx = pan.hostIndex;
  ASSERT_GE(idx, 0);
  // Two changes inside the hop that starts at 64 of a 100-frame block, one beyond the block.
  host->queueParamChange(idx, pan.toNormalized(-50.0f), 10);
  host->queueParamChange(idx, pan.toNormalized(40.0f), 64);
  host->queueParamChange(idx, pan.toNormalized(-10.0f), 99);
  ASSERT_TRUE(host->processBlock(100));
  EXPECT_NEAR(pan.value, 40.0f, 1e-3f);  // the change at 99 acts at 128
  ASSERT_TRUE(host->processBlock(28));  // ends on the hop end at 128, which the next block starts
  EXPECT_NEAR(pan.value, 40.0f, 1e-3f);
  ASSERT_TRUE(host->processBlock(1));
  EXPECT_NEAR(pan.value, -10.0f, 1e-3f);

  // More changes in one block than the queue holds: they take effect in order, none is lost.
  const int count = ParamChangeQueue::kCapacity + 300;
  ASSERT_TRUE(host->setup(kRate, 4096, 1));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);  // the first lets the host's own buffers and the effects settle
    for (int k = 0; k < count; ++k)
      host->queueParamChange(idx, pan.toNormalized(float((k + round) % 200 - 100)), k * 4096 / count);
    testing_support::AllocationGuard guard;
    ASSERT_TRUE(host->processBlock(4096));
    ASSERT_TRUE(host->processBlock(1));  // the hop end at 4096 takes the block's last changes
    if (round == 1) {
      EXPECT_EQ(guard.count(), 0);
    }
    EXPECT_NEAR(pan.value, float((count - 1 + round) % 200 - 100), 1e-3f);
  }
}

TEST_F(ProcessBlockTest, AStartedSequencerPlaysItsFirstStepOnceAsTheSameMidiNoteWould) {
  // The same note from the sequencer's first step and from MIDI at the hop where the start takes
  // effect sound alike; a second trigger of the step a hop later, or a pattern that starts a hop
  // late, would not. Also after a stop half-way through the pattern, whose position a start must
  // not play from.
  constexpr int kFrames = 8192;
  const auto render = [&](bool sequencer, bool stoppedBefore) {
    setEngineRandomState(12345u);  // the noise spectrum init draws and the voices' draws
    SetUp();
    Tambrel& t = plugin();
    t.engine().tracks[0].sounds.a.present = 1;
    t.engine().tracks[0].sounds.a.update();
    host->runTimer();
    if (sequencer) {
      // One step at the start of track 0, longer than the render, and one at step 6, which a
      // play from the stop position would sound at once.
      t.sequencer().addStep(0, 0, 2 * Sequencer::kTicksPerStep, 100);
      t.sequencer().addStep(0, 6 * Sequencer::kTicksPerStep, 512, 127);
      if (stoppedBefore) {
        t.sequencer().setPosition(6.0);
        t.sequencer().tick(1e-6);
      }
      t.setSequencerRunning(Tambrel::SequencerRun::kStart);
    } else {
      host->queueMidi(iplug::IMidiMsg(0, 0x90, Tambrel::kFirstSequencerNote, 100));
    }
    std::vector<float> out;
    for (int pos = 0; pos < kFrames; pos += 256) {
      EXPECT_TRUE(host->processBlock(256));
      out.insert(out.end(), host->channel(0), host->channel(0) + 256);
    }
    return out;
  };
  const std::vector<float> midi = render(false, false);
  for (const bool stoppedBefore : {false, true}) {
    SCOPED_TRACE(stoppedBefore ? "after a stop at step 6" : "from a new instance");
    const std::vector<float> played = render(true, stoppedBefore);
    double energy = 0.0;
    for (size_t i = 0; i < midi.size(); ++i) {
      energy += static_cast<double>(midi[i]) * midi[i];
      if (played[i] != midi[i]) {
        ADD_FAILURE() << "frame " << i << ": " << played[i] << " instead of " << midi[i];
        break;
      }
    }
    EXPECT_GT(energy, 0.0);
  }
}

// Through the plug-in, a sleeping instance renders the rest of a quiet block in one call: the
// audio, the heard values and flags of every modulation target (a global LFO moves them through
// the silence), the output meters and the global LFO views match an instance kept awake, after
// every block; a key inside a block wakes it on the same sample.
namespace {

struct BlockRecord {
  std::vector<float> audio;   // both channels
  std::vector<float> values;  // heard values and flags, meters, global LFO phases and values
  uint64_t slept = 0;         // renders slept through in the block
};

std::vector<BlockRecord> playQuietBlocks(bool sleep, int blocks, int keyBlock) {
  testing_support::TempDataRoot root;
  setEngineRandomState(12345u);
  iplug::PluginFactory* factory = GetPluginFactory();
  iplug::OfflineHost host(*factory);
  factory->release();
  EXPECT_TRUE(host.loaded());
  setEngineRandomState(12345u);
  EXPECT_TRUE(host.setup(kRate, 1024, 1));
  BandSynth& e = static_cast<Tambrel&>(host.plugin()).engine();
  e.silenceSleep = sleep;
  e.meterFlag = 1;
  e.tracks[0].sounds.a.present = 1;
  e.tracks[0].sounds.a.update();
  e.trackParam(0, TrackParam::kSend1).setValue(0.5f);
  e.trackParam(0, TrackParam::kRelease).setValue(0.3f);  // seconds
  for (int s = 0; s < kFxSlotCount; ++s) e.params[size_t(fxSlotParamIndex(s, FxSlotParam::kPower))].setValue(1.0f);
  e.params[size_t(lfoParamIndex(0, LfoParam::kRate))].setValue(3.0f);
  for (WaveShape& shape : e.lfoShapes) shape.setPoint(1, 0.5f, 1.0f, 0.0f);  // peaks drawn at random
  e.params[size_t(modSlotParamIndex(0, ModSlotParam::kSource))].setValue(float(ModSource::kLfo1));
  e.params[size_t(modSlotParamIndex(0, ModSlotParam::kAmount))].setValue(0.3f);
  e.params[size_t(modSlotParamIndex(0, ModSlotParam::kTarget))].setValue(0.0f);  // Global Amp
  host.runTimer();  // hands the sound to the audio thread and installs the effects
  const int sizes[] = {512, 300, 1024, 64, 37, 700};
  std::vector<BlockRecord> records(static_cast<size_t>(blocks));
  for (int b = 0; b < blocks; ++b) {
    const int n = sizes[b % 6];
    if (b == 0 || b == keyBlock) host.queueMidi(iplug::IMidiMsg(n / 3, 0x90, 36, 100));
    if (b == 2 || b == keyBlock + 2) host.queueMidi(iplug::IMidiMsg(5, 0x80, 36, 0));
    const uint64_t sleptBefore = e.sleptBlocks;
    EXPECT_TRUE(host.processBlock(n));
    BlockRecord& r = records[size_t(b)];
    r.slept = e.sleptBlocks - sleptBefore;
    for (int c = 0; c < 2; ++c) r.audio.insert(r.audio.end(), host.channel(c), host.channel(c) + n);
    for (int index : e.modMatrix.targets) {
      r.values.push_back(e.params[size_t(index)].heardValue.load());
      r.values.push_back(float(e.params[size_t(index)].heardFlag.load()));
    }
    for (const auto& meter : e.outputMeters) r.values.push_back(meter.load());
    for (int k = 0; k < kLfoCount; ++k) {
      r.values.push_back(e.globalLfoPhase[k].load());
      r.values.push_back(e.globalLfoValue[k].load());
    }
  }
  return records;
}

}  // namespace

TEST(ProcessBlockSleep, QuietBlocksRenderWholeAndMatchTheAwakeInstance) {
  constexpr int kBlocks = 1400;
  constexpr int kKeyBlock = 1300;  // about 12.6 s in, long after every tail has passed
  // Each instance on a thread of its own: the frame generator's tail randomness is per thread.
  std::vector<BlockRecord> awake, asleep;
  std::thread([&] { awake = playQuietBlocks(false, kBlocks, kKeyBlock); }).join();
  std::thread([&] { asleep = playQuietBlocks(true, kBlocks, kKeyBlock); }).join();
  ASSERT_EQ(awake.size(), asleep.size());
  int quietBlocksAsleep = 0;
  for (size_t b = 0; b < awake.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    EXPECT_EQ(awake[b].slept, 0u);
    ASSERT_EQ(asleep[b].audio, awake[b].audio);
    ASSERT_EQ(asleep[b].values, awake[b].values);
    if (b == kKeyBlock || b == kKeyBlock + 2) continue;
    // A quiet block that slept is one render, however many hops it holds.
    EXPECT_LE(asleep[b].slept, 1u);
    quietBlocksAsleep += int(asleep[b].slept);
  }
  EXPECT_GT(quietBlocksAsleep, 300);
  // The key's block sleeps up to the key's hop, then sounds.
  EXPECT_GT(asleep[kKeyBlock].slept, 0u);
  EXPECT_NE(std::count(asleep[kKeyBlock].audio.begin(), asleep[kKeyBlock].audio.end(), 0.0f),
            std::ptrdiff_t(asleep[kKeyBlock].audio.size()));
  // The LFO moved the heard value of its target while asleep.
  EXPECT_NE(asleep[kKeyBlock - 1].values[0], asleep[kKeyBlock - 2].values[0]);
  EXPECT_EQ(asleep[kKeyBlock - 1].values[1], 1.0f);
}
