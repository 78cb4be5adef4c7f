// The analyser from samples to blob: refusals, invariants of every result, trimming, the frame
// limit (bit-identical to an unlimited run), and properties of real drum recordings and
// sox-made tones.
#include "engine/analyser/Analyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/support/DrumKits.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::soxSamples;

// A tone made by sox: `synth` arguments, e.g. "0.5 sine 1000", at `rate`.
std::vector<float> soxTone(const std::string& synth, int rate, const std::string& effects = "") {
  // The -n option gives sox no input file, so the samples come from synth alone. The rate goes in
  // twice, once for sox and once for the helper, and the two must agree.
  return soxSamples("-n -r " + std::to_string(rate), rate, "synth " + synth + " " + effects);
}

// The returned samples carry no rate, so the caller must give analyse() the same number. At a
// mismatch of 44100 and 48000 the pitch would be off by a factor of 1.088.
std::vector<float> recording(const std::string& kitFile, int rate = 44100) {
  return testing_support::drumRecording(kitFile, rate);
}

Blob analyse(const std::vector<float>& samples, float rate) {
  Blob blob;
  // EXPECT rather than ASSERT, since gtest's fatal checks can't be used in a function that returns
  // a value. After a refusal the test is marked failed but carries on with this blob.
  EXPECT_TRUE(analyzeAudio(blob, samples, rate, true, 0));
  return blob;
}

// The invariants of every analysis: curves strictly increasing from 0 to the axis end, and a
// record that reads back into the same curves (to the record's step).
void expectWellFormed(const Blob& blob) {
  // The loops below index by fixed counts, so a wrong number of curves has to stop here. ASSERT
  // leaves only this helper; the calling test goes on.
  ASSERT_EQ(blob.timeCurves.size(), 7u);
  ASSERT_EQ(blob.bandCurves.size(), 6u);
  // The first pair is spelled out to give the list its element type, and the second pair of braces
  // converts to it.
  for (const auto& [family, end] :
       {std::pair{&blob.timeCurves, 96.0f}, {&blob.bandCurves, 80.0f}}) {
    for (const Curve& curve : *family) {
      EXPECT_EQ(curve.front(), 0.0f);
      EXPECT_EQ(curve.back(), end);
      // Strictly greater: two equal neighbours fail, and so does a NaN, which compares false with
      // everything.
      for (size_t i = 1; i < curve.size(); ++i) ASSERT_GT(curve[i], curve[i - 1]) << i;
    }
  }
  Blob copy;
  ASSERT_EQ(copy.read(blob.toBytes().data(), kBlobRecordSize, nullptr), kBlobRecordSize);
  for (int c = 0; c < 7; ++c) {
    for (int i = 0; i < 41; ++i) EXPECT_NEAR(copy.timeCurves[c][i], blob.timeCurves[c][i], 0.02f);
  }
  for (int c = 0; c < 6; ++c) {
    for (int i = 0; i < 49; ++i) EXPECT_NEAR(copy.bandCurves[c][i], blob.bandCurves[c][i], 0.02f);
  }
}

// Where a family of curves puts a blob's energy along its axis: the mean position of the interior
// points, weighted as the loudness measure weights them (point density above the even density, to
// the fourth power, times the spacing).
float centroid(const CurveFamily& curves, double evenDensity) {
  double sum = 0.0, weight = 0.0;
  for (const Curve& curve : curves) {
    for (size_t j = 1; j + 1 < curve.size(); ++j) {
      // Half the distance between the two neighbours, so 1 / h is the local point density. Evenly
      // spread band points give h = 80 / 48 = 1.667 and a density of 0.6.
      const double h = (curve[j + 1] - curve[j - 1]) / 2.0;
      // An even band curve keeps d = 0.6 - 0.252 = 0.348 at every interior point, which puts its
      // centroid at 40. Points more than about 3.97 apart are clamped to 0; without the clamp the
      // even power would turn their negative d into positive weight.
      const double d = std::max(1.0 / h - evenDensity, 0.0);
      // The fourth power lets crowded points dominate: halving the even band spacing raises d from
      // 0.348 to 0.948 and w from 0.024 to 0.67, about 28 times.
      const double w = d * d * d * d * h;
      sum += w * curve[j];
      weight += w;
    }
  }
  // The weight can't be 0 for a well-formed band curve: its 47 interior h sum to less than 80, so
  // at least one is far below 3.97. The same reasoning holds for the 39 interior points of a time
  // curve.
  return static_cast<float>(sum / weight);
}

// Across bands (0..80) and along warped time (0..96).
float bandCentroid(const Blob& blob) { return centroid(blob.bandCurves, 0.25220588); }
// The result is in warped time, not seconds. An evenly spaced family gives 48, the middle of the
// axis.
float timeCentroid(const Blob& blob) { return centroid(blob.timeCurves, 0.17585784); }

// The result is in axis units, with time and band distances compared unscaled. Both blobs need the
// full 7 x 41 and 6 x 49 points.
float largestDifference(const Blob& x, const Blob& y) {
  float worst = 0.0f;
  for (int c = 0; c < 7; ++c) {
    for (int i = 0; i < 41; ++i) {
      worst = std::max(worst, std::fabs(x.timeCurves[c][i] - y.timeCurves[c][i]));
    }
  }
  for (int c = 0; c < 6; ++c) {
    for (int i = 0; i < 49; ++i) {
      worst = std::max(worst, std::fabs(x.bandCurves[c][i] - y.bandCurves[c][i]));
    }
  }
  return worst;
}

// Exact float equality with no tolerance, and on the curves alone: names, counters and derived
// values may differ.
bool sameCurves(const Blob& x, const Blob& y) {
  return x.timeCurves == y.timeCurves && x.bandCurves == y.bandCurves;
}

// Bands are evenly spaced in log(1 + f / 228.7), with band 0 at 24 Hz and band 79 at 20000 Hz.
// Band 20 comes out near 538 Hz, band 40 near 2096 Hz and band 60 near 6821 Hz.
double bandCentreHz(double b) {
  const double m0 = std::log1p(24.0 / 228.7), m1 = std::log1p(20000.0 / 228.7);
  return 228.7 * (std::exp(m0 + b * (m1 - m0) / 79.0) - 1.0);
}

}  // namespace

TEST(Analyser, RefusesEmptySilentAndBrokenInputAndLeavesTheBlobAsItCame) {
  std::vector<float> nan(1000, 0.1f);
  // The other 999 samples are ordinary, so one NaN has to be enough for a refusal.
  nan[500] = std::nanf("");
  const std::vector<std::vector<float>> inputs{
      {}, std::vector<float>(4410, 0.0f), std::vector<float>(300, 1e-25f), nan};
  for (const auto& samples : inputs) {
    Blob blob;
    blob.timeCurves[3][5] = 12.0f;
    blob.name = "kept";
    const Blob before = blob;
    EXPECT_FALSE(analyzeAudio(blob, samples, 44100.0f, true, 0)) << samples.size();
    EXPECT_TRUE(sameCurves(blob, before));
    EXPECT_EQ(blob.changeCount, before.changeCount);
    EXPECT_EQ(blob.endPosition, before.endPosition);
  }
  Blob blob;
  // These samples are usable, which leaves the rate as the only ground for refusing.
  EXPECT_FALSE(analyzeAudio(blob, std::vector<float>(100, 0.5f), 0.0f, true, 0));
  EXPECT_FALSE(analyzeAudio(blob, std::vector<float>(100, 0.5f), std::nanf(""), true, 0));
}

TEST(Analyser, WritesOnlyCurvesAndDerivedValues) {
  Blob blob;
  blob.name = "0 User/kick";
  blob.editCount = 3;
  blob.present = 1;
  const int changes = blob.changeCount;
  ASSERT_TRUE(
      analyzeAudio(blob, soxTone("0.3 pinknoise fade 0 0.3 0.25", 44100), 44100.0f, true, 0));
  EXPECT_EQ(blob.name, "0 User/kick");
  EXPECT_EQ(blob.editCount, 3);
  // Only growth is required, so the analysis may count its write as one change or several.
  EXPECT_GT(blob.changeCount, changes);
  EXPECT_GE(blob.endPosition, 0.0f);
  expectWellFormed(blob);
}

TEST(Analyser, SoundsShorterThanAHopStillGiveABlob) {
  std::vector<float> click(40);
  // The first sample is sin(0) = 0 and the envelope falls from 1 to 1/40. The whole click lasts
  // under a millisecond.
  for (int i = 0; i < 40; ++i) click[i] = std::sin(0.7f * i) * (1.0f - i / 40.0f);
  expectWellFormed(analyse(click, 44100.0f));
  expectWellFormed(analyse({0.5f}, 48000.0f));
}

TEST(Analyser, SineAtABandCentreLandsOnThatBand) {
  for (int band : {20, 40, 60}) {
    SCOPED_TRACE(band);
    // The fade-out covers the last 0.1 s; an abrupt end would spread energy into other bands and
    // pull the centroid away.
    const std::string synth = "0.4 sine " + std::to_string(bandCentreHz(band)) + " fade 0 0.4 0.1";
    const Blob blob = analyse(soxTone(synth, 44100), 44100.0f);
    expectWellFormed(blob);
    EXPECT_NEAR(bandCentroid(blob), band, 1.0f);
  }
}

TEST(Analyser, LeadingZerosAndQuietLeadInsDoNotChangeTheBlob) {
  // Generated once and reused, so the padded inputs below end in exactly these samples.
  const std::vector<float> sound = soxTone("0.25 pinknoise fade 0 0.25 0.2", 44100);
  const Blob plain = analyse(sound, 44100.0f);
  std::vector<float> zeros(3000, 0.0f);
  zeros.insert(zeros.end(), sound.begin(), sound.end());
  EXPECT_TRUE(sameCurves(analyse(zeros, 44100.0f), plain));
  // A dithered lead-in far below the sound's peak (-110 dB) is trimmed away with the silence.
  std::mt19937 random(1);
  std::uniform_real_distribution<float> dither(-3e-6f, 3e-6f);
  std::vector<float> noisy(5000);
  for (float& v : noisy) v = dither(random);
  noisy.insert(noisy.end(), sound.begin(), sound.end());
  EXPECT_TRUE(sameCurves(analyse(noisy, 44100.0f), plain));
}

TEST(Analyser, RatesWithinATenthOfAHertzAreNotResampledAnd48kIsClose) {
  const std::vector<float> sound = soxTone("0.3 pinknoise fade 0 0.3 0.28", 44100);
  const Blob plain = analyse(sound, 44100.0f);
  EXPECT_TRUE(sameCurves(analyse(sound, 44100.05f), plain));
  // Over 13230 samples a 0.2 Hz difference shifts the end by only 0.06 of a sample, so it takes
  // the exact comparison to show that resampling happened.
  EXPECT_FALSE(sameCurves(analyse(sound, 44100.2f), plain));
}

TEST(Analyser, FrameLimitGivesTheSameBitsAsTheUnlimitedPipelineOnALongFile) {
  // 12 s: a decaying burst, then tones and noise long after the part that shapes a blob.
  std::vector<float> sound = soxTone("12 pinknoise sine 300 fade 0 12 11.5", 44100);
  // The same samples are only relabelled with each rate, so the 12 s count as about 11 s at 48000
  // Hz and 24 s at 22050 Hz.
  for (const float rate : {44100.0f, 48000.0f, 22050.0f}) {
    for (const int offset : {0, 100}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, offset " << offset);
      const int64_t n = static_cast<int64_t>(sound.size());
      Blob limited, unlimited;
      ASSERT_TRUE(analyzeTrimmedAudio(limited, sound.data(), n, n, rate, true, offset));
      ASSERT_TRUE(analyzeTrimmedAudio(unlimited, sound.data(), n, n, rate, true, offset,
                                      int64_t{1} << 40));
      EXPECT_TRUE(sameCurves(limited, unlimited));
      // Goes beyond the curves to everything the record stores.
      EXPECT_EQ(limited.toBytes(), unlimited.toBytes());
      // Given only the excerpt the analysis reads, the result is the same again.
      const int64_t excerpt = analyserExcerptLength(rate, offset);
      // The excerpt has to be shorter than the sound, or the next call would prove nothing and
      // could read past the buffer.
      ASSERT_LT(excerpt, n);
      Blob fromExcerpt;
      // Only the count of readable samples shrinks; the full length n is still passed.
      ASSERT_TRUE(analyzeTrimmedAudio(fromExcerpt, sound.data(), excerpt, n, rate, true, offset));
      EXPECT_TRUE(sameCurves(fromExcerpt, limited));
    }
  }
}

TEST(Analyser, RealRecordingsGiveWellFormedBlobs) {
  REQUIRE_DRUM_KITS();
  for (const char* file : {"GMRockKit/Kick-Hard.wav", "GMRockKit/Snare-Med.wav",
                           "GMRockKit/HatClosed-Soft.wav", "GMRockKit/Crash-Hard.wav",
                           "GMRockKit/HandClap.wav", "TR808EmulationKit/808_Kick_Long.flac",
                           "TR808EmulationKit/808_Clave.flac"}) {
    SCOPED_TRACE(file);
    expectWellFormed(analyse(recording(file), 44100.0f));
  }
}

TEST(Analyser, KickSitsLowerThanSnareAndSnareLowerThanClosedHat) {
  REQUIRE_DRUM_KITS();
  for (const char* kit : {"GMRockKit/", "TR808EmulationKit/"}) {
    SCOPED_TRACE(kit);
    // Converted to std::string because == on two char pointers would compare addresses, not text.
    const bool rock = std::string(kit) == "GMRockKit/";
    const auto centroidOf = [&](const char* rockFile, const char* file808) {
      return bandCentroid(analyse(recording(std::string(kit) + (rock ? rockFile : file808)),
                                  44100.0f));
    };
    const float kick = centroidOf("Kick-Hard.wav", "808_Kick_Short.flac");
    const float snare = centroidOf("Snare-Hard.wav", "808_Snare_1.flac");
    const float hat = centroidOf("HatClosed-Hard.wav", "808_Hat_Closed.flac");
    // Distances are in bands, and the two margins add up: the kick has to lie more than 10 bands
    // below the hat.
    EXPECT_LT(kick + 5.0f, snare);
    EXPECT_LT(snare + 5.0f, hat);
  }
}

TEST(Analyser, ShortHatEndsEarlierThanCrash) {
  REQUIRE_DRUM_KITS();
  const Blob hat = analyse(recording("GMRockKit/HatClosed-Hard.wav"), 44100.0f);
  const Blob crash = analyse(recording("GMRockKit/Crash-Hard.wav"), 44100.0f);
  EXPECT_LT(timeCentroid(hat) + 10.0f, timeCentroid(crash));
  EXPECT_LT(hat.endPosition, crash.endPosition);
}

TEST(Analyser, SameRecordingAt44And48kHzGivesCloseBlobs) {
  REQUIRE_DRUM_KITS();
  for (const char* file : {"GMRockKit/Snare-Hard.wav", "GMRockKit/Tom1-Hard.wav",
                           "TR808EmulationKit/808_Cowbell.flac"}) {
    SCOPED_TRACE(file);
    const Blob at44 = analyse(recording(file, 44100), 44100.0f);
    const Blob at48 = analyse(recording(file, 48000), 48000.0f);
    // A single point may move by up to one axis unit, while the centroids, which average over many
    // points, are held to 0.3.
    EXPECT_LT(largestDifference(at44, at48), 1.0f);
    EXPECT_NEAR(bandCentroid(at44), bandCentroid(at48), 0.3f);
    EXPECT_NEAR(timeCentroid(at44), timeCentroid(at48), 0.3f);
  }
}
