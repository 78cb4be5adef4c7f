// The same MIDI, automation and internal sequence give the same audio however the host cuts its
// blocks: every split of one scenario (single frames, odd sizes, around the block size, the
// largest block, random sizes) is compared sample by sample on every channel. Events take effect
// at the hop end at or after their frame, never earlier.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "plugin/Tambrel.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 4096;
constexpr int kBuses = 2;  // the main pair and bus 1
constexpr int kFrames = 16384;
constexpr int kHop = 64;

// A host event at an absolute frame.
struct Event {
  int frame;
  enum Kind { kMidi, kParam } kind;
  iplug::IMidiMsg msg;       // kMidi (its offset is the frame)
  int paramIdx = 0;          // kParam: host index
  double normalized = 0.0;   // kParam
};

Event note(int frame, int key, int velocity, int channel = 0) {
  return {frame, Event::kMidi,
          iplug::IMidiMsg(frame, static_cast<uint8_t>((velocity > 0 ? 0x90 : 0x80) | channel),
                          static_cast<uint8_t>(key), static_cast<uint8_t>(velocity))};
}

struct Split {
  std::string name;
  std::vector<int> sizes;  // cycled
};

Split blocksOf(int frames) { return {std::to_string(frames), {frames}}; }

std::vector<Split> splits() {
  std::vector<Split> list;
  for (int n : {1, 2, 3, 17, 64, 100, 511, 512, 513, 4096}) list.push_back(blocksOf(n));
  std::mt19937 random(20261227u);
  std::uniform_int_distribution<int> size(1, kMaxBlock);
  Split mixed{"random", {}};
  // Mostly short blocks, every third one of any size.
  for (int i = 0; i < 64; ++i)
    mixed.sizes.push_back(i % 3 == 0 ? size(random) : 1 + size(random) % 200);
  list.push_back(mixed);
  return list;
}

using Channels = std::vector<std::vector<float>>;

class BlockSplit : public ::testing::Test {
 protected:
  // A fresh instance: tracks 0 to 2 have a sound, track 1 plays on bus 1, the send effect of
  // slot 0 is fed by track 0. Returns the host.
  std::unique_ptr<iplug::OfflineHost> makeHost() {
    iplug::PluginFactory* factory = GetPluginFactory();
    auto host = std::make_unique<iplug::OfflineHost>(*factory);
    factory->release();
    EXPECT_TRUE(host->loaded());
    setEngineRandomState(12345u);  // the noise spectrum init draws is the same for every instance
    EXPECT_TRUE(host->setup(kRate, kMaxBlock, kBuses));
    Tambrel& t = static_cast<Tambrel&>(host->plugin());
    for (int track = 0; track < 3; ++track) {
      t.engine().tracks[track].sounds.a.present = 1;
      t.engine().tracks[track].sounds.a.update();
    }
    t.engine().trackParam(1, TrackParam::kOutput).setValue(1.0f);
    t.engine().trackParam(0, TrackParam::kSend1).setValue(0.5f);
    host->runTimer();  // hands the sounds to the audio thread and installs the effects
    return host;
  }

  static Event automation(int frame, const Param& p, float value) {
    EXPECT_GE(p.hostIndex, 0) << p.name;
    Event e{frame, Event::kParam, {}};
    e.paramIdx = p.hostIndex;
    e.normalized = p.toNormalized(value);
    return e;
  }

  // Renders kFrames in blocks of the split's sizes with the events queued up front (the host hands
  // each to the block that holds its frame); every channel of every block, joined. prepare, when
  // given, sets the instance up further before the first block.
  Channels render(const Split& split, const std::vector<Event>& events) {
    auto host = makeHost();
    if (prepare) prepare(*host);
    for (const Event& e : events) {
      if (e.kind == Event::kMidi) {
        host->queueMidi(e.msg);
      } else {
        host->queueParamChange(e.paramIdx, e.normalized, e.frame);
      }
    }
    Channels out(static_cast<size_t>(host->outputChannels()));
    int pos = 0;
    for (size_t k = 0; pos < kFrames; ++k) {
      const int n = std::min(split.sizes[k % split.sizes.size()], kFrames - pos);
      EXPECT_TRUE(host->processBlock(n));
      for (size_t c = 0; c < out.size(); ++c) {
        const float* samples = host->channel(static_cast<int>(c));
        out[c].insert(out[c].end(), samples, samples + n);
      }
      pos += n;
    }
    return out;
  }

  // Every split gives the reference (blocks of 1) sample for sample; returns the reference.
  Channels expectSameForEverySplit(const std::vector<Event>& events) {
    Channels reference;
    for (const Split& split : splits()) {
      SCOPED_TRACE("blocks of " + split.name);
      const Channels out = render(split, events);
      if (reference.empty()) {
        reference = out;
        continue;
      }
      for (size_t c = 0; c < out.size(); ++c) {
        for (size_t i = 0; i < out[c].size(); ++i) {
          if (out[c][i] != reference[c][i]) {
            ADD_FAILURE() << "channel " << c << " frame " << i << ": " << out[c][i] << " instead of "
                          << reference[c][i];
            break;
          }
        }
      }
    }
    return reference;
  }

  static int firstSound(const std::vector<float>& x, int from = 0) {
    for (size_t i = static_cast<size_t>(from); i < x.size(); ++i)
      if (x[i] != 0.0f) return static_cast<int>(i);
    return -1;
  }
  static double energy(const std::vector<float>& x) {
    double e = 0.0;
    for (float v : x) e += static_cast<double>(v) * v;
    return e;
  }

  Tambrel& scratch() {
    if (!scratch_) scratch_ = makeHost();
    return static_cast<Tambrel&>(scratch_->plugin());
  }

  testing_support::TempDataRoot root;
  std::unique_ptr<iplug::OfflineHost> scratch_;  // reads host indices and ranges
  std::function<void(iplug::OfflineHost&)> prepare;
};

}  // namespace

TEST_F(BlockSplit, NotesSoundTheSameForEveryBlockSplitAndNeverBeforeTheirFrame) {
  // Notes on hop ends, just after and just before one, on the main pair and on bus 1 (track 1),
  // a note off, pitch bend and pressure.
  const std::vector<Event> events = {
      note(8222, 36, 100),            // inside a hop, 30 frames after its start
      note(1000, 37, 90),             // track 1, bus 1
      note(4096, 38, 110),            // on a hop end
      note(4097, 36, 60),             // one frame after it
      note(6143, 37, 70),             // one frame before one
      note(12000, 37, 0),             // note off
      {700, Event::kMidi, iplug::IMidiMsg(700, 0xE0, 0, 90)},    // pitch bend up
      {9000, Event::kMidi, iplug::IMidiMsg(9000, 0xD0, 100, 0)},  // channel pressure
  };
  const Channels out = expectSameForEverySplit(events);
  ASSERT_FALSE(HasFailure());
  // Bus 1 carries track 1 only; its first note (frame 1000) is heard after its own frame.
  EXPECT_GT(energy(out[2]), 0.0);
  EXPECT_GE(firstSound(out[2]), 1000);
  // The main pair is silent until the note at 4096 (a hop end), and a note at 8222 alone (no other
  // track playing) starts sounding no earlier than its frame.
  EXPECT_GE(firstSound(out[0]), 4096);
  const Channels alone = render(blocksOf(64), {note(8222, 36, 100)});
  EXPECT_GE(firstSound(alone[0]), 8222);
  EXPECT_LT(firstSound(alone[0]), 8222 + 2 * kHop);  // the hop after it, plus the hop of latency
}

TEST_F(BlockSplit, AutomationLandsAtTheSameHopForEveryBlockSplitAndNeverEarly) {
  Tambrel& t = scratch();
  const Param& pan = t.engine().trackParam(0, TrackParam::kPan);
  const Param& amp = t.engine().trackParam(0, TrackParam::kAmp);
  const Param& width = t.engine().trackParam(1, TrackParam::kWidth);
  const Param& send = t.engine().trackParam(2, TrackParam::kSend1);
  const Param& clip = t.engine().trackParam(1, TrackParam::kClip);
  const Param& frequency = t.engine().trackParam(0, TrackParam::kFrequency);
  const std::vector<Event> notes = {note(0, 36, 100), note(64, 37, 100), note(130, 38, 100)};
  std::vector<Event> events = notes;
  for (const Event& e : std::vector<Event>{
           automation(3000, pan, -80.0f),    // inside a hop
           automation(3001, pan, 60.0f),     // the same hop: the later value wins
           automation(4808, amp, 0.25f),     // 808 frames into a 4096-frame block
           automation(6400, width, 100.0f),  // on a hop end
           automation(7000, send, 1.0f),     // track 2 reaches the send effect
           automation(9001, clip, 80.0f),    // track 1, on bus 1
           automation(10000, frequency, 300.0f),  // a synthesis setting
           automation(13313, pan, 0.0f)}) {
    events.push_back(e);
  }
  const Channels out = expectSameForEverySplit(events);
  ASSERT_FALSE(HasFailure());

  // No change acts before its frame: with blocks of 4096 (where a change at frame 4808 would
  // land at 4096), the scenario cut off before each change gives the same samples up to it.
  const Split large = blocksOf(4096);
  for (size_t k = notes.size(); k < events.size(); ++k) {
    SCOPED_TRACE(events[k].frame);
    const std::vector<Event> before(events.begin(), events.begin() + static_cast<long>(k));
    const Channels cut = render(large, before);
    for (size_t c = 0; c < out.size(); ++c)
      for (int i = 0; i < events[k].frame; ++i)
        ASSERT_EQ(out[c][static_cast<size_t>(i)], cut[c][static_cast<size_t>(i)]) << c << " " << i;
  }
  EXPECT_GT(energy(out[2]), 0.0);  // bus 1 sounds
}

TEST_F(BlockSplit, PanGlidesAQuarterOfTheWayPerHop) {
  // The track stage's glide, as the plug-in cuts its pieces (every hop starts a render call).
  for (const int block : {64, 100, 1}) {
    SCOPED_TRACE(block);
    auto host = makeHost();
    Tambrel& t = static_cast<Tambrel&>(host->plugin());
    const StereoSpreadState& spread = t.engine().trackVoices(0).spread();
    const Param& pan = t.engine().trackParam(0, TrackParam::kPan);
    host->queueMidi(note(0, 36, 100).msg);
    host->queueParamChange(pan.hostIndex, pan.toNormalized(-100.0f), 1600);  // right heads for 0
    int pos = 0;
    const auto renderTo = [&](int to) {
      while (pos < to) {
        const int n = std::min(block - pos % block, to - pos);
        ASSERT_TRUE(host->processBlock(n));
        pos += n;
      }
    };
    renderTo(1600);  // the change waits for the hop that starts here
    const float before = spread.rightGain;
    ASSERT_GT(before, 0.1f);
    renderTo(1600 + 64);
    EXPECT_NEAR(spread.rightGain, 0.75f * before, 1e-4f);
    renderTo(1600 + 128);
    EXPECT_NEAR(spread.rightGain, 0.75f * 0.75f * before, 1e-4f);
  }
}

TEST_F(BlockSplit, TheInternalSequencerPlaysTheSameForEveryBlockSplit) {
  // A fast pattern whose steps fall inside hops, with swing and the humanisation's random walks
  // (drawn from the shared generator, set alike for every render); on its own clock, where the
  // sequencer keys stop and start it on the way, and following a playing host ("Host Sync").
  for (const bool hostSync : {false, true}) {
    SCOPED_TRACE(hostSync ? "Host Sync" : "own clock");
    prepare = [hostSync](iplug::OfflineHost& host) {
      Tambrel& t = static_cast<Tambrel&>(host.plugin());
      Sequencer& s = t.sequencer();
      s.param(Sequencer::kBpm).setValue(300.0f);  // 20 steps a second: one every 2400 frames
      s.param(Sequencer::kSwing).setValue(30.0f);
      s.param(Sequencer::kLooseTime).setValue(40.0f);
      s.param(Sequencer::kLooseVelo).setValue(50.0f);
      constexpr int kStep = Sequencer::kTicksPerStep;
      for (const int step : {0, 2, 4, 5}) s.addStep(0, step * kStep, kStep / 2, 100);
      s.addStep(1, kStep + 333, 3 * kStep, 90);  // bus 1
      s.addStep(1, 6 * kStep + 700, kStep / 4, 70);
      s.addStep(2, 3 * kStep + 10, 100, 127);
      Sequencer::setRandomState(777u);
      if (hostSync) {
        s.param(Sequencer::kHostSync).setValue(1.0f);
        host.setTempo(300.0);
        host.setSongPosition(0.25);  // one step in: the sequencer jumps there at once
        host.setPlaying(true);
      } else {
        t.setSequencerRunning(Tambrel::SequencerRun::kStart);
      }
    };
    const std::vector<Event> keys = {note(9000, 47, 100), note(10001, 46, 100)};  // stop, start
    const Channels out = expectSameForEverySplit(hostSync ? std::vector<Event>{} : keys);
    ASSERT_FALSE(HasFailure());
    EXPECT_GT(energy(out[0]), 0.0);
    EXPECT_GT(energy(out[2]), 0.0);
  }
}
