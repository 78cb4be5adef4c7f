// Plain geometry for the editor widgets' behaviour: points, rectangles and recorded paths, so that
// hit tests, drag arithmetic and the shapes a widget draws are computed and tested without a
// surface. Coordinates are unscaled editor pixels, y down.
#pragma once

#include <vector>

struct EditorPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// Left, top, right, bottom. Contains is half-open like the framework's: the left and top edges
// are inside, the right and bottom edges are not.
struct EditorRect {
  float L = 0.0f;
  float T = 0.0f;
  float R = 0.0f;
  float B = 0.0f;

  float W() const { return R - L; }
  float H() const { return B - T; }
  bool empty() const { return !(R > L && B > T); }
  bool contains(float x, float y) const { return x >= L && x < R && y >= T && y < B; }
  bool operator==(const EditorRect&) const = default;
};

// One element of a path as the framework's path calls build it.
struct PathOp {
  enum Kind { kMove, kLine, kCubic, kClose };
  Kind kind = kMove;
  EditorPoint c1;  // kCubic: first control point
  EditorPoint c2;  // kCubic: second control point
  EditorPoint to;  // kMove, kLine, kCubic: end point
};
using EditorPath = std::vector<PathOp>;

inline void pathMove(EditorPath& p, float x, float y) { p.push_back({PathOp::kMove, {}, {}, {x, y}}); }
inline void pathLine(EditorPath& p, float x, float y) { p.push_back({PathOp::kLine, {}, {}, {x, y}}); }
inline void pathCubic(EditorPath& p, EditorPoint c1, EditorPoint c2, EditorPoint to) {
  p.push_back({PathOp::kCubic, c1, c2, to});
}
inline void pathClose(EditorPath& p) { p.push_back({PathOp::kClose, {}, {}, {}}); }
