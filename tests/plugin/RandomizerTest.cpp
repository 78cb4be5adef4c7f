// The randomiser with fixed seeds: what each mode touches, the drawn ranges, the kit's category
// picks, and libraries too small for two different picks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "plugin/Paths.h"
#include "plugin/Randomizer.h"
#include "plugin/Tambrel.h"
#include "core/Files.h"
#include "tests/support/TestSupport.h"

using testing_support::TempDataRoot;

namespace {

// Writes one sound file below the sounds folder. The first and last points of each curve keep
// their constructed values and the points between follow 96 * (i / 40)^bend, so at i = 20 a bend
// of 1.1 gives about 44.8. Different bends give the files different contents. A failed ASSERT_TRUE
// leaves only this function, so the calling test runs on.
void writeSound(const std::string& name, float bend) {
  Blob blob;
  for (Curve& x : blob.timeCurves)
    for (size_t i = 1; i + 1 < x.size(); ++i)
      x[i] = 96.0f * std::pow(static_cast<float>(i) / 40.0f, bend);
  blob.update();
  const std::vector<uint8_t> bytes = blob.toBytes();
  ASSERT_TRUE(writeFile(bytes.data(), bytes.size(), soundsFolderPath() + name, true));
}

// A library with two kicks, one rim, snares, no claps, and a file that is not a sound.
void writeLibrary() {
  writeSound("Kicks/Kick deep.blob", 1.1f);
  writeSound("Kicks/kick round.blob", 1.2f);
  writeSound("Rims/rim.blob", 1.3f);
  writeSound("Snares/snare 1.blob", 0.9f);
  writeSound("Snares/snare 2.blob", 0.8f);
  writeSound("Snares/snare 3.blob", 0.85f);
  writeSound("Hats/hihat closed.blob", 1.05f);
  ASSERT_TRUE(writeFile("notes", 5, soundsFolderPath() + "readme.txt", true));
}

// The buffer is cut to the count writeState returns, so comparing two results covers only bytes
// that were written. The state has to fit into 65536 bytes.
std::vector<uint8_t> stateOf(const Tambrel& t) {
  std::vector<uint8_t> bytes(65536);
  bytes.resize(static_cast<size_t>(t.writeState(bytes.data(), 65536)));
  return bytes;
}

// The order is track by track, slot 0 before slot 1: the name for a track and slot is at 2 * track
// + slot.
std::vector<std::string> soundNames(const Tambrel& t) {
  std::vector<std::string> names;
  for (const Track& track : t.engine().tracks)
    for (int slot = 0; slot < 2; ++slot) names.push_back(track.sounds.slot(slot).name);
  return names;
}

// A copy of the pattern and the five sequencer values. Equality looks at the position and velocity
// of each step but not at its length, and compares floats exactly, since an untouched value must
// be identical.
struct SequenceSnapshot {
  std::vector<std::vector<SeqStep>> steps;
  float values[5];
  bool operator==(const SequenceSnapshot& o) const {
    if (steps.size() != o.steps.size()) return false;
    for (size_t t = 0; t < steps.size(); ++t) {
      if (steps[t].size() != o.steps[t].size()) return false;
      for (size_t k = 0; k < steps[t].size(); ++k)
        if (steps[t][k].position != o.steps[t][k].position ||
            steps[t][k].velocity != o.steps[t][k].velocity)
          return false;
    }
    for (int i = 0; i < 5; ++i)
      if (values[i] != o.values[i]) return false;
    return true;
  }
};

// Copies the steps instead of referring to them, so the snapshot stays as it was when the plug-in
// is randomised afterwards.
SequenceSnapshot sequenceOf(const Tambrel& t) {
  SequenceSnapshot s;
  for (int track = 0; track < t.sequencer().trackCount(); ++track) s.steps.push_back(t.sequencer().track(track).steps);
  for (int i = 0; i < 5; ++i) s.values[i] = t.sequencer().param(i).value;
  return s;
}

std::vector<float> engineValues(const Tambrel& t) {
  std::vector<float> values;
  for (const Param& p : t.engine().params) values.push_back(p.value);
  return values;
}

}  // namespace

TEST(Randomizer, GeneratorNeverStaysAtZero) {
  RandomizerState zero(0);
  EXPECT_NE(zero.x, 0u);
  RandomizerState r(1);
  std::set<uint32_t> seen;
  // The set drops duplicates, so a size of 1000 means that no value came up twice in 1000 draws.
  for (int i = 0; i < 1000; ++i) seen.insert(r.next());
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(seen.count(0u), 0u);
  // As a float, 0xFFFFFFFF rounds up to 2^32, so a plain division by 2^32 would give exactly 1.0.
  // The result of unit() has to stay below that.
  RandomizerState top(0xFFFFFFFFu);
  EXPECT_LT(top.unit(), 1.0f);
}

TEST(Randomizer, ModesTouchOnlyTheirPart) {
  TempDataRoot root;
  writeLibrary();
  Tambrel t;
  // Puts a known step into the pattern, so that a sounds draw that cleared or replaced it would
  // show in the comparison.
  t.sequencer().addStep(3, 2048, 1024, 50);
  const SequenceSnapshot sequence = sequenceOf(t);
  t.randomize(DiceMode::kSounds, 777);
  EXPECT_TRUE(sequenceOf(t) == sequence);  // pattern, tempo, swing, looseness untouched
  // Shows that the draw did take place; otherwise the unchanged sequence would prove nothing.
  EXPECT_NE(soundNames(t)[0], "");

  // Taken after the sounds draw, so the sequence draw is measured against a drawn kit and not
  // against the initial one.
  const std::vector<std::string> names = soundNames(t);
  const std::vector<float> values = engineValues(t);
  std::vector<std::vector<uint8_t>> sounds;
  // The serialised sound is kept besides its name, to notice contents that change under the same
  // name.
  for (const Track& track : t.engine().tracks) sounds.push_back(track.sounds.a.toBytes());
  t.randomize(DiceMode::kSequence, 778);
  EXPECT_EQ(soundNames(t), names);
  EXPECT_EQ(engineValues(t), values);  // seeds and the modulation slot too
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t.engine().tracks[i].sounds.a.toBytes(), sounds[i]);
  EXPECT_FALSE(sequenceOf(t) == sequence);

  // Modes other than 1 to 3 change nothing.
  const std::vector<uint8_t> state = stateOf(t);
  t.randomize(static_cast<DiceMode>(0), 5);
  t.randomize(static_cast<DiceMode>(4), 5);
  EXPECT_EQ(stateOf(t), state);
}

TEST(Randomizer, DrawnValuesStayInTheirRanges) {
  TempDataRoot root;
  writeLibrary();
  Tambrel t;
  // The target parameter of a modulation slot holds an index into modMatrix.targets, so the
  // expected value is found by searching that list. If the timescale is not in it, -2 makes the
  // assertion below end the test.
  const int target = [&] {
    const auto& targets = t.engine().modMatrix.targets;
    for (size_t i = 0; i < targets.size(); ++i)
      if (targets[i] == kFirstGlobalParam + GlobalParam::kTimescale) return static_cast<int>(i);
    return -2;
  }();
  ASSERT_GE(target, 0);
  // Kept as strings: g++ 12 at -O3 warns falsely (-Wstringop-overread) on ordering byte vectors.
  std::set<std::string> distinct;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    t.randomize(DiceMode::kBoth, seed * 7919u);
    const std::vector<uint8_t> state = stateOf(t);
    // Building the string from two iterators keeps zero bytes, where a C string would end at the
    // first one.
    distinct.emplace(state.begin(), state.end());
    const float bpm = t.sequencer().param(Sequencer::kBpm).value;
    EXPECT_EQ(bpm, std::round(bpm));
    EXPECT_GE(bpm, 105.0f);
    EXPECT_LE(bpm, 120.0f);
    for (int p : {Sequencer::kSwing, Sequencer::kLooseTime, Sequencer::kLooseVelo}) {
      EXPECT_GE(t.sequencer().param(p).value, 0.0f);
      EXPECT_LE(t.sequencer().param(p).value, 20.0f);
    }
    for (int track = 0; track < 8; ++track) {
      for (const SeqStep& step : t.sequencer().track(track).steps) {
        // Steps lie on a grid of 1024 and are one grid unit long, so neighbours touch without
        // overlapping.
        EXPECT_EQ(step.position % 1024, 0);
        EXPECT_EQ(step.length, 1024);
        EXPECT_LE(step.velocity, 100);
        // The lower bound falls by 7 per track: 100 for track 0, 93 for track 1. On track 0 both
        // bounds meet, hence the exact check below.
        EXPECT_GE(step.velocity, 100 - 7 * track);  // track 7: 51 to 100
        if (track == 0) {
          EXPECT_EQ(step.velocity, 100);
        }
      }
      // Steps of weight 0 are never drawn: track 1's first step, track 2's step 3.
      if (track == 2) {
        // Step 3 counted from one has index 2, so its position is 2048.
        for (const SeqStep& step : t.sequencer().track(track).steps) EXPECT_NE(step.position, 2 * 1024);
      }
    }
    // Modulation slot 0 gets the same source, amount and target whatever the seed. The amount is
    // compared with a tolerance because -1/6 has no exact float.
    EXPECT_EQ(t.engine().params[modSlotParamIndex(0, ModSlotParam::kSource)].value, 10.0f);
    EXPECT_FLOAT_EQ(t.engine().params[modSlotParamIndex(0, ModSlotParam::kAmount)].value, -1.0f / 6.0f);
    EXPECT_EQ(t.engine().params[modSlotParamIndex(0, ModSlotParam::kTarget)].value,
              static_cast<float>(target));
  }
  EXPECT_GT(distinct.size(), 35u);

  // The same seed draws the same kit, values and pattern (the LFO shapes of two instances
  // differ from construction on).
  Tambrel again;
  // One instance has 40 draws behind it and the other none, so equal results also show that a draw
  // does not depend on what was there before.
  t.randomize(DiceMode::kBoth, 12345);
  again.randomize(DiceMode::kBoth, 12345);
  EXPECT_EQ(soundNames(t), soundNames(again));
  EXPECT_EQ(engineValues(t), engineValues(again));
  EXPECT_TRUE(sequenceOf(t) == sequenceOf(again));
}

TEST(Randomizer, KitPicksByCategory) {
  TempDataRoot root;
  writeLibrary();
  Tambrel t;
  std::set<std::string> clapPicks;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    t.randomize(DiceMode::kSounds, seed * 104729u);
    const BlobMix& kick = t.engine().tracks[0].sounds;
    EXPECT_NE(kick.a.name, kick.b.name) << seed;  // two kicks: always both
    // Finding the text at index 0 is a prefix test: the name starts with the folder. Names are
    // relative to the sounds folder and lack the extension, as "Rims/rim" below shows.
    EXPECT_EQ(kick.a.name.find("Kicks/"), 0u) << kick.a.name;
    EXPECT_EQ(kick.b.name.find("Kicks/"), 0u) << kick.b.name;
    // One rim: both slots take it.
    EXPECT_EQ(t.engine().tracks[1].sounds.a.name, "Rims/rim");
    EXPECT_EQ(t.engine().tracks[1].sounds.b.name, "Rims/rim");
    // No clap: two different files from the whole library, never the text file.
    const BlobMix& clap = t.engine().tracks[3].sounds;
    EXPECT_NE(clap.a.name, clap.b.name);
    clapPicks.insert(clap.a.name);
    for (const std::string& name : soundNames(t)) EXPECT_EQ(name.find("readme"), std::string::npos);
    EXPECT_EQ(t.engine().tracks[6].sounds.a.name, "Hats/hihat closed");
  }
  // At least five of the seven sounds must turn up. No single category has more than three, so
  // picks from one category could not pass.
  EXPECT_GT(clapPicks.size(), 4u);
}

TEST(Randomizer, TrackZeroStartsWithAHitNineTimesInTen) {
  TempDataRoot root;
  // One sound is needed even for a sequence draw, because with an empty library no mode changes
  // anything.
  writeSound("only.blob", 1.1f);
  Tambrel t;
  int hits = 0;
  const int draws = 3000;
  for (int seed = 1; seed <= draws; ++seed) {
    // The product wraps modulo 2^32. The multiplier is odd, so different seeds still give
    // different products.
    t.randomize(DiceMode::kSequence, static_cast<uint32_t>(seed) * 2654435761u);
    const auto& steps = t.sequencer().track(0).steps;
    // Looking only at the first step relies on the steps being ordered by position. The tolerance
    // of 0.025 below is about 4.5 standard deviations, or 2625 to 2775 hits.
    if (!steps.empty() && steps[0].position == 0) ++hits;
  }
  // Binomial(3000, 0.9): a standard deviation of about 0.0055.
  EXPECT_NEAR(static_cast<double>(hits) / draws, 0.9, 0.025);
}

TEST(Randomizer, TinyAndEmptyLibraries) {
  {
    TempDataRoot root;
    // Creates the sounds folder without a file in it: "x" only stands for a name whose parent is
    // wanted.
    ASSERT_TRUE(createParentDirectories(soundsFolderPath() + "x"));
    Tambrel t;
    // With a step present, a draw that cleared the pattern before finding no sounds would change
    // the state.
    t.sequencer().addStep(1, 0, 1024, 90);
    const std::vector<uint8_t> state = stateOf(t);
    for (DiceMode mode : {DiceMode::kSounds, DiceMode::kSequence, DiceMode::kBoth}) {
      t.randomize(mode, 99);
      EXPECT_EQ(stateOf(t), state) << static_cast<int>(mode);
    }
  }
  {
    TempDataRoot root;  // one file: the draw ends, both slots of every track take it
    writeSound("solo.blob", 1.2f);
    Tambrel t;
    for (uint32_t seed : {0u, 1u, 2u}) {
      t.randomize(DiceMode::kBoth, seed);
      for (const std::string& name : soundNames(t)) EXPECT_EQ(name, "solo");
    }
  }
}

TEST(Randomizer, DrawsIntoABareEngineAndSequencerAsThePlugInDoes) {
  TempDataRoot root;
  writeLibrary();
  auto engine = std::make_unique<BandSynth>();  // large: on the heap
  engine->soundFolder = soundsFolderPath();
  Sequencer sequencer(Tambrel::kSequencerTracks, Tambrel::kSequencerSteps, Tambrel::kSequencerReservedSteps);
  Randomizer randomizer(*engine, sequencer, soundsFolderPath());
  Tambrel t;
  // The second seed draws over the results of the first on both sides, so the two must also agree
  // after repeated draws.
  for (const uint32_t seed : {31u, 977u}) {
    ASSERT_TRUE(randomizer.draw(DiceMode::kBoth, seed));
    t.randomize(DiceMode::kBoth, seed);
    for (int track = 0; track < 8; ++track) {
      for (int slot = 0; slot < 2; ++slot)
        EXPECT_EQ(engine->tracks[track].sounds.slot(slot).name, t.engine().tracks[track].sounds.slot(slot).name);
      const auto& drawn = sequencer.track(track).steps;
      const auto& played = t.sequencer().track(track).steps;
      // This has to be fatal, as the loop below indexes both lists by the size of one.
      ASSERT_EQ(drawn.size(), played.size()) << track;
      for (size_t k = 0; k < drawn.size(); ++k) {
        EXPECT_EQ(drawn[k].position, played[k].position);
        EXPECT_EQ(drawn[k].velocity, played[k].velocity);
      }
    }
    for (size_t i = 0; i < engine->params.size(); ++i) EXPECT_EQ(engine->params[i].value, t.engine().params[i].value) << i;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sequencer.param(i).value, t.sequencer().param(i).value) << i;
  }
  // Nothing to draw: a mode outside the three, or a library without sounds.
  EXPECT_FALSE(randomizer.draw(static_cast<DiceMode>(4), 5));
  // Uses the same engine and sequencer with a folder that was not created, so the library is the
  // only reason to refuse.
  Randomizer empty(*engine, sequencer, soundsFolderPath() + "Nowhere/");
  EXPECT_FALSE(empty.draw(DiceMode::kBoth, 5));
}

// No seed is given here, so the checks cover only what holds for every draw: a kick on track 0,
// the fixed modulation source and the tempo range.
TEST(Randomizer, FirstResetWithoutPresetsDrawsKitAndPattern) {
  TempDataRoot root;
  writeLibrary();
  iplug::PluginFactory* factory = GetPluginFactory();
  iplug::OfflineHost host(*factory, "randomizer test");
  factory->release();
  // The reference points into the host and is valid only as long as the host lives.
  Tambrel& t = static_cast<Tambrel&>(host.plugin());
  ASSERT_TRUE(host.setup(48000.0, 256, 1));
  EXPECT_EQ(t.engine().tracks[0].sounds.a.name.find("Kicks/"), 0u) << t.engine().tracks[0].sounds.a.name;
  EXPECT_EQ(t.engine().params[modSlotParamIndex(0, ModSlotParam::kSource)].value, 10.0f);
  const float bpm = t.sequencer().param(Sequencer::kBpm).value;
  EXPECT_TRUE(bpm >= 105.0f && bpm <= 120.0f) << bpm;
}
