// WaveShape: an editable breakpoint curve on 0..1 x 0..1 (the LFO shapes and the tracks' velocity
// curves), with shapeCurve, the bend between two points that envelope segments share.
//
// Threads: the UI thread edits (the wave editors, the engine block reader); the audio thread calls
// eval. There is no lock: every point field and the count are relaxed atomics written whole, and
// the point list never changes size after construction, so eval always reads valid memory and
// returns a value between the points' y values even while an edit is half done.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Relaxed.h"

// The bend of a segment at fraction u (0..1) with curvature c (-1..1): 0 is straight, |c| up to
// 0.5 a quadratic bend, beyond it steeper. Maps 0 to 0 and 1 to 1, increasing in u.
float shapeCurve(float u, float c);

struct Param;
// An envelope's shape for display, x from 0 to 4 (one unit per stage; sustain is stage 2), from
// its Params' effective values (envelope: its first Param, "Initial").
float evalEnvelopeShape(float x, const Param* envelope);

struct WavePoint {
  Relaxed<float> x = 0.0f;
  Relaxed<float> y = 0.0f;
  Relaxed<float> curve = 0.0f;  // curvature of the segment that starts here
};

// What an editor logs about each edit: three values it sets itself.
struct WaveLogRecord {
  float values[3] = {0.0f, 0.0f, 0.0f};
};

// A ring of log records owned by an editor.
struct WaveEditLog {
  std::vector<WaveLogRecord> records;
  int writeIndex = 0;
  int filled = 0;  // grows to records.size()
};

struct WaveShape {
  Relaxed<int32_t> loop = 0;    // set: periodic, the closing point repeats point 0's y
  std::vector<WavePoint> points;  // maximum + 1: the entry at index count is the closing point
  Relaxed<int32_t> count = 0;   // active points, at most maximum()
  float defaultY = 0.5f;        // point 0's y when count is 0
  Relaxed<int32_t> changed = 0;  // set by every edit; the editor clears it
  WaveEditLog* editLog = nullptr;  // not owned; may be null
  WaveLogRecord logRecord;

  // UI thread. Room for maximum points; with 3 or more one random peak: (0, 0), (x, 1), (1, 0),
  // x in 0.1..0.9 drawn from the C library's rand; with 2 the line (0, 0) to (1, 0).
  explicit WaveShape(int maximum);

  int maximum() const { return static_cast<int>(points.size()) - 1; }

  // Audio thread safe (no allocation). The curve's value at x (clamped to 0..1).
  float eval(float x) const;
  // The segment position at x (segment index + fraction); the value too when value is not null.
  float evalPosition(float x, float* value) const;

  // UI thread edits. Each keeps point 0 at x 0 and neighbours 0.01 apart (the last active point
  // of a looping shape at most 0.99), rewrites the closing point, logs and sets changed.
  void setPoint(int index, float x, float y, float curve);  // 0 <= index <= count
  void insertPoint(float x, float y, float curve);  // a full shape drops its last point
  void deletePoint(int index);                      // 0 <= index < count
  void closeLoop();

  // Bytes inside the engine block: [count: u8 unless omitted] then x, y, curve (f32) per active
  // point. write returns the bytes covered (a null buffer measures). read returns the bytes
  // covered, clamps x and y to 0..1 and curve to -1..1 (NaN to the lower end), limits the count to
  // the maximum, and leaves the shape unchanged when the fields do not all fit.
  int write(uint8_t* buffer, int& position, int size, bool omitCount) const;
  int read(const uint8_t* buffer, int& position, int size, bool omitCount);

 private:
  void logEdit();
};
