// The effect slots' rest through the engine: every effect in its slot (the send effects fed by a
// Send of 0.8, the main effects on the main bus) hears notes after silences short and long. A
// render whose slots rest and whose engine sleeps gives what one kept awake gives, and how the host
// cuts its blocks does not change what is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EngineLoads.h"
#include "effects/RoomReverb.h"
#include "effects/Saturation.h"
#include "tests/support/TestSupport.h"

namespace {

using engine_loads::Load;

constexpr float kRate = 48000.0f;
constexpr int kNoteTracks[] = {0, 3, 5};

struct SlotCase {
  int slot;  // 0: a send slot, 2: a main slot
  int type;  // index in that slot's list
};

std::vector<SlotCase> everyEffect() {
  initFxRegistry();
  std::vector<SlotCase> cases;
  for (int t = 0; t < int(sendFxTypes.size()); ++t) cases.push_back({0, t});
  for (int t = 0; t < int(mainFxTypes.size()); ++t) cases.push_back({2, t});
  return cases;
}

const char* effectName(const SlotCase& c) {
  return (c.slot < 2 ? sendFxNames : mainFxNames)[size_t(c.type)];
}

// Notes on three tracks, each released a quarter of a second later, after silences of 0.45, 2.45,
// 5.25 and 20.25 seconds: the last outlasts every effect's tail (the tempo delay's echoes fade
// below the output's resolution some 15 s after a note), and both effect parameters move in it,
// after the rest has begun.
constexpr double kNoteStarts[] = {0.1, 0.8, 3.5, 9.0, 29.5};
constexpr double kParameterMove = 26.5;
constexpr double kEnd = 31.0;  // seconds

enum class Change { kNotesOn, kNotesOff, kParametersMove };

struct Event {
  int at;  // frame
  Change change;
};

std::vector<Event> events() {
  std::vector<Event> list;
  for (double start : kNoteStarts) {
    list.push_back({int(start * kRate) + 17, Change::kNotesOn});  // inside a hop
    list.push_back({int((start + 0.25) * kRate), Change::kNotesOff});
  }
  list.push_back({int(kParameterMove * kRate) + 5, Change::kParametersMove});
  std::sort(list.begin(), list.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  return list;
}

void apply(BandSynth& synth, const SlotCase& c, Change change) {
  if (change == Change::kParametersMove) {
    Param* p = &synth.params[size_t(fxSlotParamIndex(c.slot, FxSlotParam::kFirst))];
    p[0].setValue(p[0].fromNormalized(0.7f));
    p[1].setValue(p[1].fromNormalized(0.35f));
    return;
  }
  const bool on = change == Change::kNotesOn;
  for (int t : kNoteTracks) synth.noteOn(36 + t, on ? 0.9f : 0.0f, 0, 0);
}

// Host block sizes: a fixed size, or (0) sizes drawn from 1 to 2000.
struct Split {
  int frames;
  const char* name;
};
constexpr Split kSplits[] = {{1, "1"},     {3, "3"},       {17, "17"}, {64, "64"},
                             {511, "511"}, {4096, "4096"}, {0, "random"}};

struct Rendered {
  std::vector<float> left, right;
  uint64_t slept = 0;
  uint64_t restedFrames = 0;
  int64_t allocations = 0;
};

Rendered render(const SlotCase& c, bool rest, int blockFrames) {
  engine_loads::ScopedFlushToZero ftz;
  // The tape's wobble and the room reverb's starting point draw from process-wide sequences.
  tapeRandomState.store(12345u);
  roomReverbSeeds.store(12345u);
  auto synth = engine_loads::makeLoadedSynth(kRate, Load::kKit8);
  for (int s = 0; s < kFxSlotCount; ++s) {
    Param& power = synth->params[size_t(fxSlotParamIndex(s, FxSlotParam::kPower))];
    power.setValue(s == c.slot ? 1.0f : 0.0f);
  }
  synth->params[size_t(fxSlotParamIndex(c.slot, FxSlotParam::kType))].setValue(float(c.type));
  FxSlot& slot = synth->fxSlots[c.slot];
  for (int i = 0; i < 4 && slot.type.load() != c.type; ++i) synth->setFx();
  EXPECT_EQ(slot.type.load(), c.type);
  for (int t : kNoteTracks) {
    synth->trackParam(t, TrackParam::kRelease).setValue(0.3f);  // seconds
    synth->trackParam(t, TrackParam::kSend1).setValue(0.8f);
  }
  synth->silenceSleep = rest;
  for (FxSlot& s : synth->fxSlots) s.mayRest = rest;

  const int frames = int(kEnd * kRate);
  Rendered run;
  run.left.resize(size_t(frames));
  run.right.resize(size_t(frames));
  const std::vector<Event> list = events();
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> randomBlock(1, 2000);
  size_t next = 0;
  testing_support::AllocationGuard guard;
  for (int pos = 0; pos < frames;) {
    while (next < list.size() && list[next].at <= pos) apply(*synth, c, list[next++].change);
    int n = std::min(blockFrames > 0 ? blockFrames : randomBlock(rng), frames - pos);
    if (next < list.size()) n = std::min(n, list[next].at - pos);
    float* outputs[2] = {run.left.data() + pos, run.right.data() + pos};
    synth->render(outputs, n, 2, 0);
    pos += n;
  }
  run.allocations = guard.count();
  run.slept = synth->sleptBlocks;
  run.restedFrames = slot.restedFrames;
  return run;
}

// Each render on a thread of its own: the frame generator's tail randomness is per thread.
Rendered renderOnItsOwnThread(const SlotCase& c, bool rest, int blockFrames) {
  Rendered run;
  std::thread([&] { run = render(c, rest, blockFrames); }).join();
  return run;
}

double largestDifference(const Rendered& a, const Rendered& b) {
  double worst = 0.0;
  for (size_t i = 0; i < a.left.size(); ++i) {
    worst = std::max({worst, std::fabs(double(a.left[i]) - b.left[i]),
                      std::fabs(double(a.right[i]) - b.right[i])});
  }
  return worst;
}

double peak(const Rendered& a) {
  double p = 0.0;
  for (size_t i = 0; i < a.left.size(); ++i)
    p = std::max({p, std::fabs(double(a.left[i])), std::fabs(double(a.right[i]))});
  return p;
}

class EveryEffectInItsSlot : public testing::TestWithParam<SlotCase> {};

TEST_P(EveryEffectInItsSlot, RestingAndSleepingChangeNothingHeardWhateverTheBlocks) {
  const SlotCase c = GetParam();
  const std::string name = effectName(c);
  const Rendered awake = renderOnItsOwnThread(c, false, 512);
  const Rendered asleep = renderOnItsOwnThread(c, true, 512);
  EXPECT_EQ(awake.allocations, 0);
  EXPECT_EQ(asleep.allocations, 0);
  EXPECT_EQ(awake.restedFrames, 0u);
  EXPECT_EQ(awake.slept, 0u);
  // The effect rested and the engine slept in the long silence, for several seconds.
  EXPECT_GT(asleep.restedFrames, uint64_t(2.0f * kRate));
  EXPECT_GT(asleep.slept, 100u);
  EXPECT_GT(peak(awake), 0.01) << "nothing was heard";

  const double restDifference = largestDifference(asleep, awake);
  std::printf("%s: rest and sleep against awake %.3g, rested %.2f s\n", name.c_str(),
              restDifference, double(asleep.restedFrames) / kRate);
  // What the lines held when the rest began (below the output's resolution) stays put instead of
  // decaying on, and comes back that small.
  EXPECT_LT(restDifference, 1e-6);

  // The fuzz's coefficients glide over each call, so calls of other lengths leave them a few
  // hundred ulps apart where they come to rest (some 1.5e-4 at the output with blocks of 1): held
  // to a looser bound.
  const bool perCallGlide = name == "Stereo Fuzz";
  for (const Split& split : kSplits) {
    const Rendered cut = renderOnItsOwnThread(c, true, split.frames);
    EXPECT_EQ(cut.allocations, 0) << split.name;
    const double d = largestDifference(cut, asleep);
    std::printf("%s: blocks of %s against 512 %.3g\n", name.c_str(), split.name, d);
    EXPECT_LT(d, perCallGlide ? 1e-3 : 1e-4) << "blocks of " << split.name;
  }
}

std::string caseName(const testing::TestParamInfo<SlotCase>& info) {
  std::string name = std::string(info.param.slot < 2 ? "send_" : "main_") + effectName(info.param);
  std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryEffectInItsSlot, testing::ValuesIn(everyEffect()),
                         caseName);

}  // namespace
