// Bridges from plain geometry to the framework's path calls. UI thread.
#include "ui/editor/EditorDrawing.h"

// The context has a single current path, so whatever was left in it is cleared first. Filling or
// stroking is left to the caller.
void buildPath(iplug::igraphics::IGraphics& g, const EditorPath& path) {
  g.PathClear();
  for (const PathOp& op : path) {
    switch (op.kind) {
      case PathOp::kMove: g.PathMoveTo(op.to.x, op.to.y); break;
      case PathOp::kLine: g.PathLineTo(op.to.x, op.to.y); break;
      case PathOp::kCubic:
        g.PathCubicBezierTo(op.c1.x, op.c1.y, op.c2.x, op.c2.y, op.to.x, op.to.y);
        break;
      case PathOp::kClose: g.PathClose(); break;
    }
  }
}

void buildPolyline(iplug::igraphics::IGraphics& g, const std::vector<EditorPoint>& points) {
  g.PathClear();
  for (size_t i = 0; i < points.size(); ++i) {
    // The first point only sets the start; an empty list leaves the path empty, and a single point
    // adds no line.
    if (i == 0) g.PathMoveTo(points[i].x, points[i].y);
    else g.PathLineTo(points[i].x, points[i].y);
  }
}
