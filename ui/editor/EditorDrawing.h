// Small bridges from the editor widgets' plain geometry to the framework's drawing calls.
// UI thread, inside a control's Draw.
#pragma once

#include "framework/igraphics/IGraphics.h"
#include "framework/igraphics/IGraphicsStructs.h"
#include "ui/editor/EditorGeometry.h"

inline iplug::igraphics::IRECT toIRECT(const EditorRect& r) {
  return iplug::igraphics::IRECT(r.L, r.T, r.R, r.B);
}
inline EditorRect toEditorRect(const iplug::igraphics::IRECT& r) { return {r.L, r.T, r.R, r.B}; }

// Builds path as the graphics context's current path (after clearing it).
void buildPath(iplug::igraphics::IGraphics& g, const EditorPath& path);
// Builds a polyline through points (a move, then lines), after clearing the path.
void buildPolyline(iplug::igraphics::IGraphics& g, const std::vector<EditorPoint>& points);
