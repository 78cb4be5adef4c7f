// Energy below 20 Hz in what the engine makes of real drum recordings (Debian's hydrogen-data,
// analysed as the sample import analyses them), measured by numpy against the recordings
// themselves; and the mean of a whole kit playing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/BandSynth.h"
#include "engine/analyser/Analyser.h"
#include "tests/support/DrumKits.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int kRate = 44100;

// The file decoded by sox as 32-bit float mono at kRate.
std::vector<float> recording(const std::string& kitFile) {
  return testing_support::drumRecording(kitFile, kRate);
}

std::unique_ptr<BandSynth> makeSynth(bool effects) {
  setEngineRandomState(12345u);  // init draws the noise spectrum from the shared generator
  auto synth = std::make_unique<BandSynth>();
  synth->init(float(kRate), 1);
  for (Track& track : synth->tracks) {
    track.sounds.a.present = 0;
    track.sounds.b.present = 0;
  }
  synth->effects().setOn(effects ? 1 : 0);
  return synth;
}

// The recording's analysis becomes track t's sound A, as an import into that slot makes it.
void giveRecording(BandSynth& synth, int t, const std::vector<float>& samples) {
  Blob blob;
  ASSERT_TRUE(analyzeAudio(blob, samples, float(kRate), true, 0));
  Blob& a = synth.tracks[t].sounds.a;
  a.assign(blob, false);
  a.present = 1;
  a.update();
}

// Renders frames in 64-frame calls, nothing allocated on the way; returns the left channel (and
// the right one into right, when given). beforeHop runs before each call, as the host's events.
template <typename BeforeHop>
std::vector<float> render(BandSynth& synth, int frames, BeforeHop beforeHop,
                          std::vector<float>* right = nullptr) {
  std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
  testing_support::AllocationGuard guard;
  for (int pos = 0, hop = 0; pos < frames; pos += BandSynth::kHopFrames, ++hop) {
    beforeHop(hop);
    float* out[2] = {l.data() + pos, r.data() + pos};
    synth.render(out, std::min(BandSynth::kHopFrames, frames - pos), 2, 0);
  }
  EXPECT_EQ(guard.count(), 0) << "the render allocated";
  if (right != nullptr) *right = std::move(r);
  return l;
}

std::string line(const std::vector<float>& x) {
  std::ostringstream out;
  out.precision(9);
  for (float v : x) out << v << ' ';
  out << '\n';
  return out.str();
}

// Per input line: the share of the signal's energy below 20 Hz in dB (a periodogram zero-padded
// to 4 s, so its bins are 0.25 Hz apart), and the mean.
const char* const kLowShare = R"(
import sys
import numpy as np
for text in sys.stdin.read().strip().split("\n"):
    x = np.array(text.split(), float)
    n = max(len(x), 4 * 44100)
    power = np.abs(np.fft.rfft(x, n)) ** 2
    f = np.fft.rfftfreq(n, 1.0 / 44100)
    print(10 * np.log10(power[f < 20].sum() / power.sum() + 1e-30), x.mean())
)";

}  // namespace

// One note of each recording, alone on a track without effects. The engine may not add energy
// below 20 Hz that the recording does not have: its share there stays within 10 dB of the
// recording's, or below -40 dB (before, the kicks came out at -7.7 and -13.4 dB against the
// recordings' -43.4 and -40.0).
TEST(LowFrequency, RecordingsKeepTheirShareOfEnergyBelow20Hz) {
  REQUIRE_DRUM_KITS();
  const char* const files[] = {
      "GMRockKit/Kick-Hard.wav",      "GMRockKit/Kick-Softest.wav",
      "GMRockKit/Snare-Hard.wav",     "GMRockKit/TomFloor-Hard.wav",
      "GMRockKit/HatClosed-Hard.wav", "TR808EmulationKit/808_Kick_Long.flac",
      "TR808EmulationKit/808_Tom_Low.flac",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::vector<float> samples = recording(file);
    ASSERT_GT(samples.size(), 1000u);
    auto synth = makeSynth(false);
    giveRecording(*synth, 0, samples);
    synth->setFx();
    synth->noteOn(36, 0.8f, 0, 0);
    const std::vector<float> rendered = render(*synth, 3 * kRate, [](int) {});
    const std::vector<double> r = testing_support::parseNumbers(
        testing_support::runPython(kLowShare, line(samples) + line(rendered)));
    ASSERT_EQ(r.size(), 4u);
    const double recordingShareDb = r[0], renderShareDb = r[2];
    EXPECT_TRUE(renderShareDb < recordingShareDb + 10.0 || renderShareDb < -40.0)
        << "below 20 Hz: recording " << recordingShareDb << " dB, render " << renderShareDb
        << " dB";
  }
}

// A whole kit without effects, notes on every track in a three-second pattern, then the tails: no
// DC offset (it was 5.8e-4 of full scale).
TEST(LowFrequency, AKitPlayingHasNoOffset) {
  REQUIRE_DRUM_KITS();
  const char* const files[kTrackCount] = {
      "GMRockKit/Kick-Hard.wav",     "GMRockKit/Snare-Hard.wav",
      "GMRockKit/HatClosed-Hard.wav", "GMRockKit/TomFloor-Hard.wav",
      "GMRockKit/Tom1-Hard.wav",     "TR808EmulationKit/808_Kick_Long.flac",
      "GMRockKit/Crash-Hard.wav",    "TR808EmulationKit/808_Tom_Low.flac",
  };
  auto synth = makeSynth(false);
  for (int t = 0; t < kTrackCount; ++t) giveRecording(*synth, t, recording(files[t]));
  synth->setFx();
  // Eighth notes at 120 bpm (172 hops at 44.1 kHz), each track on its own steps.
  constexpr int kStepHops = 172;
  constexpr int kPatternHops = 3 * kRate / BandSynth::kHopFrames;
  const auto pattern = [&](int hop) {
    if (hop % kStepHops != 0 || hop >= kPatternHops) return;
    const int step = hop / kStepHops;
    for (int t = 0; t < kTrackCount; ++t) {
      if ((step + t) % (t + 2) == 0) synth->noteOn(36 + t, 0.6f + 0.05f * float(t % 4), 0, 0);
    }
  };
  std::vector<float> right;
  const std::vector<float> left = render(*synth, 5 * kRate, pattern, &right);
  const std::vector<double> r = testing_support::parseNumbers(
      testing_support::runPython(kLowShare, line(left) + line(right)));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_LT(std::fabs(r[1]), 1e-4) << "left mean";
  EXPECT_LT(std::fabs(r[3]), 1e-4) << "right mean";
}
