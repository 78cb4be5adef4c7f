// Sequencer: the internal step sequencer (eight tracks of steps, 1024 ticks per step), its play
// state on the audio thread, its edits on the UI thread and its block inside the state chunk.
//
// Threads:
// - Steps and track lengths are written only by the UI thread (edits, states, the dice; the set-up
//   thread at an instance's first reset, while nothing renders), always under mutex(). The audio
//   thread reads them only inside tick(), which merely tries the mutex. The UI thread reads them
//   without the lock (it is the only writer).
// - Play states, positions and the tick counter are written by the audio thread (tick, setPosition,
//   resetPlayState, takeNoteEvent, releaseAll) and read by the editor; clearTrack also writes a
//   play state's step index. Every such field is a relaxed atomic.
// - Each step list's capacity is reserved at construction and never exceeded, so no edit moves a
//   list in memory.
// - The humanisation random state is process-wide and shared with the MIDI export: a relaxed atomic
//   advanced by compare-exchange, so instances and threads never race on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/Lcg.h"
#include "core/Param.h"
#include "core/Relaxed.h"

struct SeqStep {
  uint16_t position = 0;  // ticks from the track's start
  uint16_t length = 0;    // ticks
  uint8_t velocity = 0;   // 1..127
  uint8_t track = 0;      // the owning track's index
};
static_assert(sizeof(SeqStep) == 6);

struct SeqTrack {
  Relaxed<int32_t> length = 16;  // in steps, 1..pattern length; loops after length x 1024 ticks
  std::vector<SeqStep> steps;    // sorted by position; capacity reserved at construction
};

struct SeqPlayState {
  enum State : int32_t { kIdle = 0, kSounding = 1, kNoteOnDue = 2, kNoteOffDue = 3 };
  Relaxed<int32_t> stepIndex = -1;   // -1 for none
  Relaxed<int32_t> tick = 0;         // the track's position in ticks, 0..length x 1024 - 1
  Relaxed<int32_t> jitterTicks = 0;  // timing offset currently applied, in ticks
  Relaxed<float> jitter = 0.0f;      // timing offset, in steps
  Relaxed<int32_t> state = kIdle;
  // Velocity of the step whose note-on is due, taken while tick() holds the lock, so that
  // takeNoteEvent never reads a step list that a state read may be replacing.
  Relaxed<int32_t> velocity = 0;
};

class Sequencer {
 public:
  enum ParamIndex : int { kBpm = 0, kHostSync, kSwing, kLooseTime, kLooseVelo, kParamCount };
  static constexpr int kTicksPerStep = 1024;
  static constexpr int kAllTracks = -411;      // clearTrack argument: every track
  static constexpr double kLoopSteps = 768.0;  // looping position wraps after 48 bars of 16 steps

  Sequencer(int trackCount = 8, int patternLength = 16, int reservedSteps = 32);
  Sequencer(const Sequencer&) = delete;
  Sequencer& operator=(const Sequencer&) = delete;

  // ---- audio thread: no allocation, no blocking ----
  // Advances by dt seconds and marks due note-ons and note-offs. Returns the highest track index
  // with an event due; -1 when none or dt is not positive; 0 (having only advanced the positions)
  // when another thread holds the mutex.
  int tick(double dt);
  // A due note-on's humanised velocity (and the track is then sounding), 0 for a due note-off
  // (and the track is then idle), -1 when nothing is due or the track does not exist.
  int takeNoteEvent(int track);
  // Every sounding track gets a note-off due; returns the highest such track or -1.
  int releaseAll();
  void resetPlayState();
  // Jumps to x steps (a host song position; may be negative or far beyond the pattern).
  void setPosition(double steps);
  int humanizeVelocity(int velocity);
  // One step of the "Loose Time" random walk (time constant 0.2 s) over dt seconds.
  void updateTimingJitter(float& jitter, double dt);

  // ---- UI thread (editor, randomiser, state reader) ----
  void addStep(int track, int position, int length, int velocity);
  void clearTrack(int track);  // kAllTracks for all
  void deleteStep(int track, int stepIndex);
  // Counts one edit made in place through track() (the grid's moves, resizes, velocity and length
  // drags), so that the preset's modified mark sees it. Takes the mutex.
  void countEdit();
  // index + progress of the step strictly covering tick, or -1.
  float stepAtTick(int track, int tick) const;
  // The sequencer block; returns the bytes it needs (more than size when the buffer is short).
  int writeState(uint8_t* buffer, int size) const;
  // Reads a sequencer block under the mutex; returns the bytes consumed. Malformed or short input
  // leaves a valid pattern (counts within capacity, lengths within 1..pattern length).
  int readState(const uint8_t* buffer, int size, int version);
  // The pattern's note events as encoded MIDI track events (delta times, note on / note off),
  // with the current swing and humanisation; advances the shared random state.
  std::vector<uint8_t> buildMidiEvents();

  // ---- shared data ----
  Param& param(int index) { return params_[index]; }
  const Param& param(int index) const { return params_[index]; }
  int trackCount() const { return static_cast<int>(tracks_.size()); }
  int patternLength() const { return patternLength_; }
  int reservedSteps() const { return reservedSteps_; }
  const SeqTrack& track(int index) const { return tracks_[static_cast<size_t>(index)]; }
  // For the grid's in-place moves, resizes, velocity and track-length changes: hold mutex(),
  // change existing steps' fields and the length (1..patternLength()), never the number of steps.
  SeqTrack& track(int index) { return tracks_[static_cast<size_t>(index)]; }
  const SeqPlayState& playState(int index) const { return playStates_[static_cast<size_t>(index)]; }
  std::mutex& mutex() { return mutex_; }
  int32_t editCounter() const { return editCounter_; }
  double hostRelativePosition() const { return hostRelativePosition_; }  // steps
  double loopingPosition() const { return loopingPosition_; }            // steps
  int32_t tickCounter() const { return tickCounter_; }                   // ticks

  // The process-wide humanisation generator (Lcg), 12345 at load.
  static uint32_t randomState();
  static void setRandomState(uint32_t state);  // for reproducible tests and tools

 private:
  // "Loose Time" at 100 % lets the timing offset wander within about this many steps.
  static constexpr float kJitterStepsAtFull = 0.2f;

  bool validTrack(int track) const { return track >= 0 && track < trackCount(); }
  float swingAmount() const;  // -0.5..0.5
  static float nextRandom();  // u in 0..1, one value of the shared generator
  // Two successive values of the shared generator in one atomic update; the second is kept.
  static void nextRandomPair(uint32_t& first, uint32_t& second);
  void sortSteps(SeqTrack& track);

  Param params_[kParamCount];
  // Raised by every step edit and state read, always under the mutex, so no count is lost.
  Relaxed<int32_t> editCounter_ = 0;
  std::mutex mutex_;
  Relaxed<double> hostRelativePosition_ = 0.0;
  Relaxed<double> loopingPosition_ = 0.0;
  Relaxed<int32_t> tickCounter_ = 0;
  std::vector<SeqTrack> tracks_;
  int32_t patternLength_;
  std::vector<SeqPlayState> playStates_;
  int32_t reservedSteps_;

  static SharedLcg randomState_;
};
