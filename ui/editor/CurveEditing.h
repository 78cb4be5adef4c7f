// The wave and envelope editors' behaviour apart from painting: where their points and curvature
// handles lie, which handle the mouse is over, what a drag or a double click changes, the curve
// as a polyline, and where a sounding voice sits on the envelope. WaveEditor and EnvEditor draw
// these on the framework's surface. UI thread; the shape and Param edits are read by the audio
// thread without locks (each field is written whole).
//
// Sections: shared | wave shape | envelope.
#pragma once

#include <vector>

#include "core/Param.h"
#include "model/WaveShape.h"
#include "ui/editor/EditorGeometry.h"

// ---- shared -------------------------------------------------------------------------------------
constexpr float kCurveInset = 6.0f;            // the curve area lies this far inside the bounds
constexpr float kCurveHandleReach = 8.0f;      // a handle is under the mouse nearer than this
constexpr float kCurveHandleHandicap = 1.0f;   // a point wins over a curvature handle this much farther
constexpr float kCurvatureStep = 0.01f;        // curvature per pixel of vertical drag
constexpr float kWaveEditorMinWidth = 5.0f;    // narrower editors draw nothing
constexpr float kEnvEditorMinWidth = 30.0f;

// The polyline of a bent segment from a to b with curvature c: 1 + int(width / 2) pieces, the
// first point excluded.
void appendShapedSegment(std::vector<EditorPoint>& out, EditorPoint a, EditorPoint b, float c);

// ---- wave shape ---------------------------------------------------------------------------------
// Handle ids: 0..999 a point, 1000 + k the curvature handle of segment k, -1 none.
constexpr int kCurvatureHandleBase = 1000;

// The curve area: a point (x, y) in curve units (0..1) is drawn at (left + x width,
// bottom + y height); height is negative (upward).
struct CurveArea {
  float left = 0.0f;
  float bottom = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  EditorPoint toPixels(float x, float y) const { return {left + x * width, bottom + y * height}; }
};
CurveArea waveCurveArea(const EditorRect& bounds);

struct WaveLayout {
  CurveArea area;
  int count = 0;      // active points
  bool loop = false;
  std::vector<EditorPoint> points;   // count + 1: the active points, then the closing point
  std::vector<EditorPoint> handles;  // count: the middle of segment k, from point k to point k + 1
  std::vector<EditorPoint> curve;    // the polyline the editor fills and strokes
};
WaveLayout layoutWave(const WaveShape& shape, const EditorRect& bounds);
// Curvature handles that can be grabbed: count - 1, plus the closing segment's when looping.
int grabbableCurvatureHandles(const WaveLayout& layout);

// The handle under (x, y), or -1.
int waveHitTest(const WaveLayout& layout, float x, float y);
// A drag of handle by (dX, dY) pixels; returns whether the shape was edited.
bool dragWaveHandle(WaveShape& shape, const WaveLayout& layout, int handle, float dX, float dY);
// A double click at (x, y) on handle (the hit test's result) of an editable editor: deletes the
// point under the mouse (except point 0 of a longer shape), or inserts one with curvature 0.
// Returns whether the shape was edited.
bool doubleClickWave(WaveShape& shape, const WaveLayout& layout, int handle, float x, float y);

// ---- envelope -----------------------------------------------------------------------------------
// Handle ids: 0 "Initial", 1 "Attack", 2 "Decay" with "Sustain", 3 "Release" points; 5, 6, 7 the
// curvature handles of the attack, decay and release segments; -1 none.
constexpr int kEnvFirstCurvatureHandle = 5;

struct EnvLayout {
  float x0 = 0.0f, x1 = 0.0f;  // left and right of the curve area
  float yb = 0.0f, yt = 0.0f;  // bottom and top
  EditorPoint points[4];
  EditorPoint handles[3];
  std::vector<EditorPoint> curve;  // polyline from P0 to P3
};
// params: the envelope's eight Params ("Initial" first).
EnvLayout layoutEnvelope(const EditorRect& bounds, const Param* params);

// (u, v): u = 3 x the horizontal fraction of the area (0..3), v the level (0..1), both clamped.
EditorPoint envPointToEnvelope(const EnvLayout& layout, float x, float y);
int envHitTest(const EnvLayout& layout, float x, float y);
// A drag of handle by (dX, dY); moves layout.points[handle] for a point handle.
void dragEnvelopeHandle(Param* params, EnvLayout& layout, int handle, float dX, float dY);
// Where a voice at envelope position p (stage + progress, 0..4) is drawn; false outside 0..4.
bool envTrailPoint(const EnvLayout& layout, const Param* params, float p, EditorPoint& out);
// The Param whose name and value a shown handle displays (3 shows "Release").
int envHandleParam(int handle);
