// The Blob: a drum sound's editable time-frequency shape, its derived values and its record.
//
// A blob is a warped 41 x 49 grid given by two families of increasing curves: 7 time curves (the
// warped time, 0..96, of each of the 41 time-grid points at band-grid indices 0, 8, ... 48) and
// 6 band curves (the band position, 0..80, of each of the 49 band-grid points at time-grid
// indices 0, 8, ... 40). Where grid points crowd, the sound is loud.
//
// Threads: the UI thread edits, reads and writes blobs; the audio thread reads only copies handed
// over through the tracks' rings, which are filled with Blob::assign.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/blob/CurveMath.h"

constexpr int kTimeCurveCount = 7;
constexpr int kTimePointCount = 41;   // time-grid points per time curve
constexpr int kBandCurveCount = 6;
constexpr int kBandPointCount = 49;   // band-grid points per band curve
constexpr float kTimeAxisEnd = 96.0f;  // warped units
constexpr float kBandAxisEnd = 80.0f;  // bands

// Blob record: a version byte, then points 1.. of every time curve and then every band curve as
// little-endian unsigned 16-bit steps of kBlobStepUnits from the previous point (point 0 is 0).
constexpr int kBlobRecordVersion = 1;
constexpr int kBlobRecordSize = 1 + 2 * ((kTimePointCount - 1) * kTimeCurveCount +
                                         (kBandPointCount - 1) * kBandCurveCount);
static_assert(kBlobRecordSize == 1137);
constexpr float kBlobStepUnits = 0.0009765774f;  // the float nearest 64 / 65535
constexpr float kBlobStepsPerUnit = 1023.984375f;  // 65535 / 64

// The axis a mirror turns over.
enum class MirrorAxis : int { kTime = 0, kFrequency = 1 };

struct Blob {
  CurveFamily timeCurves;            // 7 x 41 warped time positions
  CurveFamily bandCurves;            // 6 x 49 band positions
  float densityMeasure = 1e30f;      // loudness normaliser (the voice divides by its root)
  float endPosition = -1.0f;         // warped time where the densely spaced part ends; -1: never
                                     // updated, 0: no dense part
  int32_t endCount = -1;             // time-grid points up to that end
  float decayTimes[kTimeCurveCount] = {};  // tail time constants, seconds; 0 for no tail
  std::string name;
  int32_t present = 1;
  int32_t changeCount = 0;  // raised by every update and copy: how others notice a change
  int32_t editCount = 0;    // tool strokes since loading; not 0 marks the sound as edited

  // Even curves: time points k * 2.4, band points k * 80 / 48.
  Blob();

  // Copies the curves and derived values; withName also copies name, present and editCount.
  // Raises changeCount either way. Allocates nothing between blobs of the record's shape, so ring
  // entries can be refilled without touching the heap.
  void assign(const Blob& source, bool withName);
  void gridSize(int& timePoints, int& bandPoints) const;
  // Regularises the curves (keeping first and last points) and recomputes the derived values;
  // returns the summed movement of the points.
  float update();
  float computeDensityMeasure() const;
  // Even curves again, as constructed, then update.
  void resetGrid();

  // ---- Edits (model/blob/BlobEdit.cpp); UI thread. Positions, deltas and radii are normalised 0..1,
  // x across frequency and y along time. Each ends with update.
  // The fractional grid indices out = (band index 0..48, time index 0..40) of the grid point that
  // lies at target = (band position 0..80, warped time 0..96), by a fixed-point search.
  void warpPoints(float out[2], const float target[2], int iterationLimit) const;
  // Moves the points near the pointer along with it (one tool stroke step; editCount + 1).
  void drag(const float position[2], const float delta[2], const float radius[2]);
  // Pulls the points near the pointer toward it (strength > 0) or pushes them away (< 0).
  void attract(const float position[2], const float radius[2], float strength);
  // kFrequency inverts the frequency range; kTime reverses the audible part of the timeline.
  void mirror(MirrorAxis axis);
  // Exchanges curve k with curve count - 1 - k.
  static void reverseCurves(CurveFamily& family);
  // Reflects points 0..m' - 1 of every curve, m' = min(pointCount, points per curve), about the
  // middle of their span; fewer than 3 points stay.
  static void reflectPoints(CurveFamily& family, int pointCount);

  // Writes the record at *position (or at 0 when position is null; the position advances) and
  // returns the bytes it covers, kBlobRecordSize; with a null buffer it only measures.
  int write(uint8_t* buffer, int size, int* position) const;
  std::vector<uint8_t> toBytes() const;
  // Reads a record at *position (or 0) and returns the bytes consumed, advancing the position by
  // as much: 0 for a version other than 0 or 1 (or a negative position), 1 when the record does
  // not fit (also for an empty or null buffer); in both cases the blob is left as it was. A whole
  // record is sanitised before it is taken, so its curves stay on their axes (see Blob.cpp), and
  // the blob is updated.
  int read(const uint8_t* buffer, int size, int* position);
};

// The two sound slots of a track, A then B.
struct BlobMix {
  Blob a;
  Blob b;

  Blob& slot(int index) { return index == 0 ? a : b; }
  const Blob& slot(int index) const { return index == 0 ? a : b; }

  // Copies both blobs with their names, presence and edit counts (engine/blob/BlobRing.cpp).
  static void assign(BlobMix& destination, const BlobMix& source);
};
