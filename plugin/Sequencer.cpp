// Step sequencer: the audio-thread tick, the UI-thread edits and the sequencer block.
//
// Sections: construction; random source; audio thread (tick, note events, positions);
// UI thread (edits, stepAtTick); sequencer block.
#include "plugin/Sequencer.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/Bytes.h"

namespace {

constexpr int kTicksPerStep = Sequencer::kTicksPerStep;
// A movement of the effective position beyond half a step in one tick is a jump: nothing plays.
constexpr int64_t kJumpTicks = kTicksPerStep / 2;
constexpr uint32_t kRandomSeed = 12345;
constexpr float kUnitScale = 2.3283e-10f;  // 2^-32, rounded so that u stays below 1
constexpr double kJitterSeconds = 0.2;     // time constant of the timing offset's random walk

// Sequencer block: per track a count byte and a length byte, per step three 2-byte fields, then the
// five Param values.
constexpr int kTrackHeaderBytes = 2;
constexpr int kStepBytes = 6;
constexpr int kParamBytes = 4;
static_assert(kStepBytes == 3 * 2, "a step is its position, length and velocity, 2 bytes each");
static_assert(8 * kTrackHeaderBytes + Sequencer::kParamCount * kParamBytes == 36,
              "an empty block of eight tracks is 36 bytes");

// a mod m in 0..m - 1 for any sign of a (m > 0).
int64_t wrap(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// Truncation toward zero into 0..limit, for values that may be huge, negative or NaN.
int32_t truncTicks(double value, int32_t limit) {
  if (!(value > 0.0)) return 0;
  if (value >= static_cast<double>(limit)) return limit;
  return static_cast<int32_t>(value);
}

uint16_t toU16(int v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); }
uint8_t toVelocity(int v) { return static_cast<uint8_t>(std::clamp(v, 1, 127)); }

}  // namespace

constinit SharedLcg Sequencer::randomState_{kRandomSeed};

// ---- construction ----------------------------------------------------------------------------

Sequencer::Sequencer(int trackCount, int patternLength, int reservedSteps)
    : patternLength_(std::clamp(patternLength, 1, 63)),    // ticks of 63 steps fit 16-bit positions
      reservedSteps_(std::clamp(reservedSteps, 0, 127)) {  // the block stores counts in a byte
  assert(trackCount >= 1 && trackCount <= 64);
  assert(patternLength == patternLength_ && reservedSteps == reservedSteps_);
  trackCount = std::clamp(trackCount, 1, 64);

  params_[kBpm].init(Param::kLinear, 1.0f, 400.0f, 1.0f, "%.0f", "BPM", 120.0f, 0, nullptr, 0);
  params_[kHostSync].init(Param::kStepped, 0.0f, 1.0f, 1.0f, "off|on", "Host Sync", 0.0f, 0,
                          nullptr, 0);
  params_[kSwing].init(Param::kLinear, -50.0f, 50.0f, 1.0f, "%.0f%%", "Swing", 0.0f, 0, nullptr, 0);
  params_[kSwing].setSnapPoints(0.0f);
  params_[kLooseTime].init(Param::kLinear, 0.0f, 100.0f, 1.0f, "%.0f%%", "Loose Time", 0.0f, 0,
                           nullptr, 0);
  params_[kLooseVelo].init(Param::kLinear, 0.0f, 100.0f, 1.0f, "%.0f%%", "Loose Velo", 0.0f, 0,
                           nullptr, 0);

  tracks_.resize(static_cast<size_t>(trackCount));
  for (SeqTrack& track : tracks_) {
    track.length = patternLength_;
    track.steps.reserve(static_cast<size_t>(reservedSteps_));
  }
  playStates_.resize(static_cast<size_t>(trackCount));
}

float Sequencer::swingAmount() const {
  return std::fmin(std::fmax(params_[kSwing].effectiveValue() / 100.0f, -0.5f), 0.5f);
}

// ---- random source ---------------------------------------------------------------------------

uint32_t Sequencer::randomState() { return randomState_.load(); }

void Sequencer::setRandomState(uint32_t state) { randomState_.store(state); }

float Sequencer::nextRandom() { return static_cast<float>(randomState_.next()) * kUnitScale; }

void Sequencer::nextRandomPair(uint32_t& first, uint32_t& second) {
  randomState_.nextPair(first, second);
}

// ---- audio thread ----------------------------------------------------------------------------

int Sequencer::humanizeVelocity(int velocity) {  // audio thread
  const float u = nextRandom();
  const float loose = params_[kLooseVelo].effectiveValue();
  const int offset = static_cast<int>(std::trunc((u - 0.5f) * loose));
  return std::clamp(velocity + offset, 1, 127);
}

void Sequencer::updateTimingJitter(float& jitter, double dt) {  // audio thread
  const double span = dt > 0.0 ? dt : 0.0;
  const double a = span / (span + kJitterSeconds);
  const float b = static_cast<float>(1.0 - a);
  const float amplitude = params_[kLooseTime].effectiveValue() * kJitterStepsAtFull / 100.0f;
  const float u = nextRandom();
  jitter = std::sqrt(1.0f - b * b) * amplitude * (2.0f * u - 1.0f) + b * jitter;
}

int Sequencer::tick(double dt) {  // audio thread
  const float stepsPerSecond = params_[kBpm].effectiveValue() * 4.0f / 60.0f;
  const double advance = static_cast<double>(stepsPerSecond) * dt;
  if (!(dt > 0.0) || !(advance >= 0.0) || !std::isfinite(advance)) return -1;

  hostRelativePosition_ += advance;
  double looping = loopingPosition_ + advance;
  if (looping > kLoopSteps) looping = std::fmod(looping, kLoopSteps);
  loopingPosition_ = looping;

  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return 0;  // the editor is busy: this piece plays nothing

  // Swing stretches the first step of every pair to 1 + swing steps and shrinks the second.
  const float swing = swingAmount();
  const float x = static_cast<float>(hostRelativePosition_.load());
  const float m = std::fmod(x, 2.0f);
  const float s = m < 1.0f + swing ? m / (1.0f + swing) : (m - 2.0f) / (1.0f - swing) + 2.0f;

  const int32_t patternTicks = patternLength_ * kTicksPerStep;
  // Far beyond any pattern, but small enough that the sums below stay in 32 bits.
  constexpr int32_t kTickLimit = 1 << 28;
  const int32_t previous = tickCounter_;
  const int32_t swung = truncTicks(static_cast<double>((x - m + s) * 1024.0f), kTickLimit);
  int32_t counter = std::max(previous, swung);
  const int32_t delta = counter - previous;
  if (counter >= patternTicks) {
    const int32_t wraps = counter / patternTicks;
    counter -= wraps * patternTicks;
    hostRelativePosition_ -= static_cast<double>(wraps) * patternLength_;
  }
  tickCounter_ = counter;

  int due = -1;
  for (int t = 0; t < trackCount(); ++t) {
    const SeqTrack& track = tracks_[static_cast<size_t>(t)];
    SeqPlayState& p = playStates_[static_cast<size_t>(t)];
    const int32_t length = std::max<int32_t>(1, track.length);
    const int64_t trackTicks = static_cast<int64_t>(length) * kTicksPerStep;
    const int n = static_cast<int>(track.steps.size());

    const int64_t oldEffective = static_cast<int64_t>(p.tick) + p.jitterTicks;
    if (patternLength_ % length != 0) {
      p.tick = static_cast<int32_t>(wrap(static_cast<int64_t>(p.tick) + delta, trackTicks));
    } else {
      p.tick = static_cast<int32_t>(counter % trackTicks);
    }
    float jitter = p.jitter;
    updateTimingJitter(jitter, dt);
    p.jitter = jitter;
    // The effective position never moves backwards.
    p.jitterTicks =
        static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(p.jitterTicks) - delta,
                                               static_cast<int64_t>(std::trunc(jitter * 1024.0f))));

    const int64_t moved =
        wrap(static_cast<int64_t>(p.tick) + p.jitterTicks - oldEffective, trackTicks);
    if (n == 0) {
      // The track was emptied while a note sounded: end it rather than leave it hanging.
      if (p.state == SeqPlayState::kSounding) {
        p.state = SeqPlayState::kNoteOffDue;
        due = t;
      }
      continue;
    }
    if (moved > kJumpTicks) continue;

    int index = p.stepIndex;
    if (index < 0 || index >= n) index = 0;

    if (p.state == SeqPlayState::kSounding) {
      const SeqStep& step = track.steps[static_cast<size_t>(index)];
      const int64_t toEnd =
          wrap(static_cast<int64_t>(step.position) + step.length - oldEffective, trackTicks);
      // After a jump the end may lie behind: the note has then played longer than its length.
      const bool endedAnyway =
          toEnd >= moved && wrap(oldEffective + moved - step.position, trackTicks) > step.length;
      if (toEnd < moved || endedAnyway) {
        p.state = SeqPlayState::kNoteOffDue;
        due = t;
        index = (index + 1) % n;
      } else {
        p.stepIndex = index;
        continue;
      }
    }

    // The first step at or after the old effective position.
    if (oldEffective <= track.steps[static_cast<size_t>(n - 1)].position) {
      while (track.steps[static_cast<size_t>(index)].position < oldEffective) ++index;
      while (index >= 1 && track.steps[static_cast<size_t>(index - 1)].position >= oldEffective)
        --index;
    } else {
      index = 0;
    }
    // Steps beyond a shortened track's end are kept but never play.
    if (track.steps[static_cast<size_t>(index)].position >= trackTicks) {
      if (index == 0) {
        p.stepIndex = index;
        continue;
      }
      index = 0;
      if (track.steps[0].position >= trackTicks) {
        p.stepIndex = index;
        continue;
      }
    }
    const SeqStep& next = track.steps[static_cast<size_t>(index)];
    p.stepIndex = index;
    if (wrap(static_cast<int64_t>(next.position) - oldEffective, trackTicks) < moved) {
      p.state = SeqPlayState::kNoteOnDue;  // replaces a note-off marked above
      p.velocity = next.velocity;
      due = t;
    }
  }
  return due;
}

int Sequencer::takeNoteEvent(int track) {  // audio thread
  if (!validTrack(track)) return -1;
  SeqPlayState& p = playStates_[static_cast<size_t>(track)];
  switch (p.state) {
    case SeqPlayState::kNoteOnDue:
      p.state = SeqPlayState::kSounding;
      return humanizeVelocity(p.velocity);
    case SeqPlayState::kNoteOffDue:
      p.state = SeqPlayState::kIdle;
      return 0;
    default:
      return -1;
  }
}

int Sequencer::releaseAll() {  // audio thread
  int last = -1;
  for (int t = 0; t < trackCount(); ++t) {
    SeqPlayState& p = playStates_[static_cast<size_t>(t)];
    if (p.state == SeqPlayState::kSounding) {
      p.state = SeqPlayState::kNoteOffDue;
      last = t;
    }
  }
  return last;
}

void Sequencer::resetPlayState() {  // audio thread
  for (SeqPlayState& p : playStates_) {
    p.stepIndex = -1;
    p.tick = 0;
    p.jitterTicks = 0;
    p.jitter = 0.0f;
    p.state = SeqPlayState::kIdle;
    p.velocity = 0;
  }
  hostRelativePosition_ = 0.0;
  loopingPosition_ = 0.0;
  tickCounter_ = 0;
}

void Sequencer::setPosition(double steps) {  // audio thread
  if (!std::isfinite(steps)) steps = 0.0;
  // Host positions may be negative (pre-roll): wrap into 0..pattern length like any other.
  const double pattern = patternLength_;
  double position = std::fmod(steps, pattern);
  if (position < 0.0) position += pattern;
  if (position >= pattern) position = 0.0;  // a tiny negative value rounded up to the length
  hostRelativePosition_ = position;
  loopingPosition_ = position;
  const int32_t patternTicks = patternLength_ * kTicksPerStep;
  tickCounter_ = std::min(truncTicks(position * kTicksPerStep, patternTicks), patternTicks - 1);

  double ticks = std::trunc(steps * kTicksPerStep);
  if (!std::isfinite(ticks)) ticks = std::trunc(position * kTicksPerStep);
  for (int t = 0; t < trackCount(); ++t) {
    const double trackTicks =
        static_cast<double>(std::max<int32_t>(1, tracks_[static_cast<size_t>(t)].length)) *
        kTicksPerStep;
    double r = std::fmod(ticks, trackTicks);  // exact for whole numbers
    if (r < 0.0) r += trackTicks;
    playStates_[static_cast<size_t>(t)].tick = static_cast<int32_t>(r);
  }
}

// ---- UI thread -------------------------------------------------------------------------------

void Sequencer::addStep(int track, int position, int length, int velocity) {  // UI thread
  if (!validTrack(track)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SeqStep>& steps = tracks_[static_cast<size_t>(track)].steps;
  if (static_cast<int>(steps.size()) < reservedSteps_) {
    const SeqStep step{toU16(position), toU16(length), toVelocity(velocity),
                       static_cast<uint8_t>(track)};
    const auto at = std::find_if(steps.begin(), steps.end(),
                                 [&](const SeqStep& s) { return s.position >= step.position; });
    steps.insert(at, step);  // within the reserved capacity: the list stays where it is
  }
  editCounter_ += 1;
}

void Sequencer::clearTrack(int track) {  // UI thread
  if (track != kAllTracks && !validTrack(track)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (int t = 0; t < trackCount(); ++t) {
    if (track != kAllTracks && t != track) continue;
    tracks_[static_cast<size_t>(t)].steps.clear();
    tracks_[static_cast<size_t>(t)].length = patternLength_;
    playStates_[static_cast<size_t>(t)].stepIndex = 0;
  }
  editCounter_ += 1;
}

void Sequencer::deleteStep(int track, int stepIndex) {  // UI thread
  if (!validTrack(track)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SeqStep>& steps = tracks_[static_cast<size_t>(track)].steps;
  if (stepIndex < 0 || stepIndex >= static_cast<int>(steps.size())) return;
  steps.erase(steps.begin() + stepIndex);
  editCounter_ += 1;
}

void Sequencer::countEdit() {  // UI thread
  std::lock_guard<std::mutex> lock(mutex_);
  editCounter_ += 1;
}

float Sequencer::stepAtTick(int track, int tick) const {  // UI thread
  if (!validTrack(track)) return -1.0f;
  const std::vector<SeqStep>& steps = tracks_[static_cast<size_t>(track)].steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    const int position = steps[i].position;
    const int length = steps[i].length;
    if (position < tick && tick < position + length)
      return static_cast<float>(i) +
             static_cast<float>(tick - position) / static_cast<float>(length + 1);
  }
  return -1.0f;
}

// Steps read from a block may come in any order; the tick and the editor rely on position order.
// An insertion sort keeps equal positions in their stored order and allocates nothing.
void Sequencer::sortSteps(SeqTrack& track) {
  std::vector<SeqStep>& steps = track.steps;
  for (size_t i = 1; i < steps.size(); ++i) {
    const SeqStep step = steps[i];
    size_t j = i;
    for (; j > 0 && steps[j - 1].position > step.position; --j) steps[j] = steps[j - 1];
    steps[j] = step;
  }
}

// ---- sequencer block -------------------------------------------------------------------------

int Sequencer::writeState(uint8_t* buffer, int size) const {  // UI thread
  int position = 0;
  for (const SeqTrack& track : tracks_) {
    writeInt(buffer, position, size, static_cast<int32_t>(track.steps.size()), 1);
    writeInt(buffer, position, size, track.length, 1);
    for (const SeqStep& step : track.steps) {
      writeInt(buffer, position, size, step.position, 2);
      writeInt(buffer, position, size, step.length, 2);
      writeInt(buffer, position, size, step.velocity, 2);
    }
  }
  for (const Param& param : params_) param.writeValue(buffer, position, size);
  return position;
}

int Sequencer::readState(const uint8_t* buffer, int size, int version) {  // UI thread
  std::lock_guard<std::mutex> lock(mutex_);
  int position = 0;
  for (int t = 0; t < trackCount(); ++t) {
    SeqTrack& track = tracks_[static_cast<size_t>(t)];
    const int count = std::max(0, readInt(buffer, position, size, 1, 1));
    const int length = readInt(buffer, position, size, 1, 1);
    // Lengths the writer never produces (0, negative, beyond the pattern) play the whole pattern.
    track.length = length >= 1 && length <= patternLength_ ? length : patternLength_;

    // Every stored step is consumed so that the fields after it stay aligned, but only those
    // that fit the reserved capacity and lie wholly inside the buffer are kept.
    track.steps.clear();
    for (int k = 0; k < count; ++k) {
      SeqStep step;
      step.position = static_cast<uint16_t>(readInt(buffer, position, size, 2, 0));
      step.length = static_cast<uint16_t>(readInt(buffer, position, size, 2, 0));
      step.velocity = toVelocity(readInt(buffer, position, size, 2, 0));
      step.track = static_cast<uint8_t>(t);
      if (position <= size && static_cast<int>(track.steps.size()) < reservedSteps_)
        track.steps.push_back(step);  // within the reserved capacity: never reallocates
    }
    sortSteps(track);
  }
  for (Param& param : params_) param.readValue(buffer, position, size, version);
  editCounter_ += 1;
  return position;
}
