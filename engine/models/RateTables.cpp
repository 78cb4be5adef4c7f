// Builds the per-rate synthesis tables from the fixed band grid.
#include "engine/models/RateTables.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kSparseWidthBins = 1.3f;  // bands narrower than this many bins get their own bin

void fitBandQuadratics(RateTables& t, const StaticTables& s, double hopCyclesPerHz) {
  for (int i = 0; i < kBandCount; ++i) {
    // Through the advances of the three nearest bands around i (one-sided at the grid's ends),
    // expressed in positions relative to band i.
    const int c = std::clamp(i, 1, kBandCount - 2);
    const double below = hopCyclesPerHz * s.bandCentreHz[c - 1];
    const double centre = hopCyclesPerHz * s.bandCentreHz[c];
    const double above = hopCyclesPerHz * s.bandCentreHz[c + 1];
    const double a1 = 0.5 * (above - below);
    const double a2 = 0.5 * (above - 2.0 * centre + below);
    const double shift = c - i;
    t.bandQuadratic[i][0] = float(centre - a1 * shift + a2 * shift * shift);
    t.bandQuadratic[i][1] = float(a1 - 2.0 * a2 * shift);
    t.bandQuadratic[i][2] = float(a2);
    for (int power = 0; power < 3; ++power) t.bandQuadraticByPower[power][i] = t.bandQuadratic[i][power];
  }
}

// Weight of the nearer bin for a band x bins above it, scaled by the band's gain.
float binWeight(float x, float gain) {
  const float v = 1.0f - ((x - 1.0f) * 0.1f + 1.0f) * x * x;
  return v * v * gain;
}

}  // namespace

void buildRateTables(RateTables& t, float sampleRate) {
  assert(sampleRate > 0.0f);
  t = RateTables{};
  const StaticTables& s = staticTables();
  const float binsPerHz = float(kSynthFftSize) / sampleRate;
  const float hopCyclesPerHz = float(kHopFrames) / sampleRate;

  fitBandQuadratics(t, s, hopCyclesPerHz);

  int sparse = 0;
  while (sparse < kBandCount && s.bandWidthHz[sparse] * binsPerHz < kSparseWidthBins &&
         s.bandCentreHz[sparse] < 0.5f * sampleRate) {
    RateTables::SparseBand& b = t.sparse[sparse];
    const float f = s.bandCentreHz[sparse];
    const float w = s.bandWidthHz[sparse];
    b.phaseAdvance = hopCyclesPerHz * f;
    b.widthPerHop = hopCyclesPerHz * w;
    const float pos = binsPerHz * f;
    b.bin = int(pos);
    const float x = pos - float(b.bin);
    const float gain = std::pow(1.0f - (1.0f - w * binsPerHz) * 0.66f, 0.22f);
    b.weight0 = binWeight(x, gain);
    b.weight1 = binWeight(1.0f - x, gain);
    const float decay = 0.5f * float(std::exp(-kTwoPi * w * hopCyclesPerHz));
    const float p = b.phaseAdvance - std::floor(b.phaseAdvance);
    const Rotation rot = phaseRotation(p);
    const float norm = decay / std::sqrt(rot.re * rot.re + rot.im * rot.im);
    b.rotation = {rot.re * norm, rot.im * norm};
    b.noiseGain = std::sqrt(1.0f - decay * decay);
    t.sparseNoiseRe[2 * sparse] = t.sparseNoiseRe[2 * sparse + 1] = b.rotation.re;
    t.sparseNoiseIm[2 * sparse] = -b.rotation.im;
    t.sparseNoiseIm[2 * sparse + 1] = b.rotation.im;
    t.sparseNoiseGain[2 * sparse] = t.sparseNoiseGain[2 * sparse + 1] = b.noiseGain;
    t.sparseBins[0][sparse] = b.bin;
    t.sparseBins[1][sparse] = b.bin + 1;
    t.sparseWeights[0][sparse] = b.weight0;
    t.sparseWeights[1][sparse] = b.weight1;
    ++sparse;
  }
  t.sparseCount = sparse;

  // The bin range starts at the first band above the sparse ones and ends at the top band's upper
  // edge (f_79 + w_79, about 21122 Hz), below the Nyquist bin (the spectrum holds bins 0..127).
  t.firstBin = int(binsPerHz * s.bandCentreHz[sparse] + 0.5f);
  const float topEdgeHz = s.bandCentreHz[kBandCount - 1] + s.bandWidthHz[kBandCount - 1];
  const int lastBin = std::min(int(binsPerHz * topEdgeHz), kSpectrumBins - 1);
  t.rangeCount = std::clamp(lastBin - t.firstBin + 1, 0, kMaxRangeBins);

  int j = std::max(sparse - 1, 0);
  for (int k = 0; k < t.rangeCount; ++k) {
    // Bin frequencies jittered by up to 0.3 bins so the range has no regular comb.
    const float freq =
        (std::sin((0.01f * k + 0.5f) * k) * 0.3f + float(t.firstBin) + float(k)) / binsPerHz;
    while (j < kBandCount - 1 && s.bandCentreHz[j + 1] < freq) ++j;
    const float f = std::clamp(
        (freq - s.bandCentreHz[j]) / (s.bandCentreHz[j + 1] - s.bandCentreHz[j]), 0.0f, 1.0f);
    RateTables::RangeBin& r = t.range[k];
    r.band = j;
    r.weight0 = 1.0f - f;
    r.weight1 = f;
    r.normaliser =
        1.0f / std::sqrt(((1.0f - f) * s.bandWidthHz[j] + f * s.bandWidthHz[j + 1]) * binsPerHz);
    t.rangeBand[k] = r.band;
    t.rangeWeight0[k] = r.weight0;
    t.rangeWeight1[k] = r.weight1;
    t.rangeNormaliser[k] = r.normaliser;
  }
  t.totalBins = t.sparseCount + t.rangeCount;
}
