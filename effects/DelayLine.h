// Delay primitives of the time-based effects: DelayLine (a mono ring with a steered cubic read,
// an allpass step and a delay-and-rotate step), MultiDelay (a block delay with crossfaded changes)
// and BufferUse (whether an effect's buffers need clearing).
//
// Sizing (prepare) happens on the UI thread; everything else is for the audio thread and allocates
// nothing. Delays are in samples, decay rates per sample.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "effects/FxMath.h"

// Position p (0 <= p < length) moved on by n >= 0 in a ring of length, without a division when n
// is below the length (a resting effect moves many positions by a chunk at a time).
inline int movedOn(int p, int n, int length) {
  p += n;
  if (p < length) return p;
  return n < length ? p - length : p % length;
}

// A fractional read position that glides to the delay asked of it.
struct ReadHead {
  float position = -1.0f;  // -1: not yet placed
  float speed = 1.0f;      // samples per sample, 0.5..2
  int writePosition = -1;  // the line's write position as this head tracks it; -1: not yet placed
  void unplace() { *this = ReadHead{}; }
};

class DelayLine {
 public:
  // Capacity below which a delay can be asked (L), plus 4 guard samples for the cubic read.
  static constexpr int kGuard = 4;

  void prepare(int capacity);  // UI thread: capacity + 4 zeroed samples
  void clear();                // zeroes the samples; heads, positions and gain stay
  int capacity() const { return capacity_; }
  int writePosition() const { return write_; }
  ReadHead& head() { return head_; }

  void write(const float* in, int n);
  // Reads n samples through head (the line's own when null), gliding towards delay and scaled by
  // the decay gain for the delay at rate. A delay at or above capacity - n gives zeros.
  void readCubic(float* out, int n, float delay, ReadHead* head, float rate);
  // Schroeder allpass over x in place.
  void allpass(float* x, int n, int delay, float coefficient, float rate);
  // Delays pair[1] through the line, then rotates the pair by 45 degrees, in place.
  void delayAndRotate(float* const pair[2], int n, int delay, float rate);

  // n frames of silence passing a resting effect: each moves the positions, the head's glide and
  // the decay gain exactly as the operation of the same name would, and reads and writes no
  // sample (what the line holds stays as it is).
  void skipWrite(int n) {
    if (capacity_ > 0) write_ = movedOn(write_, n, capacity_);
  }
  void skipRead(int n, float delay, ReadHead* head, float rate);
  void skipAllpass(int n, int delay, float rate);
  void skipDelayAndRotate(int n, int delay, float rate);

 private:
  int readIndex(int delay) const {
    return delay > write_ ? write_ - delay + capacity_ : write_ - delay;
  }
  void advance(int n) { write_ = (write_ + n) % capacity_; }
  // readCubic's head: placed when new; returns its position and sets the speed step of the call.
  float placeHead(ReadHead& h, int n, float delay, float* speedStep) const;

  ReadHead head_;
  std::vector<float> buffer_;  // capacity_ + kGuard; the guard mirrors samples 0..3
  int write_ = 0;
  float gain_ = 1.0f;  // per-pass decay gain in use
  int capacity_ = 0;
};

inline float DelayLine::placeHead(ReadHead& h, int n, float delay, float* speedStep) const {
  const float lengthF = static_cast<float>(capacity_);
  if (h.position < 0.0f) {
    if (h.writePosition < 0) h.writePosition = write_;
    const float w = static_cast<float>(h.writePosition);
    const float placed = std::min(lengthF - 32.0f, delay);
    h.position = w - placed;
    if (placed > w + 1.0f) h.position += lengthF;
    // A delay of exactly w + 1 would leave the head at -1, before the buffer.
    if (h.position < 0.0f) h.position += lengthF;
  }
  const float headWrite = static_cast<float>(h.writePosition);
  const float p = h.position;
  const float current = p > headWrite ? headWrite - p + lengthF : headWrite - p;
  const float speedTarget = std::clamp(1.0f - (delay - current) * 0.001f, 0.5f, 2.0f);
  *speedStep =
      std::clamp((speedTarget - h.speed) / (1.5f * static_cast<float>(n)), -0.001f, 0.001f);
  return p;
}

inline void DelayLine::skipRead(int n, float delay, ReadHead* head, float rate) {
  const int length = capacity_;
  const float lengthF = static_cast<float>(length);
  if (!(delay < lengthF - static_cast<float>(n))) return;
  ReadHead& h = head != nullptr ? *head : head_;
  float ds = 0.0f;
  float p = placeHead(h, n, delay, &ds);
  // At a rate of 0 the gain stays at 1, where it starts.
  const float gainStep = rate != 0.0f || gain_ != 1.0f
                             ? (decayGain(delay * rate) - gain_) / static_cast<float>(n)
                             : 0.0f;
  // The position's steps one by one: a product would round differently. Where the n steps (each
  // below 4 samples) cannot reach the end of the buffer, the wrap test never fires.
  const float speed = h.speed;
  if (p < lengthF && std::fabs(speed) < 4.0f && p + 4.0f * static_cast<float>(n) < lengthF) {
    p = stepped(p, speed, n);
  } else {
    for (int j = 0; j < n; ++j) {
      if (p >= lengthF) p -= lengthF;
      p += speed;
    }
  }
  h.position = p >= lengthF ? p - lengthF : p;
  h.writePosition = movedOn(h.writePosition, n, length);
  h.speed += static_cast<float>(n) * ds;
  gain_ = stepped(gain_, gainStep, n);
}

// The capacities of a set of lines end to end, in seconds: the longest any sound can stay in them.
template <size_t N>
float delaySeconds(const DelayLine (&lines)[N], float sampleRate) {
  double samples = 0.0;
  for (const DelayLine& line : lines) samples += line.capacity() + DelayLine::kGuard;
  return static_cast<float>(samples / sampleRate);
}

// A multi-channel block delay; a change of delay crossfades over one block.
class MultiDelay {
 public:
  static constexpr int kMaxChannels = 2;

  void init(int length, int channels, int block);  // UI thread: sizes, then clears
  void clear();  // zeroes the samples, positions to 0; the current and next delays stay
  int length() const { return length_; }
  void write(const float* const in[], int n);
  void read(float* const out[], int n, int delay);
  // A write and a read of n frames of silence: the positions and the crossfade move on as theirs
  // would; no sample is touched.
  void skip(int n, int delay);
  // No crossfade is under way or due at this delay: then skip is the same in any cuts.
  bool steadyAt(int delay) const { return next_ < 0 && current_ == delay; }

 private:
  // The first delay is taken at once; a new one starts a crossfade unless one is under way.
  void aimAt(int delay);

  float phase_ = 0.0f;  // crossfade, 0..1
  float step_ = 0.0f;   // 1 / block length
  std::vector<float> buffers_[kMaxChannels];
  int length_ = 0;
  int channels_ = 0;
  int write_ = 0;
  int read_ = 0;
  int current_ = -1;  // delays in samples; -1: none
  int next_ = -1;
};

// Whether an effect's buffers have held audio since they were last cleared, so that a reset of a
// clean effect costs nothing. process marks it (audio thread); prepare and reset clear it. A slot
// may reset its effect while the slot is silent and the audio thread leaves the effect alone (the
// UI side, after a fade-out): the reset at the next fade-in then returns at once.
class BufferUse {
 public:
  void markUsed() {
    if (!used_.load(std::memory_order_relaxed)) used_.store(true, std::memory_order_relaxed);
  }
  bool used() const { return used_.load(std::memory_order_acquire); }
  void markCleared() { used_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> used_{false};
};
