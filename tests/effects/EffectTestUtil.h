// Test helpers for the effects: an effect with its own two Params, block runners, signals, the
// float bytes the Python oracles read.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "effects/FxBase.h"

namespace fxtest {

struct Stereo {
  std::vector<float> l, r;
  Stereo() = default;
  explicit Stereo(size_t frames, float value = 0.0f) : l(frames, value), r(frames, value) {}
  size_t frames() const { return l.size(); }
};

// Every registered effect's prototype, send list first.
inline std::vector<FxBase*> allPrototypes() {
  initFxRegistry();
  std::vector<FxBase*> all = sendFxTypes;
  all.insert(all.end(), mainFxTypes.begin(), mainFxTypes.end());
  return all;
}

inline const FxBase* prototypeNamed(const std::string& name) {
  for (FxBase* fx : allPrototypes())
    if (name == fx->getName()) return fx;
  return nullptr;
}

// A fresh effect from a prototype with two Params of its own, prepared at a rate.
class TestEffect {
 public:
  TestEffect(const FxBase* prototype, float sampleRate) : fx_(prototype->create()) {
    fx_->setupParams(params);
    fx_->prepare(sampleRate);
  }
  explicit TestEffect(const std::string& name, float sampleRate = 44100.0f)
      : TestEffect(prototypeNamed(name), sampleRate) {}
  FxBase& fx() { return *fx_; }
  void set(float first, float second) {
    params[0].setValue(first);
    params[1].setValue(second);
  }

  // Processes in place (as the engine does) in calls of callFrames.
  void process(Stereo& io, int callFrames = 64, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, io.frames());
    for (size_t at = from; at < to; at += static_cast<size_t>(callFrames)) {
      const int n = static_cast<int>(std::min(static_cast<size_t>(callFrames), to - at));
      float* const ch[2] = {io.l.data() + at, io.r.data() + at};
      fx_->process(ch, ch, n);
    }
  }
  Stereo run(const Stereo& in, int callFrames = 64) {
    Stereo io = in;
    process(io, callFrames);
    return io;
  }

  Param params[2];

 private:
  std::unique_ptr<FxBase> fx_;
};

inline Stereo noise(size_t frames, float amplitude, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-amplitude, amplitude);
  Stereo s(frames);
  for (size_t i = 0; i < frames; ++i) {
    s.l[i] = u(rng);
    s.r[i] = u(rng);
  }
  return s;
}

inline Stereo sine(size_t frames, float freqHz, float amplitude, float sampleRate) {
  Stereo s(frames);
  for (size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2.0 * M_PI * freqHz * static_cast<double>(i) / sampleRate);
    s.l[i] = s.r[i] = static_cast<float>(v);
  }
  return s;
}

inline Stereo impulse(size_t frames, float amplitude = 1.0f) {
  Stereo s(frames);
  s.l[0] = s.r[0] = amplitude;
  return s;
}

// Little-endian float32 bytes, for np.frombuffer(sys.stdin.buffer.read(), '<f4').
inline std::string floatBytes(const std::vector<float>& v) {
  std::string bytes(v.size() * sizeof(float), '\0');
  std::memcpy(bytes.data(), v.data(), bytes.size());
  return bytes;
}

inline double rms(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, v.size());
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

inline double dB(double x) { return 20.0 * std::log10(std::max(x, 1e-30)); }

}  // namespace fxtest
