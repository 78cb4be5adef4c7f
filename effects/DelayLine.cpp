// DelayLine and MultiDelay.
#include "effects/DelayLine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "effects/FxMath.h"

// Keeps past samples in rings so that effects can read them back some samples later. In DelayLine,
// samples enter at write_ and come out through a gliding read head or at a whole-sample distance
// behind write_, scaled by a decay gain that ramps across each call. MultiDelay keeps one ring per
// channel with shared write and read positions, which stay level only while both move by the same
// frame counts. The skip methods repeat the position and gain arithmetic without touching samples,
// so a change to an operation has to be made in its skip too.
void DelayLine::prepare(int capacity) {
  capacity_ = std::max(capacity, 0);
  buffer_.assign(static_cast<size_t>(capacity_ + kGuard), 0.0f);
  write_ = 0;
}

void DelayLine::clear() { std::fill(buffer_.begin(), buffer_.end(), 0.0f); }

void DelayLine::write(const float* in, int n) {
  const int length = capacity_;
  while (n > 0 && length > 0) {
    const int run = std::min(length - write_, n);
    std::memcpy(&buffer_[static_cast<size_t>(write_)], in,
                sizeof(float) * static_cast<size_t>(run));
    // The first four samples are repeated past the end so that readCubic can fetch b[i + 3]
    // without wrapping. With length 100, write_ at 2 and a run of 10, two samples also go to 102
    // and 103.
    if (write_ < kGuard) {
      const int mirrored = std::min(kGuard - write_, run);
      std::memcpy(&buffer_[static_cast<size_t>(length + write_)], in,
                  sizeof(float) * static_cast<size_t>(mirrored));
    }
    write_ += run;
    if (write_ >= length) write_ = 0;
    in += run;
    n -= run;
  }
}

void DelayLine::readCubic(float* out, int n, float delay, ReadHead* head, float rate) {
  const int length = capacity_;
  const float lengthF = static_cast<float>(length);
  // Written as a negation so that a NaN delay gives silence too. The head and the gain stay
  // untouched on this path.
  if (!(delay < lengthF - static_cast<float>(n))) {
    std::fill_n(out, n, 0.0f);
    return;
  }
  ReadHead& h = head != nullptr ? *head : head_;
  float ds = 0.0f;
  float p = placeHead(h, n, delay, &ds);
  const float gainTarget = decayGain(delay * rate);
  const float gainStep = (gainTarget - gain_) / static_cast<float>(n);
  float gain = gain_;
  const float speed = h.speed;
  const float* b = buffer_.data();
  for (int j = 0; j < n; ++j) {
    if (p >= lengthF) p -= lengthF;
    const int i = static_cast<int>(p);
    const float f = p - static_cast<float>(i);
    const float y0 = b[i], y1 = b[i + 1], y2 = b[i + 2], y3 = b[i + 3];
    // The cubic passes through y1 at f = 0 and y2 at f = 1, so the value read lies one sample past
    // p.
    out[j] = ((((1.5f * y1 - 0.5f * y0 - 1.5f * y2 + 0.5f * y3) * f + y0 - 2.5f * y1 + 2.0f * y2 -
                0.5f * y3) *
                   f +
               0.5f * (y2 - y0)) *
                  f +
              y1) *
             gain;
    gain += gainStep;
    p += speed;
  }
  h.position = p >= lengthF ? p - lengthF : p;
  // The head counts the write position on by itself, so it keeps its distance only if the line is
  // written n samples for every n read.
  h.writePosition = (h.writePosition + n) % length;
  // Speed changes only between calls. Asked for 1000 while 900 behind, the target is 0.9; with n =
  // 100, ds is -0.1 / 150, so speed drops from 1 to about 0.933 and the distance grows.
  h.speed += static_cast<float>(n) * ds;
  gain_ = gain;
}

void DelayLine::skipAllpass(int n, int delay, float rate) {
  const int length = capacity_;
  if (length == 0 || delay < 0 || delay > length || n < 1) return;
  // At a rate of 0 the gain stays at 1, where it starts.
  if (rate != 0.0f || gain_ != 1.0f) {
    const float gainStep =
        (decayGain(static_cast<float>(delay) * rate) - gain_) / static_cast<float>(n);
    // allpass keeps its accumulated gain, not the exact target, so the ramp is stepped through
    // here as well.
    gain_ = stepped(gain_, gainStep, n);
  }
  write_ = movedOn(write_, n, length);
}

void DelayLine::skipDelayAndRotate(int n, int delay, float rate) {
  const int length = capacity_;
  if (length == 0 || delay < 0 || delay > length) return;
  // delayAndRotate ends on the exact target, even for n below 1, so no ramp needs replaying.
  gain_ = rate == 0.0f ? 1.0f : decayGain(static_cast<float>(delay) * rate);
  if (n >= 1) write_ = movedOn(write_, n, length);
}

void DelayLine::allpass(float* x, int n, int delay, float coefficient, float rate) {
  const int length = capacity_;
  if (length == 0 || delay < 0 || delay > length) return;
  const float gainStep =
      (decayGain(static_cast<float>(delay) * rate) - gain_) / static_cast<float>(n);
  float gain = gain_;
  int r = readIndex(delay);
  int w = write_;
  float* b = buffer_.data();
  for (int done = 0; done < n;) {
    // A run stops where r or w meets the end of the ring, so the inner loop needs no wrap test.
    // Each step reads before it writes, which allows a delay shorter than n, or one equal to the
    // capacity, where both indices share a slot.
    const int run = std::min({n - done, length - r, length - w});
    for (int j = 0; j < run; ++j) {
      const float y = gain * b[r + j];
      // With coefficient 0.5 and gain 1, an impulse of 1 comes out as -0.5 at once and 0.75 after
      // the delay.
      const float v = y * coefficient + x[done + j];
      x[done + j] = y - v * coefficient;
      b[w + j] = v;
      gain += gainStep;
    }
    done += run;
    r += run;
    w += run;
    if (r >= length) r = 0;
    if (w >= length) w = 0;
  }
  write_ = w;
  gain_ = gain;
}

void DelayLine::delayAndRotate(float* const pair[2], int n, int delay, float rate) {
  constexpr float kHalfRoot2 = 0.70710677f;
  const int length = capacity_;
  if (length == 0 || delay < 0 || delay > length) return;
  const float gainTarget = decayGain(static_cast<float>(delay) * rate);
  if (n < 1) {
    gain_ = gainTarget;
    return;
  }
  const float gainStep = (gainTarget - gain_) / static_cast<float>(n);
  float gain = gain_;
  float* left = pair[0];
  float* right = pair[1];
  int r = readIndex(delay);
  int w = write_;
  float* b = buffer_.data();
  for (int done = 0; done < n;) {
    const int run = std::min({n - done, length - r, length - w});
    for (int j = 0; j < run; ++j) {
      const int i = done + j;
      const float y = gain * b[r + j];
      // The old right[i] must enter the line before it is overwritten, and right is computed
      // before left because both need the old left[i].
      b[w + j] = right[i];
      right[i] = (left[i] - y) * kHalfRoot2;
      left[i] = (y + left[i]) * kHalfRoot2;
      gain += gainStep;
    }
    done += run;
    r += run;
    w += run;
    if (r >= length) r = 0;
    if (w >= length) w = 0;
  }
  write_ = w;
  gain_ = gainTarget;
}

void MultiDelay::init(int length, int channels, int block) {
  assert(channels >= 1 && channels <= kMaxChannels && block > 0);
  // At least 1, so the remainders by length_ never divide by zero.
  length_ = std::max(length, 1);
  channels_ = channels;
  step_ = 1.0f / static_cast<float>(block);
  for (int c = 0; c < kMaxChannels; ++c)
    buffers_[c].assign(c < channels ? static_cast<size_t>(length_) : 0, 0.0f);
  clear();
}

void MultiDelay::clear() {
  for (std::vector<float>& buffer : buffers_) std::fill(buffer.begin(), buffer.end(), 0.0f);
  write_ = 0;
  read_ = 0;
}

void MultiDelay::write(const float* const in[], int n) {
  for (int done = 0; done < n;) {
    const int run = std::min(n - done, length_ - write_);
    for (int c = 0; c < channels_; ++c)
      std::memcpy(&buffers_[c][static_cast<size_t>(write_)], in[c] + done,
                  sizeof(float) * static_cast<size_t>(run));
    done += run;
    write_ = (write_ + run) % length_;
  }
}

void MultiDelay::aimAt(int delay) {
  if (current_ < 0) {
    current_ = delay;
  } else if (delay != current_ && next_ < 0) {
    // A different delay asked for during a crossfade is not queued; it takes effect only if a
    // later call still asks for it.
    next_ = delay;
    phase_ = 0.0f;
  }
}

void MultiDelay::read(float* const out[], int n, int delay) {
  assert(delay >= 0 && delay <= length_);
  aimAt(delay);
  int done = 0;
  if (next_ >= 0) {
    // Frames left in the fade. With a block of 4, a read of 2 uses weights 0 and 0.25 and leaves
    // phase_ at 0.5.
    const int m = std::min(static_cast<int>((1.0f - phase_) / step_), n);
    for (int c = 0; c < channels_; ++c) {
      const float* b = buffers_[c].data();
      for (int i = 0; i < m; ++i) {
        const float weight = phase_ + static_cast<float>(i) * step_;
        // A negative remainder stays negative in C++, hence the added length_ and second
        // remainder.
        const int from = ((read_ - current_ + i) % length_ + length_) % length_;
        const int to = ((read_ - next_ + i) % length_ + length_) % length_;
        out[c][i] = (1.0f - weight) * b[from] + weight * b[to];
      }
    }
    phase_ += static_cast<float>(m) * step_;
    // Testing one step ahead ends the fade even when rounding leaves the truncated m a frame
    // short.
    if (phase_ + step_ >= 1.0f) {
      current_ = next_;
      next_ = -1;
    }
    read_ = (read_ + m) % length_;
    done = m;
  }
  while (done < n) {
    int from = read_ - current_;
    if (from < 0) from += length_;
    const int run = std::min(n - done, length_ - from);
    for (int c = 0; c < channels_; ++c)
      std::memcpy(out[c] + done, &buffers_[c][static_cast<size_t>(from)],
                  sizeof(float) * static_cast<size_t>(run));
    done += run;
    read_ = (read_ + run) % length_;
  }
}

void MultiDelay::skip(int n, int delay) {
  assert(delay >= 0 && delay <= length_);
  write_ = movedOn(write_, n, length_);
  aimAt(delay);
  int done = 0;
  if (next_ >= 0) {
    // Must match read's arithmetic, truncation included, so that the fade ends on the same frame.
    const int m = std::min(static_cast<int>((1.0f - phase_) / step_), n);
    phase_ += static_cast<float>(m) * step_;
    if (phase_ + step_ >= 1.0f) {
      current_ = next_;
      next_ = -1;
    }
    read_ = movedOn(read_, m, length_);
    done = m;
  }
  read_ = movedOn(read_, n - done, length_);
}
