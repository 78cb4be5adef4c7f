// The engine's 117 host parameters as a host sees them through the module factory: names, integer
// or continuous, ranges, defaults, the host's curve against the Param's, and host edits reaching
// the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "plugin/Tambrel.h"
#include "tests/support/TestSupport.h"

namespace {

// One expected host parameter. Its position in the list built below is its host index, and integer
// selects between kTypeInt and kTypeDouble.
struct HostRow {
  std::string name;
  bool integer;
  double minimum, maximum, defaultValue;
};

// The host's view, written from the instrument's description.
std::vector<HostRow> expectedHostParams() {
  // The order of insertion is the order of host indexes: 0 to 95 for the tracks (8 times 12), 96
  // to 101 global, 102 to 109 modulation amounts, 110 to 116 synth. The literal indexes in the
  // tests below depend on it.
  std::vector<HostRow> rows;
  const HostRow track[] = {
      {"Amp", false, 0, 4, 1},          {"Pan", false, -100, 100, 0},      {"Filter", false, -100, 100, 0},
      {"Clip", false, 0, 100, 0},       {"Send 1", false, 0, 4, 0},        {"Send 2", false, 0, 4, 0},
      {"Width", false, 0, 100, 25},     {"Timescale", false, 0.125, 8, 1}, {"Frequency", false, -800, 800, 0},
      {"Contrast", false, -100, 100, 0}, {"Transform", false, 0, 100, 0},  {"Density", false, -100, 100, 0}};
  for (int t = 1; t <= 8; ++t) {
    // Taken by value because the name gets a track prefix, while the table must stay unprefixed
    // for the next track.
    for (HostRow row : track) {
      row.name = "Track " + std::to_string(t) + " " + row.name;
      rows.push_back(row);
    }
  }
  const HostRow global[] = {{"Global Amp", false, -100, 100, 1},       {"Global Timescale", false, 0.125, 8, 1},
                            {"Global Frequency", false, -800, 800, 0}, {"Global Contrast", false, -100, 100, 0},
                            {"Global Transform", false, -100, 100, 0}, {"Global Density", false, -100, 100, 0}};
  rows.insert(rows.end(), std::begin(global), std::end(global));
  for (int m = 1; m <= 8; ++m) rows.push_back({"Mod" + std::to_string(m) + " Amount", false, -1, 1, 0});
  const HostRow synth[] = {{"Synth Oscillator", true, 0, 11, 0},    {"Synth Stretch", false, -100, 100, 0},
                           {"Synth Unison", false, 0, 50, 10},      {"Synth Key Track", false, 0, 100, 20},
                           {"Synth Sustain Pos", false, 0.01, 5, 0.3}, {"Synth Glide Time", false, 0, 500, 0},
                           {"Synth Detune", false, -1200, 1200, 0}};
  rows.insert(rows.end(), std::begin(synth), std::end(synth));
  return rows;
}

// Gives each test a newly loaded plug-in with its own temporary data folder.
class HostedInstrument : public ::testing::Test {
 protected:
  void SetUp() override {
    iplug::PluginFactory* factory = GetPluginFactory();
    host = std::make_unique<iplug::OfflineHost>(*factory, "engine parameter test");
    factory->release();
    // A fatal failure here keeps the test body from running, so plugin() is not reached without a
    // loaded instance.
    ASSERT_TRUE(host->loaded()) << host->error();
  }
  Tambrel& plugin() { return static_cast<Tambrel&>(host->plugin()); }

  // Declared before host so that it is destroyed after it: the data folder outlives the plug-in.
  testing_support::TempDataRoot root;
  std::unique_ptr<iplug::OfflineHost> host;
};

}  // namespace

TEST_F(HostedInstrument, HostParametersNamesKindsRangesAndDefaults) {
  const std::vector<HostRow> rows = expectedHostParams();
  // Must be fatal, since the loop indexes rows by the plug-in's own count.
  ASSERT_EQ(plugin().NParams(), static_cast<int>(rows.size()));
  for (int i = 0; i < plugin().NParams(); ++i) {
    const iplug::IParam* p = plugin().GetParam(i);
    const HostRow& row = rows[static_cast<size_t>(i)];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(p->GetName(), row.name);
    EXPECT_EQ(p->Type(), row.integer ? iplug::IParam::kTypeInt : iplug::IParam::kTypeDouble);
    EXPECT_NEAR(p->GetMin(), row.minimum, 1e-6);
    EXPECT_NEAR(p->GetMax(), row.maximum, 1e-6);
    EXPECT_NEAR(p->GetDefault(), row.defaultValue, 1e-6);
  }
  // 96 track, 6 global and 8 modulation parameters come first, so 110 is the first synth row. Its
  // range 0 to 11 needs 12 texts.
  const iplug::IParam* oscillator = plugin().GetParam(110);
  EXPECT_EQ(oscillator->NDisplayTexts(), 12);
  EXPECT_EQ(oscillator->GetDisplay(0.0), "Saw");
  EXPECT_EQ(oscillator->GetDisplay(8.0), "DrawBar");
}

TEST_F(HostedInstrument, ContinuousHostCurvesEqualTheParamCurves) {
  const BandSynth& engine = plugin().engine();
  for (int i = 0; i < plugin().NParams(); ++i) {
    const iplug::IParam* host = plugin().GetParam(i);
    if (host->Type() == iplug::IParam::kTypeInt) continue;
    // exportList translates a host index into an index of the engine's params, which is a
    // different numbering.
    const Param& param = engine.params[static_cast<size_t>(engine.exportList[static_cast<size_t>(i)])];
    for (int k = 0; k <= 100; ++k) {
      const float x = static_cast<float>(k) / 100.0f;
      const double expected = param.fromNormalized(x);
      // The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-4 at 0.5, but
      // 0.08 at 800.
      EXPECT_NEAR(host->FromNormalized(x), expected, 1e-4 * std::fmax(1.0, std::fabs(expected)))
          << host->GetName() << " at " << x;
    }
  }
}

TEST_F(HostedInstrument, HostEditsReachTheEngine) {
  ASSERT_TRUE(host->setup(48000.0, 256, 1));
  // Normalized values: 4 * 0.5^2 = 1 here, then -100 + 0.25 * 200 = -50, the top value 11, and -1
  // + 0.75 * 2 = 0.5.
  host->queueParamChange(0, 0.5);      // Track 1 Amp: half way along the squared curve
  host->queueParamChange(101, 0.25);   // Global Density
  host->queueParamChange(110, 1.0);    // Synth Oscillator
  host->queueParamChange(102, 0.75);   // Mod1 Amount
  // Queued edits are delivered by processing, so the engine is read only after a block.
  ASSERT_TRUE(host->processBlock(64));
  const BandSynth& engine = plugin().engine();
  // Engine tracks and modulation slots count from 0, the host's names from 1.
  EXPECT_NEAR(engine.trackParam(0, TrackParam::kAmp).value, 1.0f, 1e-4f);
  EXPECT_NEAR(engine.params[kFirstGlobalParam + GlobalParam::kDensity].value, -50.0f, 1e-3f);
  EXPECT_EQ(engine.params[synthParamIndex(SynthParam::kOscillator)].value, 11.0f);
  EXPECT_NEAR(engine.params[modSlotParamIndex(0, ModSlotParam::kAmount)].value, 0.5f, 1e-5f);
}
