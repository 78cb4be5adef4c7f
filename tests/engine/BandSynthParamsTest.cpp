// The engine's parameter list: boundary rows of every group, the host export order, the modulation
// target names, the display functions, and a second engine of the same process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/BandSynth.h"

namespace {

// A null group becomes an empty string, because building a std::string from a null pointer is
// undefined. It also lets parameters without a group match the rows whose group is "".
std::string groupOf(const Param& p) { return p.group != nullptr ? p.group : ""; }

// Returning a std::string copies the text out of the local buffer before that buffer goes away.
// The copy stops at the terminator, so formatValue has to write one within the size it is given.
std::string textOf(const Param& p, float v) {
  char text[64];
  p.formatValue(text, sizeof text, v);
  return text;
}

// Written from the product description of each group, not from the code's tables.
struct Row {
  // Position in the engine's params, used for the lookup and also compared with the parameter's
  // own ownIndex.
  int index;
  const char* group;  // "" for none
  const char* name;
  int curve;
  // The two ends are the results of fromNormalized at 0 and 1, so they test the curve's mapping
  // and not just stored limits.
  float minimum, maximum, defaultValue;
  // Position in exportList, counted from 0.
  int hostIndex;  // -1: not a host parameter
  int firstVersion;
};

// Indices follow a fixed stride per group: 20 a track, 8 an envelope, 6 an LFO, 4 a modulation row
// and 4 an effect slot. Track 8 Send 2 is 7 * 20 + 5 = 145, and since a track exports 12
// parameters its host index is 7 * 12 + 5 = 89. Inserting a parameter shifts every later row. Rows
// need not be in index order, as each is looked up by its own index.
const Row kRows[] = {
    {0, "Track 1", "Amp", 1, 0, 4, 1, 0, 0},
    {1, "Track 1", "Pan", 0, -100, 100, 0, 1, 0},
    {6, "Track 1", "Output", 5, 0, 8, 0, -1, 0},
    {7, "Track 1", "Width", 0, 0, 100, 25, 6, 0},
    {8, "Track 1", "Timescale", 3, 0.125f, 8, 1, 7, 0},
    {12, "Track 1", "Model", 5, 0, 10, 0, -1, 0},
    {14, "Track 1", "Density", 0, -100, 100, 0, 11, 0},
    {16, "Track 1", "Seed", 5, 0, 999, 555, -1, 0},
    {17, "Track 1", "Polyphony", 5, 1, 8, 1, -1, 0},
    {18, "Track 1", "Release", 3, 0.01f, 100, 10, -1, 0},
    {19, "Track 1", "Damping", 0, 0, 100, 25, -1, 0},
    {20, "Track 2", "Amp", 1, 0, 4, 1, 12, 0},
    {145, "Track 8", "Send 2", 1, 0, 4, 0, 89, 0},
    {154, "Track 8", "Density", 0, -100, 100, 0, 95, 0},
    {159, "Track 8", "Damping", 0, 0, 100, 25, -1, 0},
    {160, "Global", "Amp", 0, -100, 100, 1, 96, 0},
    {164, "Global", "Transform", 0, -100, 100, 0, 100, 0},
    {165, "Global", "Density", 0, -100, 100, 0, 101, 0},
    {166, "Env1", "Initial", 0, 0, 1, 0.2f, -1, 0},
    {168, "Env1", "Decay", 1, 0.01f, 10, 0.3f, -1, 0},
    {192, "Env4", "Decay", 1, 0.01f, 10, 1.2f, -1, 0},
    {197, "Env4", "Release Shape", 0, -1, 1, 0.5f, -1, 0},
    {198, "LFO1", "Beatsync", 5, 0, 1, 0, -1, 0},
    {200, "LFO1", "Beat Rate", 5, 0, 14, 7, -1, 0},
    {221, "LFO4", "Per Voice", 5, 0, 1, 0, -1, 0},
    {222, "Mod1", "Source", 5, 0, 14, 0, -1, 0},
    {223, "Mod1", "Amount", 0, -1, 1, 0, 102, 0},
    {251, "Mod8", "Amount", 0, -1, 1, 0, 109, 0},
    {253, "Mod8", "Target", 5, 0, 108, 0, -1, 0},
    {254, "", "Power", 5, 0, 1, 1, -1, 0},
    {255, "", "Type", 5, 0, 7, 0, -1, 0},
    {256, "", "Depth", 3, 1, 100, 5, -1, 0},  // the default effects' own two parameters
    {257, "", "Rate", 1, 0.5f, 10, 1, -1, 0},
    {260, "", "Length", 0, 0, 100, 50, -1, 0},
    {261, "", "Pre-delay", 1, 0, 300, 10, -1, 0},
    {264, "", "Gain", 0, 0, 48, 6, -1, 0},
    {268, "", "Gain", 0, 0, 48, 12, -1, 0},
    {269, "", "Speed", 0, 0, 100, 50, -1, 0},
    {258, "", "Power", 5, 0, 1, 0, -1, 0},
    {259, "", "Type", 5, 0, 7, 1, -1, 0},
    {262, "", "Power", 5, 0, 1, 1, -1, 0},
    {263, "", "Type", 5, 0, 5, 0, -1, 0},
    {267, "", "Type", 5, 0, 5, 1, -1, 0},
    {270, "Synth", "SynthTrack", 5, -1, 7, -1, -1, 3},
    {271, "Synth", "Oscillator", 5, 0, 11, 0, 110, 3},
    {276, "Synth", "Legato", 5, 0, 1, 0, -1, 3},
    {277, "Synth", "Glide Time", 1, 0, 500, 0, 115, 3},
    {278, "Synth", "Detune", 0, -1200, 1200, 0, 116, 3},
    {279, "Synth", "Pitchbend Down", 5, -24, 24, -2, -1, 4},
    {280, "Synth", "Pitchbend Up", 5, -24, 24, 2, -1, 4},
};

}  // namespace

TEST(EngineParams, BoundaryRowsOfEveryGroup) {
  BandSynth synth;
  // Stops the test here on a wrong count, since the rows index params without a bounds check, up
  // to 280.
  ASSERT_EQ(synth.params.size(), 281u);
  for (const Row& row : kRows) {
    // Names such as Power, Type and Gain occur in several rows without a group, so a failure needs
    // the index to tell which row it belongs to.
    SCOPED_TRACE("index " + std::to_string(row.index));
    const Param& p = synth.params[static_cast<size_t>(row.index)];
    EXPECT_EQ(groupOf(p), row.group);
    // Both sides are C strings, so the characters must be compared; a plain equality would compare
    // the pointers.
    EXPECT_STREQ(p.name, row.name);
    EXPECT_EQ(p.curveType, row.curve);
    EXPECT_FLOAT_EQ(p.fromNormalized(0.0f), row.minimum);
    EXPECT_FLOAT_EQ(p.fromNormalized(1.0f), row.maximum);
    EXPECT_FLOAT_EQ(p.defaultValue, row.defaultValue);
    // A new engine already holds the default as its current value, with no init call before it.
    EXPECT_FLOAT_EQ(p.value, row.defaultValue);
    EXPECT_EQ(p.hostIndex, row.hostIndex);
    EXPECT_EQ(p.ownIndex, row.index);
    EXPECT_EQ(p.firstVersion, row.firstVersion);
  }
}

TEST(EngineParams, ExportOrderFollowsTracksGlobalAmountsSynth) {
  // The list comes to 8 * 12 track entries, 6 global, 8 amounts and 7 synth, 117 in all, so the
  // last host index is 116, the one Synth Detune has in kRows.
  std::vector<std::string> expected;
  const char* trackOrder[] = {"Amp",       "Pan",       "Filter",    "Clip",     "Send 1",   "Send 2",
                              "Width",     "Timescale", "Frequency", "Contrast", "Transform", "Density"};
  for (int t = 1; t <= 8; ++t) {
    for (const char* name : trackOrder) expected.push_back("Track " + std::to_string(t) + " " + name);
  }
  for (const char* name : {"Amp", "Timescale", "Frequency", "Contrast", "Transform", "Density"}) {
    expected.push_back(std::string("Global ") + name);
  }
  for (int m = 1; m <= 8; ++m) expected.push_back("Mod" + std::to_string(m) + " Amount");
  for (const char* name : {"Oscillator", "Stretch", "Unison", "Key Track", "Sustain Pos", "Glide Time", "Detune"}) {
    expected.push_back(std::string("Synth ") + name);
  }

  BandSynth synth;
  // Equal lengths keep exportList[h] in range in the loop below.
  ASSERT_EQ(synth.exportList.size(), expected.size());
  for (size_t h = 0; h < expected.size(); ++h) {
    // exportList leads from host index to parameter index and hostIndex leads back; the loop
    // checks that the two agree. Host index 12, for example, gives parameter 20, Track 2 Amp,
    // whose hostIndex is 12.
    const Param& p = synth.params[static_cast<size_t>(synth.exportList[h])];
    EXPECT_EQ(groupOf(p) + " " + p.name, expected[h]);
    EXPECT_EQ(p.hostIndex, static_cast<int>(h));
  }
}

TEST(EngineParams, FreshEngineIsNeutral) {
  BandSynth synth;
  // Global Amp sits at one on its -100..100 range; the rest at their neutral values.
  EXPECT_EQ(synth.findParam("Global", "Amp")->value, 1.0f);
  EXPECT_EQ(synth.findParam("Global", "Timescale")->value, 1.0f);
  for (const char* name : {"Frequency", "Contrast", "Transform", "Density"}) {
    EXPECT_EQ(synth.findParam("Global", name)->value, 0.0f) << name;
  }
  // -1 is the bottom of this parameter's -1 to 7 range, one below the first track number.
  EXPECT_EQ(synth.findParam("Synth", "SynthTrack")->value, -1.0f);
  EXPECT_EQ(synth.findParam("Track 9", "Amp"), nullptr);
  // A null group searches the parameters that have none. Several of them are called Power (254,
  // 258 and 262 among them), and the first one must be returned.
  EXPECT_EQ(synth.findParamIndex(nullptr, "Power"), 254);
  // Entry 0 holds the first parameter index of each track, 20 apart.
  EXPECT_EQ(synth.paramIndex[0], (std::vector<int>{0, 20, 40, 60, 80, 100, 120, 140}));
  EXPECT_EQ(synth.paramIndex[4].front(), 222);
  // The last entry checked is 281, equal to the parameter count and so one past the last valid
  // index; it must not be used to read params.
  EXPECT_EQ(synth.paramIndex[7], std::vector<int>{281});
}

TEST(EngineParams, ValueNamesAndDisplayTexts) {
  BandSynth synth;
  // Each value is in the parameter's own units, not normalized, and the text must match exactly,
  // blanks included. A gain of 0.25 is 20 * log10(0.25) = -12.04 dB, shown as "-12 dB".
  struct Case {
    int index;
    float value;
    const char* text;
  } cases[] = {
      {0, 1.0f, "+0 dB"},          {0, 2.0f, "+6 dB"},          {0, 0.5f, "-6 dB"},
      {1, -30.0f, "30 L"},         {1, 100.0f, "100 R"},        {1, 0.0f, "0  "},
      {4, 0.25f, "-12 dB"},        {6, 0.0f, "Main"},           {6, 8.0f, "Bus 8"},
      {12, 3.0f, "Contrast"},      {12, 4.0f, "Kick"},          {12, 10.0f, "Piano"},
      {15, 1.0f, "Frozen"},        {18, 10.0f, "10.00 s"},      {9, 400.0f, "+400 mel"},
      {200, 0.0f, "4/1"},          {200, 5.0f, "6/8"},          {200, 14.0f, "1/32"},
      {198, 1.0f, "on"},           {222, 10.0f, "BPM Octave"},  {222, 14.0f, "Noise Hold"},
      {224, 5.0f, "Note Octave"},  {225, 0.0f, "Global Amp"},   {225, 11.0f, "Track 1 Amp"},
      {225, 108.0f, "Synth Detune"}, {225, 101.0f, "Track 8 Send 2"},
      {255, 6.0f, "Compressor"},   {263, 4.0f, "Tape Simulator"}, {271, 11.0f, "MinorChord"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textOf(synth.params[static_cast<size_t>(c.index)], c.value), c.text) << c.index << " " << c.value;
  }
  // Target names are stored as "group|name" (the display shows a blank for the bar).
  const Param& target = synth.params[225];
  // 109 is the 117 exported parameters less the 8 modulation amounts. It fits the Target range of
  // 0 to 108 and makes the read of entry 108 below valid.
  ASSERT_EQ(target.valueNameCount, 109);
  EXPECT_STREQ(target.valueNames[0], "Global|Amp");
  EXPECT_STREQ(target.valueNames[108], "Synth|Detune");
  // Typed decibels become a gain.
  EXPECT_NEAR(synth.params[0].valueFunction(-6.0206f), 0.5f, 1e-5f);
  EXPECT_NEAR(dbToGain(20.0f), 10.0f, 1e-5f);
  // The display stays inside its 10 bytes and the caller's buffer.
  char small[4];
  // A gain of 0.001 is -60 dB. Four bytes hold three characters and the terminator, so the unit is
  // cut off and the text still ends properly.
  gainToDbText(0.001f, small, sizeof small);
  EXPECT_STREQ(small, "-60");
}

TEST(EngineParams, SecondEngineBuildsIdenticalNamesAndLists) {
  BandSynth first;
  // Both engines are alive together, so names the second one builds must neither differ from nor
  // overwrite those of the first.
  BandSynth second;
  ASSERT_EQ(first.params.size(), second.params.size());
  for (size_t i = 0; i < first.params.size(); ++i) {
    const Param& a = first.params[i];
    const Param& b = second.params[i];
    EXPECT_EQ(groupOf(a), groupOf(b));
    EXPECT_STREQ(a.name, b.name);
    EXPECT_EQ(a.hostIndex, b.hostIndex);
    if (a.curveType == Param::kStepped) {
      // Steps of 1 are exact in float for these small whole numbers, so the loop reaches the
      // maximum too: SynthTrack, from -1 to 7, compares 9 texts.
      for (float v = a.minimum; v <= a.maximum; v += 1.0f) EXPECT_EQ(textOf(a, v), textOf(b, v)) << i;
    }
  }
  EXPECT_EQ(first.exportList, second.exportList);
  // Vector equality compares order as well as content, so the targets must also come in the same
  // sequence.
  EXPECT_EQ(first.modMatrix.targets, second.modMatrix.targets);
  EXPECT_EQ(first.modulation().globalAndSynthTargets(), second.modulation().globalAndSynthTargets());
  for (int t = 0; t < kTrackCount; ++t) EXPECT_EQ(first.modulation().trackTargets(t), second.modulation().trackTargets(t));
}

TEST(EngineParams, TargetListsCoverEveryExportedParamButTheAmounts) {
  BandSynth synth;
  std::vector<int> exportedNonAmounts;
  for (int index : synth.exportList) {
    if (std::strcmp(synth.params[static_cast<size_t>(index)].name, "Amount") != 0) exportedNonAmounts.push_back(index);
  }
  // A copy, so that sorting leaves the engine's own list as it was.
  std::vector<int> targets = synth.modMatrix.targets;
  std::sort(targets.begin(), targets.end());
  // Only the targets were sorted, so equality also requires the export list to rise in parameter
  // index. A missing or doubled target fails as well.
  EXPECT_EQ(targets, exportedNonAmounts);
  // Each track's list holds its own 12 exported parameters and nothing else.
  for (int t = 0; t < kTrackCount; ++t) {
    // Integer division by the parameters per track gives the track counted from 0: 145 / 20 = 7,
    // Track 8. Global parameters start at 160 and give 8 or more, which no track has.
    for (int index : synth.modulation().trackTargets(t)) EXPECT_EQ(index / kTrackParamCount, t);
    EXPECT_EQ(synth.modulation().trackTargets(t).size(), 12u);
  }
}
