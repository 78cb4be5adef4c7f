// The frame generator: against a double-precision reference of its rules over every model, the
// stated values on an even blob, per-thread tail randomness, bounded look-ups, no allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/fft/SimdPath.h"
#include "model/blob/Blob.h"
#include "engine/models/DrumModel.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr float kEvenTimeDensity = 40.0f / 96.0f - 0.17585784f;  // about 0.2408
constexpr float kEvenBandDensity = 0.6f - 0.25220588f;          // about 0.3478

// Blob A: loud early and fading (time points crowd at the start, more so in high bands), its
// spectrum moving from the lows toward the highs. Blob B: even in time, moving the other way.
void shapeBlobs(Blob& a, Blob& b) {
  for (int c = 0; c < kTimeCurveCount; ++c) {
    for (int i = 0; i < kTimePointCount; ++i) {
      const float u = static_cast<float>(i) / 40.0f;
      a.timeCurves[c][i] = 96.0f * std::pow(u, 1.5f + 0.1f * c);
      b.timeCurves[c][i] = 96.0f * std::pow(u, 1.1f);
    }
  }
  for (int k = 0; k < kBandCurveCount; ++k) {
    for (int j = 0; j < kBandPointCount; ++j) {
      const float u = static_cast<float>(j) / 48.0f;
      a.bandCurves[k][j] = 80.0f * std::pow(u, 1.5f - 0.14f * k);
      b.bandCurves[k][j] = 80.0f * std::pow(u, 0.9f + 0.08f * k);
    }
  }
  a.update();
  b.update();
}

struct FrameCase {
  int model;
  float level, mix, shift, contrast;
  float hops;
};

struct VoiceRun {
  std::vector<std::vector<float>> frames;
  float tail = 0.0f;
};

// On a fresh thread, so its tail randomness starts from the seed.
VoiceRun runVoice(const Blob& a, const Blob& b, const FrameCase& c, int frames) {
  VoiceRun run;
  std::thread worker([&] {
    ModelState state;
    state.setModel(c.model);
    state.setBlobPair(&a, &b, c.mix, c.level, 0.8f);
    std::vector<float> frame(kFrameBands);
    for (int f = 0; f < frames; ++f) {
      state.mix = c.mix;
      state.bandShift = c.shift;
      state.contrast = c.contrast;
      state.nextFrame(c.hops, frame.data());
      run.frames.push_back(frame);
    }
    run.tail = state.tailLevel;
  });
  worker.join();
  return run;
}

void appendArray(std::ostringstream& out, const float* v, int n) {
  out << "[";
  for (int i = 0; i < n; ++i) out << (i ? "," : "") << v[i];
  out << "]";
}

void appendBlob(std::ostringstream& out, const Blob& blob) {
  out << "{\"time\":[";
  for (int c = 0; c < kTimeCurveCount; ++c) {
    if (c) out << ",";
    appendArray(out, blob.timeCurves[c].data(), kTimePointCount);
  }
  out << "],\"band\":[";
  for (int k = 0; k < kBandCurveCount; ++k) {
    if (k) out << ",";
    appendArray(out, blob.bandCurves[k].data(), kBandPointCount);
  }
  out << "],\"density\":" << blob.densityMeasure << ",\"decay\":";
  appendArray(out, blob.decayTimes, kTimeCurveCount);
  out << "}";
}

void appendModels(std::ostringstream& out) {
  out << "[";
  for (int m = 0; m < kDrumModelCount; ++m) {
    out << (m ? "," : "") << "[";
    for (int l = 0; l < kDrumModelLayers; ++l) {
      const DrumModelLayer& layer = drumModels[m].layers[l];
      out << (l ? "," : "") << "{\"gains\":";
      appendArray(out, layer.bandGains, kModelBandGainKnots);
      out << ",\"time\":[";
      for (int r = 0; r < kModelTimeRows; ++r) {
        if (r) out << ",";
        appendArray(out, layer.timeKnots[r], kModelKnots);
      }
      out << "],\"offsets\":[";
      for (int r = 0; r < kModelOffsetRows; ++r) {
        if (r) out << ",";
        appendArray(out, layer.bandOffsets[r], kModelKnots);
      }
      out << "]}";
    }
    out << "]";
  }
  out << "]";
}

float maxAbsDifference(const VoiceRun& x, const VoiceRun& y) {
  float worst = 0.0f;
  for (size_t f = 0; f < x.frames.size(); ++f) {
    for (int i = 0; i < kFrameBands; ++i) {
      worst = std::max(worst, std::fabs(x.frames[f][i] - y.frames[f][i]));
    }
  }
  return worst;
}

}  // namespace

// Every model (and none) at levels that blend different layer pairs, with mix, shift and contrast,
// from note start through warped time 96 into the tail: every frame must match the reference.
TEST(ModelStateFrames, MatchTheReferenceForEveryModel) {
  Blob a, b;
  shapeBlobs(a, b);
  const FrameCase cases[] = {
      {-1, 0.5f, 0.3f, 0.0f, 0.0f, 1.0f},          // no model
      {0, 0.2f, 0.0f, 0.0f, 0.0f, 1.0f},           // Kick, layers 0-1
      {1, 0.5f, 0.3f, 2.5f, 0.4f, 1.0f},           // Snare, layers 1-2, shifted up
      {2, 0.1f, 0.6f, -3.25f, 0.0f, 1.0f},         // Tom, layers 0-1, the largest offsets
      {3, 0.78740156f, 0.0f, 0.0f, -0.5f, 1.0f},   // Hihat Closed, layer 3 alone
      {4, 0.9f, 0.5f, 0.0f, 0.8f, 1.0f},           // Hihat Open, layers 3-4
      {5, 1.0f, 1.0f, 6.0f, 0.0f, 1.5f},           // Crash, layer 4 (almost), B alone
      {6, 0.65f, 0.2f, -1.5f, -1.0f, 1.0f},        // Piano, layers 2-3, full negative contrast
  };
  std::ostringstream json;
  json.precision(9);
  json << "{\"a\":";
  appendBlob(json, a);
  json << ",\"b\":";
  appendBlob(json, b);
  json << ",\"models\":";
  appendModels(json);
  json << ",\"cases\":[";
  for (size_t k = 0; k < std::size(cases); ++k) {
    const FrameCase& c = cases[k];
    const VoiceRun run = runVoice(a, b, c, 440);
    // A sound that does not come out would pass any comparison.
    float peak = 0.0f;
    for (const auto& frame : run.frames) {
      for (float v : frame) peak = std::max(peak, v);
    }
    EXPECT_GT(peak, 0.0f) << "case " << k;
    json << (k ? "," : "") << "{\"model\":" << c.model << ",\"level\":" << c.level
         << ",\"mix\":" << c.mix << ",\"shift\":" << c.shift << ",\"contrast\":" << c.contrast
         << ",\"gain\":0.8,\"hops\":" << c.hops << ",\"tail\":" << run.tail << ",\"frames\":[";
    for (size_t f = 0; f < run.frames.size(); ++f) {
      if (f) json << ",";
      appendArray(json, run.frames[f].data(), kFrameBands);
    }
    json << "]}";
  }
  json << "]}";
  const std::string out = testing_support::runPythonFile("tests/engine/models/DrumModelReference.py", {},
                                                         json.str());
  std::istringstream lines(out);
  for (size_t k = 0; k < std::size(cases); ++k) {
    double frameError = 1.0, tailError = 1.0, warped = 0.0;
    ASSERT_TRUE(lines >> frameError >> tailError >> warped) << out;
    // Late in the sound warped steps are small, and float time densities lose digits to the
    // baseline subtraction: the reference agrees to about 3e-3 there, 1e-4 early on.
    EXPECT_LT(frameError, 5e-3) << "case " << k << " (model " << cases[k].model << ")";
    EXPECT_LT(tailError, 5e-3) << "case " << k;
    EXPECT_GT(warped, 96.0) << "the run must reach the tail";
  }
}

// The same inputs on two threads give the same frames (each thread's tail randomness starts from
// its seed); the tail's wander makes a continued sequence differ.
TEST(ModelStateFrames, SameSeedGivesTheSameFrames) {
  Blob a, b;
  shapeBlobs(a, b);
  const FrameCase c{2, 0.4f, 0.25f, 1.0f, 0.2f, 1.0f};
  const VoiceRun first = runVoice(a, b, c, 450);
  const VoiceRun second = runVoice(a, b, c, 450);
  EXPECT_EQ(maxAbsDifference(first, second), 0.0f);

  // A voice on a thread whose sequence another voice has already drawn from.
  VoiceRun continued;
  std::thread worker([&] {
    ModelState earlier, voice;
    std::vector<float> frame(kFrameBands);
    for (ModelState* s : {&earlier, &voice}) {
      s->setModel(c.model);
      s->setBlobPair(&a, &b, c.mix, c.level, 0.8f);
    }
    for (int f = 0; f < 450; ++f) earlier.nextFrame(c.hops, frame.data());
    for (int f = 0; f < 450; ++f) {
      voice.mix = c.mix;
      voice.bandShift = c.shift;
      voice.contrast = c.contrast;
      voice.nextFrame(c.hops, frame.data());
      continued.frames.push_back(frame);
    }
  });
  worker.join();
  EXPECT_GT(maxAbsDifference(first, continued), 0.0f);
}

// The stated values on an even blob: time density 0.2408 on every node, band density 0.3478 in
// every band, so every band gets 0.0838 before contrast and gain.
TEST(ModelStateFrames, EvenBlobValues) {
  Blob even;
  even.update();
  const float g = 1.0f / std::sqrt(even.densityMeasure);
  const float flat = kEvenTimeDensity * kEvenBandDensity;
  struct Case {
    float shift, contrast;
    int firstBand, endBand;  // the sounding range
    float value;             // each sounding band's amplitude except a shifted edge band
  };
  const float x = flat;
  const float negative = x * (0.2f * x / (x * x + 0.0004f)) / 2.2f;  // contrast -1: D = 2.2
  const Case cases[] = {
      {0.0f, 0.0f, 0, 80, flat * g},
      {10.5f, 0.0f, 10, 80, flat * g},
      {-10.5f, 0.0f, 0, 70, flat * g},
      {0.0f, -1.0f, 0, 80, negative},
  };
  for (const Case& c : cases) {
    ModelState state;
    state.setBlobPair(&even, nullptr, 0.0f, 0.5f, 1.0f);
    state.bandShift = c.shift;
    state.contrast = c.contrast;
    float frame[kFrameBands], densities[kFrameBands];
    for (int f = 0; f < 3; ++f) state.renderFrame(1.0f, frame, densities);
    for (int c2 = 0; c2 < kTimeCurveCount; ++c2) {
      EXPECT_NEAR(state.timeDensity[c2], kEvenTimeDensity, 1e-5f);
    }
    for (int i = 0; i < kFrameBands; ++i) {
      const bool sounding = i >= c.firstBand && i < c.endBand;
      if (!sounding) {
        EXPECT_EQ(frame[i], 0.0f) << "shift " << c.shift << " band " << i;
      } else if (c.shift == 10.5f && i == 10) {
        // Reads band coordinates -0.5 .. 0.5, half of it below the axis.
        EXPECT_NEAR(densities[i], 0.3f - 0.25220588f, 1e-4f);
        EXPECT_NEAR(frame[i], kEvenTimeDensity * (0.3f - 0.25220588f) * g, 1e-3f * flat * g);
      } else {
        EXPECT_NEAR(densities[i], kEvenBandDensity, 1e-4f) << i;
        EXPECT_NEAR(frame[i], c.value, 1e-3f * c.value) << "shift " << c.shift << " band " << i;
      }
    }
  }
}

TEST(ModelStateFrames, LevelPicksAndBlendsLayerGains) {
  Blob even;
  even.update();
  struct Case {
    float level;
    int lower;
    float fraction;
  };
  const Case cases[] = {{0.0f, 0, 0.0f},         {0.78740156f / 3.0f, 1, 0.0f},
                        {0.78740156f, 3, 0.0f},  {0.5f, 1, 0.905f},
                        {1.0f, 3, 0.999f},       {-0.5f, 0, 0.0f},
                        {7.0f, 3, 0.999f}};
  for (int m = 0; m < kDrumModelCount; ++m) {
    for (const Case& c : cases) {
      ModelState state;
      state.setModel(m);
      state.setBlobPair(&even, nullptr, 0.0f, c.level, 1.0f);
      const DrumModelLayer* layers = drumModels[m].layers;
      for (int i = 0; i < kModelBandGainKnots; ++i) {
        const float expected = (1.0f - c.fraction) * layers[c.lower].bandGains[i] +
                               c.fraction * layers[c.lower + 1].bandGains[i];
        ASSERT_NEAR(state.bandGains[i], expected, 2e-3f) << m << " level " << c.level;
      }
    }
  }
}

// Model values outside the table select no model (the reference test covers reading without one).
TEST(ModelStateFrames, OutOfRangeModelValuesSelectNone) {
  for (int model : {-1, -4, 7, 1000}) {
    ModelState state;
    state.setModel(model);
    EXPECT_EQ(state.model, -1) << model;
  }
  ModelState state;
  state.setModel(6);
  EXPECT_EQ(state.model, 6);
}

// A blob whose band positions leave the axis (as a faulty edit could make) must not read outside
// the offset table; a blob of the wrong shape gives silence.
TEST(ModelStateFrames, MalformedBlobsStayInBounds) {
  Blob wild;
  for (int k = 0; k < kBandCurveCount; ++k) {
    for (int j = 0; j < kBandPointCount; ++j) {
      wild.bandCurves[k][j] = -500.0f + 40.0f * static_cast<float>(j);  // far outside 0..80
    }
  }
  wild.densityMeasure = 4.0f;
  for (int m = 0; m < kDrumModelCount; ++m) {
    ModelState state;
    state.setModel(m);
    state.setBlobPair(&wild, nullptr, 0.0f, 0.3f, 1.0f);
    float frame[kFrameBands];
    for (int f = 0; f < 50; ++f) {
      state.bandShift = static_cast<float>(f % 3) * 30.0f - 30.0f;
      state.nextFrame(2.0f, frame);
      // Read from the table, they can be no larger than its largest entry.
      for (int c = 0; c < 9; ++c) {
        ASSERT_LE(std::fabs(state.bandOffsets[c]), 17.56f) << drumModelName(m) << " frame " << f;
      }
    }
    for (float v : frame) EXPECT_FALSE(std::isnan(v)) << m;
  }

  Blob shortBlob;
  shortBlob.timeCurves[2].resize(10);
  ModelState state;
  state.setBlobPair(&shortBlob, nullptr, 0.0f, 0.5f, 1.0f);
  float frame[kFrameBands];
  std::fill(std::begin(frame), std::end(frame), 1.0f);
  state.nextFrame(1.0f, frame);
  for (float v : frame) EXPECT_EQ(v, 0.0f);
}

// After warped time 96 the nodes decay by tau / (tau + dt) per frame and tailLevel follows the
// largest of them squared.
TEST(ModelStateFrames, TailDecaysWithTheBlobsDecayTimes) {
  Blob a, b;
  shapeBlobs(a, b);
  ModelState state;
  state.setBlobPair(&a, nullptr, 0.0f, 0.5f, 1.0f);
  float frame[kFrameBands];
  while (state.warpedTime < 96.5f) state.nextFrame(1.0f, frame);
  for (int f = 0; f < 20; ++f) {
    float before[kTimeCurveCount];
    std::copy(state.timeDensity, state.timeDensity + kTimeCurveCount, before);
    const float w0 = state.warpedTime;
    state.nextFrame(1.0f, frame);
    const float dt = (unwarpTime(state.warpedTime) - unwarpTime(w0)) / kHopsPerSecond;
    float largest = 0.0f;
    for (int c = 0; c < kTimeCurveCount; ++c) {
      const float tau = std::max(a.decayTimes[c], 0.001f);
      EXPECT_NEAR(state.timeDensity[c], before[c] * tau / (tau + dt), 1e-6f);
      EXPECT_GE(state.timeRow[c], 3.999f);
      EXPECT_LE(state.timeRow[c], 4.999f);
      largest = std::max(largest, state.timeDensity[c]);
    }
    EXPECT_FLOAT_EQ(state.tailLevel, largest * largest);
  }
}

TEST(ModelStateFrames, FramesNeverAllocate) {
  Blob a, b;
  shapeBlobs(a, b);
  ModelState voices[3];
  voices[0].setModel(-1);
  voices[1].setModel(2);
  voices[2].setModel(6);
  for (ModelState& v : voices) v.setBlobPair(&a, &b, 0.4f, 0.6f, 1.0f);
  float frame[kFrameBands], densities[kFrameBands];
  testing_support::AllocationGuard guard;
  for (int f = 0; f < 500; ++f) {
    for (ModelState& v : voices) {
      v.mix = 0.4f;
      v.bandShift = 3.0f;
      v.contrast = 0.3f;
      v.nextFrame(1.0f, frame);
    }
    voices[0].renderFrame(0.0f, frame, densities);
  }
  EXPECT_EQ(guard.count(), 0);
}

// The AVX2 frame (its eight-band interval search above all) must give the scalar frame's bits,
// also where the band positions are out of order: folded by the model's offsets, zig-zagging,
// clustered many to a band, or broken by a NaN, at whole, fractional and large band shifts.
TEST(ModelStateFrames, WidePathMatchesTheScalarFrameOnDisorderedPositions) {
  Blob a, b;
  shapeBlobs(a, b);
  // Set after update(), which would put the points back in order.
  Blob zigzag = a, clustered = a, broken = a;
  for (int k = 0; k < kBandCurveCount; ++k) {
    for (int j = 0; j < kBandPointCount; ++j) {
      const float even = 80.0f * static_cast<float>(j) / 48.0f;
      zigzag.bandCurves[k][j] = even + ((j % 3) == 1 ? -4.5f : 2.0f) + 0.3f * static_cast<float>(k);
      // Thirty positions inside two bands, then a jump: eight bands span many positions.
      clustered.bandCurves[k][j] = j < 30 ? 10.0f + 0.05f * static_cast<float>(j) : even;
    }
  }
  broken.bandCurves[2][17] = std::nanf("");
  broken.bandCurves[3][17] = std::nanf("");
  struct Pair {
    const Blob* a;
    const Blob* b;
  };
  const Pair pairs[] = {{&a, &b}, {&zigzag, &a}, {&clustered, &clustered}, {&broken, &b}};
  const float shifts[] = {0.0f, 0.37f, -12.6f, 23.0f, 63.9f, -63.9f};
  if (!setSimdPath(SimdPath::kAvx2)) GTEST_SKIP() << "this CPU lacks AVX2";
  for (size_t p = 0; p < std::size(pairs); ++p) {
    for (const int model : {-1, 0, 3, 6}) {
      ModelState wide, scalar;
      for (ModelState* s : {&wide, &scalar}) {
        s->setModel(model);
        s->setBlobPair(pairs[p].a, pairs[p].b, 0.3f, 0.7f, 1.0f);
      }
      int sounding = 0;
      for (int f = 0; f < 60; ++f) {
        float frames[2][kFrameBands], densities[2][kFrameBands];
        int n = 0;
        for (ModelState* s : {&wide, &scalar}) {
          setSimdPath(s == &wide ? SimdPath::kAvx2 : SimdPath::kScalar);
          s->mix = 0.3f;
          s->bandShift = shifts[size_t(f) % std::size(shifts)];
          s->contrast = 0.2f;
          s->renderFrame(1.3f, frames[n], densities[n]);
          ++n;
        }
        auto same = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
        for (int i = 0; i < kFrameBands; ++i) {
          if (frames[1][i] != 0.0f) ++sounding;
          ASSERT_TRUE(same(frames[0][i], frames[1][i]) && same(densities[0][i], densities[1][i]))
              << "pair " << p << " model " << model << " frame " << f << " band " << i << ": "
              << frames[0][i] << " " << frames[1][i];
        }
      }
      EXPECT_GT(sounding, 60 * 5) << "pair " << p << " model " << model;
    }
  }
  setSimdPath(bestSimdPath());
}

TEST(ApplyContrastCurve, ShapesAsStated) {
  struct Case {
    float amount, in, out;
  };
  auto positive = [](float x, float a) {
    const float y = std::max(x - 0.1f * a, 0.0f);
    return x + ((0.1f * y + 1.0f) * y * y / ((0.4f * y + 0.4f) * y + 0.15f) - x) * a;
  };
  const Case cases[] = {
      {0.0f, 0.37f, 0.37f},
      {-1.0f, 0.0838f, 0.0838f * 0.2f * 0.0838f / (0.0838f * 0.0838f + 0.0004f)},
      {-0.5f, 0.2f, 0.2f * (0.5f + 0.1f * 0.2f / (0.04f + 0.0036f))},
      {1.0f, 0.05f, 0.0f},  // below 0.1 a: pulled to 0
      {1.0f, 2.0f, positive(2.0f, 1.0f)},
      {0.5f, 0.3f, positive(0.3f, 0.5f)},
  };
  for (const Case& c : cases) {
    float v = c.in;
    applyContrastCurve(&v, 1, c.amount);
    EXPECT_NEAR(v, c.out, 1e-6f) << c.amount << " " << c.in;
  }
  // Strong values keep their order under positive contrast: it sharpens, never inverts.
  float ramp[50];
  for (int i = 0; i < 50; ++i) ramp[i] = 0.02f * static_cast<float>(i);
  applyContrastCurve(ramp, 50, 1.0f);
  for (int i = 1; i < 50; ++i) EXPECT_GE(ramp[i], ramp[i - 1]);
}
