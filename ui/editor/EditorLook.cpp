// Theme colours and the curve drawing the wave and envelope editors share. UI thread.
#include "ui/editor/EditorLook.h"

#include "ui/editor/EditorDrawing.h"
#include "ui/toolkit/ColorHelpers.h"

using namespace iplug::igraphics;

namespace {
// Fallback for optional theme colours; its zero alpha also lets drawCurve skip the fill pass.
constexpr IColor kTransparent(0, 0, 0, 0);
}

CurveLook curveLook(const StyleOwner& style, const std::string& s, bool mouseOver,
                    bool plainBackground, bool withGrid) {
  CurveLook look;
  look.line = style.getColor(s + "_line");
  look.bg = plainBackground ? style.getColor(s + "_bg") : style.getColorOr(s + "_bg", kTransparent);
  look.fill = style.getColorOr(s + "_fill", kTransparent);
  // Falls back to the fill colour just read, so a theme without a fade gets an even fill.
  look.fade = style.getColorOr(s + "_fade", look.fill);
  look.grid = withGrid ? style.getColorOr(s + "_grid", kTransparent) : kTransparent;
  // Must be read before the line is dimmed below: without a "_mark" colour, the marks take the
  // line colour at full strength even while the mouse is elsewhere.
  look.mark = style.getColorOr(s + "_mark", look.line);
  look.hover = style.getColorOr(s + "_hover", kTransparent);
  look.drag = style.getColorOr(s + "_drag", kTransparent);
  if (!mouseOver) look.line = scaleAlpha(look.line, style.getValue(s + "_off_alpha", kCurveOffAlpha));
  return look;
}

void drawCurve(IGraphics& g, const CurveLook& look, const std::vector<EditorPoint>& curve,
               float xLeft, float xRight, float fillY, float midY, float bottomY,
               float strokeWidth, bool mouseOver) {
  if (curve.empty()) return;
  // One visible colour is enough to need the gradient; the fill is skipped only when both are
  // fully transparent.
  if (look.fill.A > 0 || look.fade.A > 0) {
    buildPolyline(g, curve);
    g.PathLineTo(xRight, fillY);
    g.PathLineTo(xLeft, fillY);
    g.PathClose();
    g.PathFill(IPattern::CreateLinearGradient(xLeft, midY, xLeft, bottomY,
                                              {IColorStop(look.fill, 0.0f), IColorStop(look.fade, 1.0f)}));
  }
  // The path is built again because the fill's version includes the edges down to fillY, which
  // must not be stroked.
  buildPolyline(g, curve);
  // This dimming comes on top of the one in curveLook: with the default 0.7, the stroke ends at
  // 0.7 x 0.5 = 0.35 of the theme's line alpha.
  g.PathStroke(scaleAlpha(look.line, mouseOver ? 1.0f : kCurveStrokeAlphaOff), strokeWidth,
               IStrokeOptions(ELineJoin::Round));
}

void drawCurvatureHandle(IGraphics& g, const CurveLook& look, const IColor& ring, EditorPoint at,
                         bool hovered) {
  if (hovered) g.DrawCircle(ring, at.x, at.y, kCurveRingRadius, nullptr, kCurveRingThickness);
  g.FillCircle(look.line, at.x, at.y, kCurveDotRadius);
}

void drawPointHandle(IGraphics& g, const CurveLook& look, const IColor& ring, EditorPoint at,
                     bool hovered) {
  if (hovered) g.DrawCircle(ring, at.x, at.y, kCurveRingRadius, nullptr, kCurveRingThickness);
  const float a = kCurvePointSquare / 2, b = kCurvePointInside / 2;
  // The 6-pixel square goes first and the 4-pixel one over it, leaving a 1-pixel border. With a
  // transparent background colour, the handle appears as a solid square.
  g.FillRect(look.line, IRECT(at.x - a, at.y - a, at.x + a, at.y + a));
  g.FillRect(look.bg, IRECT(at.x - b, at.y - b, at.x + b, at.y + b));
}
