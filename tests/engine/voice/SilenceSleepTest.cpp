// Silence sleep: a render that sleeps through silence gives the same samples, bit for bit, as one
// kept awake, over pauses long enough for every effect's tail to pass, with parameter changes and
// fades during the silence; notes wake it in the block they arrive and start on their exact sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "EngineLoads.h"
#include "tests/support/TestSupport.h"

namespace {

using engine_loads::Load;

constexpr float kRate = 48000.0f;

// What happens before the block that starts at frame `at`.
struct Event {
  int at;
  void (*apply)(BandSynth&);
};

constexpr int kNoteTracks[] = {0, 3, 5};

void notes(BandSynth& synth) {
  for (int t : kNoteTracks) {
    synth.trackParam(t, TrackParam::kRelease).setValue(0.3f);  // seconds
    synth.noteOn(36 + t, 0.9f, 0, 0);
  }
}
void notesOff(BandSynth& synth) {
  for (int t : kNoteTracks) synth.noteOn(36 + t, 0.0f, 0, 0);
}
void changesInSilence(BandSynth& synth) {
  synth.params[size_t(fxSlotParamIndex(0, FxSlotParam::kFirst))].setValue(0.8f);
  synth.params[size_t(fxSlotParamIndex(3, FxSlotParam::kPower))].setValue(0.0f);  // fades out
  synth.trackParam(3, TrackParam::kAmp).setValue(2.0f);
}
// The slot fades in under sound: its fade grid must have moved on through the sleep as it would
// awake.
void powerBackOnUnderNotes(BandSynth& synth) {
  synth.params[size_t(fxSlotParamIndex(3, FxSlotParam::kPower))].setValue(1.0f);
  notes(synth);
}

struct Rendered {
  std::vector<float> left, right;
  uint64_t slept = 0;
  std::vector<uint64_t> sleptAt;  // sleptBlocks before each event
};

Rendered render(bool sleep, bool effects, const std::vector<Event>& events, int frames) {
  engine_loads::ScopedFlushToZero ftz;
  auto synth = engine_loads::makeLoadedSynth(kRate, Load::kFull64);  // every slot and send on
  synth->silenceSleep = sleep;
  synth->effects().setOn(effects ? 1 : 0);
  Rendered run;
  run.sleptAt.reserve(events.size());
  run.left.resize(size_t(frames));
  run.right.resize(size_t(frames));
  // Host blocks of uneven sizes, so the sleep starts and ends inside hops.
  const int blocks[] = {512, 300, 64, 1000, 37};
  size_t next = 0;
  int pos = 0;
  testing_support::AllocationGuard guard;
  for (int k = 0; pos < frames; ++k) {
    while (next < events.size() && events[next].at <= pos) {
      run.sleptAt.push_back(synth->sleptBlocks);
      events[next++].apply(*synth);
    }
    int n = std::min(blocks[k % 5], frames - pos);
    if (next < events.size()) n = std::min(n, events[next].at - pos);
    float* outputs[2] = {run.left.data() + pos, run.right.data() + pos};
    synth->render(outputs, n, 2, 0);
    pos += n;
  }
  EXPECT_EQ(guard.count(), 0) << "the render allocated";
  run.slept = synth->sleptBlocks;
  return run;
}

int firstSoundFrom(const std::vector<float>& x, int from) {
  for (size_t i = size_t(from); i < x.size(); ++i) {
    if (x[i] != 0.0f) return int(i);
  }
  return -1;
}

}  // namespace

TEST(SilenceSleep, SleepingRenderIsTheAwakeRenderBitForBit) {
  const int second = int(kRate);
  const int lateNote = 34 * second + 777;  // inside a hop, after a long sleep
  const std::vector<Event> events = {
      {0, notes},
      {second / 4, notesOff},
      {10 * second + 123, changesInSilence},
      {12 * second + 29, powerBackOnUnderNotes},
      {12 * second + second / 4, notesOff},
      {23 * second + 5, notes},
      {23 * second + second / 4, notesOff},
      {lateNote, notes},
  };
  const int frames = 36 * second;
  for (bool effects : {true, false}) {
    SCOPED_TRACE(effects ? "effects on" : "effects off");
    // Each render on a thread of its own: the frame generator's tail randomness is per thread.
    Rendered awake, asleep;
    std::thread([&] { awake = render(false, effects, events, frames); }).join();
    std::thread([&] { asleep = render(true, effects, events, frames); }).join();
    EXPECT_EQ(awake.slept, 0u);
    ASSERT_EQ(asleep.sleptAt.size(), events.size());
    // Asleep before the changes in the silence, between them and before each later note.
    EXPECT_GT(asleep.sleptAt[2], 0u);
    EXPECT_GT(asleep.sleptAt[3], asleep.sleptAt[2]);
    EXPECT_GT(asleep.sleptAt[5], asleep.sleptAt[4]);
    EXPECT_GT(asleep.sleptAt[7], asleep.sleptAt[6]);
    for (size_t i = 0; i < awake.left.size(); ++i) {
      ASSERT_EQ(asleep.left[i], awake.left[i]) << "frame " << i;
      ASSERT_EQ(asleep.right[i], awake.right[i]) << "frame " << i;
    }
    // The note after the long silence sounds in the hop after the one it arrived in (one hop of
    // latency), on the same sample asleep and awake.
    const int heard = firstSoundFrom(asleep.left, lateNote);
    EXPECT_EQ(heard, firstSoundFrom(awake.left, lateNote));
    EXPECT_GE(heard, lateNote);
    EXPECT_LT(heard, lateNote + 2 * BandSynth::kHopFrames);
    EXPECT_EQ(firstSoundFrom(asleep.left, 23 * second), firstSoundFrom(awake.left, 23 * second));
  }
}
