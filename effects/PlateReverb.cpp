// ReverbPlate.
#include "effects/PlateReverb.h"

#include <algorithm>
#include <cmath>

#include "effects/FxMath.h"

// Runs a stereo send through four ring buffers in a feedback loop. process takes the input and the
// rings' returns through gliding gains and one-pole lowpasses, then through the diffusers, copies
// two of the four signals out and writes a mix of all four back into the rings. prepare has to run
// first, as it sizes the rings and fills the mix matrix. chunkFrame_ carries on from call to call;
// at 0, startChunk fetches the returns and sets the gain slopes. advance moves the same positions
// and gains without any signal.
void ReverbPlate::prepare(float sampleRate) {
  sampleRate_ = sampleRate;
  for (int k = 0; k < kLines; ++k) {
    const double length = std::exp2(0.73 * k) * 0.012 * sampleRate + 0.5;
    lines_[k].buffer.assign(static_cast<size_t>(length), 0.0f);
    lines_[k].readPosition = lines_[k].writePosition = 0;
  }
  for (int d = 0; d < kDiffusers; ++d)
    diffusers_[d].prepare(static_cast<int>(std::exp2(0.53 * d) * 0.00145 * sampleRate + 0.5));
  double lineSamples = 0.0;
  for (const PlateLine& line : lines_) lineSamples += static_cast<double>(line.buffer.size());
  tailSeconds_ = static_cast<float>(lineSamples / sampleRate) + delaySeconds(diffusers_, sampleRate);
  // Hadamard pattern scaled by 1 / sqrt(4).
  for (int r = 0; r < kLines; ++r)
    for (int c = 0; c < kLines; ++c)
      mix_[r][c] = (__builtin_popcount(static_cast<unsigned>(r & c)) % 2 ? -0.5f : 0.5f);
  chunkFrame_ = 0;
  use_.markCleared();
}

void ReverbPlate::reset() {
  // advance moves positions but writes nothing into the lines, so lines that process has not run
  // since the last clearing are still silent.
  if (use_.used()) {
    for (PlateLine& line : lines_) std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
    for (DelayLine& line : diffusers_) line.clear();
  }
  // The lowpass states would feed the old tail back into the lines; gains and coefficients stay.
  std::fill_n(low_, kLines, 0.0f);
  if (chunkFrame_ != 0) {
    // The chunk's returns were all read: its (now silent) writes are skipped over, so every line
    // keeps its loop delay. The input ramp lands where the chunk would have left it.
    for (PlateLine& line : lines_) line.writePosition = line.readPosition;
    inputGain_ += static_cast<float>(kChunkFrames) * inStep_;
  }
  chunkFrame_ = 0;
  use_.markCleared();
}

ReverbPlate::Targets ReverbPlate::targets() const {
  const float sr = sampleRate_;
  const float l = normalized(0);
  // Runs from sr / 16 samples at l = 0 to sr at l = 1. At l = 0.5 and 48 kHz it is 12000, so a
  // 576-sample line has x = 20.8 and a feedback of 0.954.
  const float decay = std::exp2(4.0f * l - 2.0f) * sr * 0.25f;  // samples
  const float b = std::clamp(normalized(1), 0.0f, 1.0f);
  const float dampingScale = (1.0f - b) * 32.0f;
  Targets t;
  float sum = 0.0f;
  for (int k = 0; k < kLines; ++k) {
    const float n = static_cast<float>(lineLength(k));
    const float x = decay / n;
    // This form stays below 1 however long the decay. A longer line has a smaller x and so loses
    // more on a pass, which makes up for passing less often.
    t.feedback[k] = x / (std::fabs(x) + 1.0f);
    const float y = n * dampingScale / sr;
    // At b = 1, y is 0 and the coefficient 1, which leaves the lowpass open. At b = 0.5 a
    // 576-sample line at 48 kHz has y = 0.192 and a coefficient of 0.839.
    t.damping[k] = 1.0f - y / (std::fabs(y) + 1.0f);
    sum += t.feedback[k];
  }
  const float s = 0.25f * sum;
  // The more the lines feed back, the less input they take: a mean feedback of 0.95 gives 0.62.
  t.input = 2.0f * std::sqrt(std::max(1.0f - s * s, 0.0f));
  return t;
}

void ReverbPlate::startChunk(const Targets& t, bool skipping) {
  constexpr float m = static_cast<float>(kChunkFrames);
  // The limit holds the change to 0.64 per chunk, so a larger jump takes several. inputGain_ keeps
  // the value from the chunk's start until the chunk ends, while inputRamp_ moves.
  inStep_ = std::clamp((t.input - inputGain_) / m, -0.01f, 0.01f);
  inputRamp_ = inputGain_;
  for (int k = 0; k < kLines; ++k) {
    // Every line is longer than a chunk: the whole chunk's returns are read when it begins.
    PlateLine& line = lines_[k];
    const int length = static_cast<int>(line.buffer.size());
    if (skipping) {
      line.readPosition = (line.readPosition + kChunkFrames) % length;
      std::fill_n(back_[k], kChunkFrames, 0.0f);
    } else {
      for (int j = 0; j < kChunkFrames; ++j) {
        back_[k][j] = line.buffer[static_cast<size_t>(line.readPosition)];
        if (++line.readPosition == length) line.readPosition = 0;
      }
    }
    feedbackStep_[k] = std::clamp((t.feedback[k] - feedback_[k]) / m, -0.01f, 0.01f);
    dampingStep_[k] = std::clamp((t.damping[k] - damping_[k]) / m, -0.01f, 0.01f);
  }
}

void ReverbPlate::process(float* const in[2], float* const out[2], int frames) {
  use_.markUsed();
  const Targets targetsNow = targets();
  float signal[kLines][kChunkFrames];
  for (int done = 0; done < frames;) {
    if (chunkFrame_ == 0) startChunk(targetsNow, false);
    // A call of 100 frames from chunkFrame_ = 0 runs as 64 and 36; the next call then finishes
    // that chunk with up to 28 frames.
    const int m = std::min(kChunkFrames - chunkFrame_, frames - done);
    const int at = chunkFrame_;
    float rampEnd = inputRamp_;
    for (int k = 0; k < kLines; ++k) {
      // Line 0 takes -L/2 - R/2, line 1 -L/2 + R/2, line 2 L/2 - R/2, line 3 L/2 + R/2.
      const float sL = static_cast<float>(k / 2) - 0.5f;
      const float sR = static_cast<float>(k % 2) - 0.5f;
      float g = inputRamp_, fb = feedback_[k], dm = damping_[k], low = low_[k];
      for (int j = 0; j < m; ++j) {
        const float v = (sR * in[1][done + j] + sL * in[0][done + j]) * g + fb * back_[k][at + j];
        low += (v - low) * dm;
        signal[k][j] = low;
        g += inStep_;
        fb += feedbackStep_[k];
        dm += dampingStep_[k];
      }
      feedback_[k] = fb;
      damping_[k] = dm;
      low_[k] = low;
      rampEnd = g;
    }
    inputRamp_ = rampEnd;
    for (int d = 0; d < kDiffusers; ++d) {
      // The pairs go round the ring 0-1, 1-2, 2-3, 3-0, twice, so each signal meets its neighbours
      // four times.
      float* const pair[2] = {signal[d % kLines], signal[(d + 1) % kLines]};
      diffusers_[d].delayAndRotate(pair, m, diffusers_[d].capacity(), 0.0f);
    }
    // The input of these frames has been read by now, so out may be the same buffers as in.
    std::copy_n(signal[0], m, out[0] + done);
    std::copy_n(signal[1], m, out[1] + done);
    // The rows of mix_ are orthogonal with unit length, so the mix keeps the energy and the loss
    // comes from the gains and lowpasses. The writes land on ring positions whose old content is
    // already in back_.
    for (int j = 0; j < m; ++j) {
      float mixed[kLines];
      for (int r = 0; r < kLines; ++r)
        mixed[r] = mix_[r][0] * signal[0][j] + mix_[r][1] * signal[1][j] +
                   mix_[r][2] * signal[2][j] + mix_[r][3] * signal[3][j];
      for (int k = 0; k < kLines; ++k) {
        PlateLine& line = lines_[k];
        line.buffer[static_cast<size_t>(line.writePosition)] = mixed[k];
        if (++line.writePosition == static_cast<int>(line.buffer.size())) line.writePosition = 0;
      }
    }
    done += m;
    chunkFrame_ = (chunkFrame_ + m) % kChunkFrames;
    if (chunkFrame_ == 0) inputGain_ += static_cast<float>(kChunkFrames) * inStep_;
  }
}

// The lowpass states keep what they hold, a remnant of the signal like the lines'; a chunk begun
// here has silent returns.
void ReverbPlate::advance(int frames) {
  const Targets targetsNow = targets();
  for (int done = 0; done < frames;) {
    if (chunkFrame_ == 0) startChunk(targetsNow, true);
    const int m = std::min(kChunkFrames - chunkFrame_, frames - done);
    for (int k = 0; k < kLines; ++k) {
      feedback_[k] = stepped(feedback_[k], feedbackStep_[k], m);
      damping_[k] = stepped(damping_[k], dampingStep_[k], m);
      PlateLine& line = lines_[k];
      line.writePosition = (line.writePosition + m) % static_cast<int>(line.buffer.size());
    }
    inputRamp_ = stepped(inputRamp_, inStep_, m);
    for (DelayLine& line : diffusers_) line.skipDelayAndRotate(m, line.capacity(), 0.0f);
    done += m;
    chunkFrame_ = (chunkFrame_ + m) % kChunkFrames;
    if (chunkFrame_ == 0) inputGain_ += static_cast<float>(kChunkFrames) * inStep_;
  }
}
