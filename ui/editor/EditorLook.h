// What the wave and envelope editors share in drawing: their theme colours and the filled,
// stroked curve with its handles. UI thread, inside a control's Draw.
#pragma once

#include <string>
#include <vector>

#include "framework/igraphics/IColor.h"
#include "framework/igraphics/IGraphics.h"
#include "ui/editor/EditorGeometry.h"
#include "ui/toolkit/StyleOwner.h"

constexpr float kCurveRingRadius = 6.0f;     // around the hovered or held handle
constexpr float kCurveRingThickness = 1.5f;
constexpr float kCurveDotRadius = 3.0f;      // curvature handles and voice dots
constexpr float kCurvePointSquare = 6.0f;    // point handles: a square with a smaller inside
constexpr float kCurvePointInside = 4.0f;
constexpr float kCurveOffAlpha = 0.7f;       // "_off_alpha" when the theme has none
constexpr float kCurveStrokeAlphaOff = 0.5f;  // the stroke while the mouse is elsewhere

struct CurveLook {
  iplug::igraphics::IColor line, bg, fill, fade, grid, mark, hover, drag;
};
// The style's "_line", "_bg", "_fill", "_fade", "_grid", "_mark", "_hover", "_drag" colours;
// the line dimmed by "_off_alpha" while the mouse is not over the editor. plainBackground: "_bg"
// falls back to grey (the wave editor), else to transparent (the envelope editor); withGrid:
// "_grid" is read (the wave editor only).
CurveLook curveLook(const StyleOwner& style, const std::string& styleName, bool mouseOver,
                    bool plainBackground, bool withGrid);

// The fill pass (the polyline closed at fillY from xRight back to xLeft, a vertical gradient from
// fill at midY to fade at bottomY), then the stroke pass (round joins).
void drawCurve(iplug::igraphics::IGraphics& g, const CurveLook& look,
               const std::vector<EditorPoint>& curve, float xLeft, float xRight, float fillY,
               float midY, float bottomY, float strokeWidth, bool mouseOver);
void drawCurvatureHandle(iplug::igraphics::IGraphics& g, const CurveLook& look,
                         const iplug::igraphics::IColor& ring, EditorPoint at, bool hovered);
void drawPointHandle(iplug::igraphics::IGraphics& g, const CurveLook& look,
                     const iplug::igraphics::IColor& ring, EditorPoint at, bool hovered);
