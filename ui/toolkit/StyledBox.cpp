// The themed box: drop shadow, rounded background, border, top shine and bottom shade.
#include <algorithm>

#include "framework/igraphics/IGraphics.h"
#include "framework/igraphics/NanoVG.h"
#include "ui/toolkit/StyleOwner.h"

using iplug::igraphics::IColor;
using iplug::igraphics::IColorStop;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IPattern;
using iplug::igraphics::IRECT;

namespace {

// Paints the themed box in layers, each switched by its own theme key: shadow, fill, border, then
// a light line at the top and a dark one at the bottom. Later layers cover earlier ones, so their
// order matters. A missing key counts as zero or full transparency, and its layer is skipped.
constexpr float kMinSide = 0.01f;  // pixels; narrower boxes draw nothing

}  // namespace

void StyleOwner::drawStyledRect(IGraphics& g, std::string style, const IRECT& rect,
                                float cornerFallback, float shadowOffset, float shadowBlur) const {
  const float L = rect.L, T = rect.T, R = rect.R, B = rect.B;
  if (R - L < kMinSide || B - T < kMinSide) return;

  const auto bgFound = colors_.find(style + "_bg");
  const IColor bg = bgFound != colors_.end() ? bgFound->second : IColor(0, 0, 0, 0);
  // Clamping turns a negative corner, such as StyledRect's default fallback of -1, into square
  // corners.
  const float corner = std::max(0.f, getValue(style + "_corner", cornerFallback));
  const float shadow = getValue(style + "_shadow", 0.f);
  const float border = getValue(style + "_border", 0.f);
  const int shine = static_cast<int>(getValue(style + "_shine", 0.f) * 255.f);
  const int shade = static_cast<int>(getValue(style + "_shade", 0.f) * 255.f);

  if (shadow > 0.f) {
    const float blur = shadowBlur == -1.f ? 2.f * shadowOffset : shadowBlur;
    auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
    const NVGpaint paint = nvgBoxGradient(vg, L, T + shadowOffset, R - L, B - T, corner, blur,
                                          nvgRGBAf(0.f, 0.f, 0.f, shadow), nvgRGBAf(0.f, 0.f, 0.f, 0.f));
    nvgBeginPath(vg);
    // The feather straddles the shadow's edge, so the filled area grows by half the blur on each
    // side: blur 8 moves the left edge out by 4 and adds 8 to the width.
    nvgRect(vg, L - blur / 2.f, T + shadowOffset - blur / 2.f, R - L + blur, B - T + blur);
    nvgFillPaint(vg, paint);
    nvgGlobalCompositeOperation(vg, NVG_SOURCE_OVER);
    nvgFill(vg);
    nvgBeginPath(vg);
  }
  if (bg.A > 0) g.FillRoundRect(bg, rect, corner);
  if (border > 0.f) {
    // A stroke is centred on its path, so a border of 2 moves the path in by 1 to stay inside
    // rect.
    g.DrawRoundRect(getColor(style + "_border"), rect.GetPadded(-border / 2.f), corner, nullptr,
                    border);
  }
  // At least 2, so the gradient from T + 1 to T + fade never has zero length; a corner of 6 gives
  // 7.
  const float fade = std::max(2.f, corner + 1.f);  // pixels over which shine and shade fade out
  if (shine > 0) {
    const IPattern gradient = IPattern::CreateLinearGradient(
        0.f, T + 1.f, 0.f, T + fade,
        {IColorStop(IColor(shine, 255, 255, 255), 0.f), IColorStop(IColor(0, 255, 255, 255), 1.f)});
    g.PathClear();
    // The whole outline is stroked, but the gradient is transparent below T + fade, which leaves
    // just the top edge and its corners visible.
    g.PathRoundRect(rect.GetPadded(-0.5f), corner, corner, corner, corner);
    g.PathStroke(gradient, 1.f);
  }
  if (shade > 0) {
    const IPattern gradient = IPattern::CreateLinearGradient(
        0.f, B - 1.f, 0.f, B - fade,
        {IColorStop(IColor(shade, 0, 0, 0), 0.f), IColorStop(IColor(0, 0, 0, 0), 1.f)});
    g.PathClear();
    g.PathRoundRect(rect.GetPadded(-0.5f), corner, corner, corner, corner);
    g.PathStroke(gradient, 1.f);
  }
}
