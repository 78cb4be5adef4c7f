// The parameter knob's drawing for its ten types: themed box, value and label rows, bars, the
// slider, the rotary knob with arcs, shadow, body, ring and pointer, and the value animation.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Clock.h"
#include "framework/igraphics/IGraphics.h"
#include "ui/toolkit/ColorHelpers.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/StyleOwner.h"
#include "ui/toolkit/ThemeText.h"

using iplug::igraphics::EAlign;
using iplug::igraphics::EVAlign;
using iplug::igraphics::IColor;
using iplug::igraphics::IColorStop;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IPattern;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

namespace {

// Paints the knob in one pass: rows, colours and spans are settled along the way, then box, value
// row, label and the slider or rotary part go on top of each other. Bars and arcs show hv, the
// heard value when there is one, while the slider handle, the pointer and the hover outline follow
// the animated shownValue_. Drawing also changes state: it advances the animation and records the
// slider width or value rectangle.
const IColor kTransparent(0, 0, 0, 0);
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTopShadowHeight = 8.f;  // pixels
constexpr float kValueBoxCorner = 2.f;

float clamp01(float x) { return std::clamp(x, 0.f, 1.f); }

// Rotary-knob theme numbers: at most 1 is a fraction of 255, larger an alpha or step 0..255.
float alphaScale(float value) { return value <= 1.f ? value * 255.f : value; }

// Clamped before the cast, so an odd setting still gives a valid alignment.
EAlign toAlign(int align) { return static_cast<EAlign>(std::clamp(align, 0, 2)); }

// A bar from start to end at least d wide, widened about its centre, not left of x0.
IRECT barRect(float start, float end, float d, float x0, float top, float bottom) {
  const float centre = (start + end) / 2.f;
  // With d = 4 and start = end = 10 the bar is 8..12; if x0 is 10 too, it is 10..14. A span
  // already wider than d keeps its ends.
  const float left = std::max(std::min(start, centre - d / 2.f), x0);
  const float right = std::max(left + d, end);
  return IRECT(left, top, right, bottom);
}

}  // namespace

void KnobWidget::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  const float w = R - L, h = B - T;
  // The size test also keeps the divisions by w and the radius sums below away from zero-sized
  // bounds.
  if (!visible_ || param_ == nullptr || style == nullptr || w < 0.1f || h < 0.1f) return;
  // A missing theme colour becomes transparent, which the alpha tests below take as "do not draw".
  auto colorOr = [&](const char* suffix) { return style->getColorOr(styleName_ + suffix, kTransparent); };
  auto color = [&](const char* suffix) { return style->getColor(styleName_ + suffix); };
  auto value = [&](const char* suffix) { return style->getValue(styleName_ + suffix, 0.f); };

  // Rows and what shows.
  float rowF;
  // A negative rowHeight_ selects the automatic height, which for most types follows the text:
  // size 12 gives a 14 px row.
  if (rowHeight_ >= 0) {
    rowF = static_cast<float>(rowHeight_);
  } else if (type_ == kValueBox || type_ == kLitButton || type_ == kFullValueBar) {
    rowF = h;
  } else if (type_ == kValueBar) {
    rowF = h / 2.f;
  } else {
    rowF = textSize_ + 2.f;
  }
  const float r = std::trunc(rowF);
  // While dragged, a rotary knob or full bar that normally hides its value shows it in place of
  // the label.
  const bool swapping = dragging_ && (type_ == kRotary || type_ == kFullValueBar) && !showValue_;
  const bool labelShown = showLabel_ && !swapping;
  bool valueShown = showValue_ || swapping;
  // A rotary knob not much taller than its text row shows the row alone: with r = 14 the dial
  // needs more than 16.8 px.
  const bool tall = type_ == kRotary && h > 1.2f * r;
  const bool hovered = mMouseIsOver;
  const bool heard = param_->heardFlag != 0;

  // Colours.
  IColor bg = colorOr("_bg");
  IColor on = trackColorKey_.empty() ? colorOr("_track_on")
                                     : style->getColorOr(trackColorKey_, kTransparent);
  // The active colour has its full strength only during a drag.
  if (!dragging_) on = scaleAlpha(on, 0.8f);
  const IColor off = colorOr("_track_off");
  const IColor mod = colorOr("_mod");
  const IColor valueBg = colorOr("_value_bg");
  const float c = value("_corner");

  // Box: background, top shadow, border, bottom shine.
  const float v = clamp01(normalized());
  const float toBg = value("_value_to_bg");
  // The sign picks white or black and the size its alpha, so 0.5 blends toward white at alpha 127
  // as the value rises to 1.
  if (toBg != 0.f) {
    const int channel = toBg > 0.f ? 255 : 0;
    bg = lerpColor(bg, IColor(static_cast<int>(std::fabs(toBg) * 255.f), channel, channel, channel), v);
  }
  if (bg.A > 0) g.FillRoundRect(bg, mRECT, c);
  if (const int a = static_cast<int>(value("_bg_shadow") * 255.f); a > 0) {
    g.PathRoundRect(mRECT, c);
    g.PathFill(IPattern::CreateLinearGradient(
        0.f, T, 0.f, T + kTopShadowHeight,
        {IColorStop(IColor(a, 0, 0, 0), 0.f), IColorStop(IColor(0, 0, 0, 0), 1.f)}));
  }
  const float bw = value("_border");
  // Inset by half the width, so the stroke stays inside the bounds.
  if (bw > 0.f) g.DrawRoundRect(colorOr("_border"), mRECT.GetPadded(-bw / 2.f), c, nullptr, bw);
  if (const int a = static_cast<int>(value("_bg_shine") * 255.f); a > 0) {
    g.PathRoundRect(mRECT, c);
    g.PathStroke(IPattern::CreateLinearGradient(0.f, B, 0.f, B - c - 2.f,
                                                {IColorStop(IColor(a, 255, 255, 255), 0.f),
                                                 IColorStop(IColor(0, 255, 255, 255), 1.f)}),
                 std::max(bw, 0.f));
  }
  // The label's default place is the bottom row; the side-by-side types replace it below.
  IRECT labelRect(L, B - r, R, B);

  // Animation toward the value.
  const double now = secondsSinceStart();
  // animationSpeed_ is in full ranges per second: at 4, a draw 0.016 s after the last may move the
  // value by 0.064. After a long pause the step is large enough to reach the target at once.
  const float step = static_cast<float>(now - animationClock_) * animationSpeed_;
  animationClock_ = now;
  // Clamping the target to within one step of the old value moves toward it without overshooting.
  shownValue_ = std::clamp(v, shownValue_ - step, shownValue_ + step);

  // Value and heard spans.
  const float hv = clamp01(param_->toNormalized(heard ? param_->heardValue.load() : param_->value.load()));
  float a0 = 0.f, a1 = shownValue_, m0 = 0.f, m1 = hv;
  const bool centred = centredArcs_ && param_->isCentredDefault();
  if (centred) {
    // Centred spans run between the value and 0.5, and the 0.01 keeps them visible at the centre:
    // 0.7 gives 0.5..0.71, 0.2 gives 0.19..0.5 and 0.5 gives 0.49..0.51.
    m0 = std::clamp(hv - 0.01f, 0.f, 0.5f);
    m1 = std::clamp(hv + 0.01f, 0.5f, 1.f);
    a0 = std::clamp(shownValue_ - 0.01f, 0.f, 0.5f);
    a1 = std::clamp(shownValue_ + 0.01f, 0.5f, 1.f);
  }

  // The value row.
  IRECT vr;
  if (type_ == kVerticalBar) {
    g.PathClipRegion(mRECT);
    const float q = std::min(0.25f * w, 2.f);
    if (valueBg.A > 0) g.FillRoundRect(valueBg, mRECT, q);
    if (showFill_) {
      const float bottom = centred ? B - h * m0 : B + 4.f;  // below the clip: square lower end
      g.FillRoundRect(scaleAlpha(on, fillAlpha_), IRECT(L, B - h * m1, R, bottom), q);
    }
    // On a vertical bar the number appears just while the mouse is over it or dragging.
    valueShown = valueShown && (hovered || dragging_);
    if (heard) g.FillCircle(mod, L + 5.f, T + 5.f, 2.f);
    // Half a row below the middle, so the row from mid - r to mid is centred on the widget.
    const float mid = (T + B + r) / 2.f;
    vr = IRECT(L + 4.f, mid - r, R - 4.f, mid);
  } else if (type_ == kSideBySide || type_ == kSideBySideFar) {
    labelRect = IRECT(L, T, L + w / 2.f, B);
    vr = IRECT(L + w / 2.f, T, R, B);
  } else {
    // The value sits one row above a shown label; on a rotary knob it uses the bottom row itself.
    const float k = labelShown && type_ != kRotary ? 1.f : 0.f;
    vr = IRECT(L + 2.f, B - k * r - r, R - 2.f, B - k * r);
  }
  // Changes the row's height about its own centre; a negative setting keeps the height from above.
  if (valueRowHeight_ >= 0.f) {
    const float mid = vr.MH();
    vr.T = mid - valueRowHeight_ / 2.f;
    vr.B = mid + valueRowHeight_ / 2.f;
  }
  vr.R -= valueRightInset_;

  if (valueShown) {
    // Skipped when the row fills the whole widget and a box background is already there.
    if ((h > vr.H() || bg.A == 0) && valueBg.A > 0) g.FillRoundRect(valueBg, vr, kValueBoxCorner);
    const bool barType = type_ == kValueBox || type_ == kValueBar || type_ == kSideBySide ||
                         type_ == kFullValueBar;
    if (barType && showFill_) {
      const float x0 = vr.L, W = vr.R - vr.L;
      // A minimum width of twice the corner radius leaves room for both rounded ends.
      const float d = std::max(2.f * c, 1.f);
      // Hovering a bar with a heard value dims the heard span and outlines the set value over it,
      // so both can be read.
      const bool outline = hovered && heard;
      g.FillRoundRect(outline ? scaleAlpha(on, 0.5f) : on,
                      barRect(x0 + W * m0, x0 + W * m1, d, x0, vr.T, vr.B), c);
      if (outline) {
        g.DrawRoundRect(on, barRect(x0 + W * a0, x0 + W * a1, d, x0, vr.T, vr.B), c, nullptr, 2.f);
      }
    }
    char text[64];
    param_->getDisplayText(text, sizeof(text));
    const IText style(textSize_, color("_value"), valueFont_.c_str(), toAlign(valueAlign_),
                      EVAlign::Middle);
    g.DrawText(style, text, vr.GetPadded(-textInset_));
  }

  if (labelShown) {
    // Lit above half, judged by the target value and not the animated one, so the light switches
    // at once.
    if (type_ == kLitButton) g.FillRoundRect(v > 0.5f ? on : valueBg, labelRect, kValueBoxCorner);
    std::string name = param_->name != nullptr ? param_->name : "";
    if (value("_uppercase") > 0.f) name = toUpper(name);
    const IText style(textSize_, color("_label"), labelFont_.c_str(), toAlign(labelAlign_),
                      EVAlign::Middle);
    g.DrawText(style, name.c_str(), labelRect.GetPadded(-textInset_));
  }

  if ((type_ == kValueBar || type_ == kSideBySide || type_ == kSideBySideFar) && heard && mod.A > 0) {
    g.FillCircle(mod, vr.L + 4.f, vr.T + 4.f, 2.f);
  }

  if (type_ == kSlider) {
    const float rt = 0.3f * h;
    // Leaves room for the handle at both ends: h = 40 gives rt = 12 and an inset of 16, so a 100
    // px wide slider has a 68 px track.
    const float inset = std::trunc(rt) + 4.f;
    const float x0 = L + inset, W = w - 2.f * inset;
    const float k = labelShown || valueShown ? 1.f : 0.f;
    const float y = T + 0.54f * (h - k * r);
    const IColor line = color("_line");
    g.DrawLine(line, x0, y, x0 + W, y, nullptr, 1.f);
    g.FillCircle(line, x0 + W * shownValue_, y, rt);
    // Drawn 1.5 px smaller over the first disc, which leaves a rim in the line colour.
    g.FillCircle(color("_fill"), x0 + W * shownValue_, y, rt - 1.5f);
    if (heard) g.FillCircle(mod, x0 + W * hv, y, 0.6f * rt);
    sliderWidth_ = W;
    return;
  }

  if (tall) {
    const IColor notch = colorOr("_notch"), body = colorOr("_fill"), edge = colorOr("_edge");
    const float shine = alphaScale(value("_shine"));
    const float shadow = alphaScale(value("_shadow"));
    const float fade = alphaScale(value("_fade"));
    float s = arcSpan_;
    // A negative arcSpan_ derives the span from the space above the row: three quarters of a turn
    // when that is over half the width, else a quarter, shrinking below a third. For w = 60, a =
    // 40 gives 0.75 and a = 16 gives 0.8 x 0.25 = 0.2.
    if (s < 0.f) {
      const float a = h - r;
      s = std::min(3.f * a / w, 1.f) * (a > w / 2.f ? 0.75f : 0.25f);
    }
    const float t = s > 0.5f ? 1.5f : 3.f;
    const float k = labelShown || valueShown ? 1.f : 0.f;
    // The largest radius that fits both ways. An arc of s turns is r0 (1 - cos(s pi)) high and 2
    // r0 sin(s pi) wide; from half a turn on it spans the full diameter, hence the min with 0.5.
    const float r0 = std::min((h - 4.f - k * r) / ((1.f - std::cos(s * kPi)) / 2.f),
                              (w - 4.f) / std::sin(std::min(s, 0.5f) * kPi)) / 2.f;
    const float cx = (L + R) / 2.f, cy = T + r0;
    // Half a stroke in from r0, so the arc's outer edge touches r0 and the top of the bounds.
    const float ra = r0 - t / 2.f;
    const float rb = r0 - t - 2.75f;
    const float s0 = -s / 2.f;  // turns, clockwise from 12 o'clock
    if (off.A > 0) g.DrawArc(off, cx, cy, ra, s0 * 360.f, (s0 + s) * 360.f, nullptr, t);
    if (showFill_ && on.A > 0) {
      g.DrawArc(on, cx, cy, ra, (s0 + s * m0) * 360.f, (s0 + s * m1) * 360.f, nullptr, t);
    }
    if (heard) {
      // Angles start at 12 o'clock and run clockwise with y pointing down, so x takes the sine and
      // y the negated cosine.
      const float theta = 2.f * kPi * (s0 + s * hv);
      g.FillCircle(mod, cx + ra * std::sin(theta), cy - ra * std::cos(theta), 0.8f * t);
    }
    // Body, rim and pointer belong to arcs of more than half a turn; flatter arcs show the track,
    // the fill and the heard dot alone.
    if (s > 0.5f) {
      if (shadow > 0.f) {
        // The shadow drops with the size of the body, but by no more than 0.6 x 15 = 9 px.
        const float sy = cy + 0.6f * std::min(rb, 15.f);
        g.PathCircle(cx, sy, 1.2f * rb);
        g.PathFill(IPattern::CreateRadialGradient(
            cx, sy, 1.2f * rb,
            {IColorStop(IColor(static_cast<int>(shadow), 0, 0, 0), 0.5f),
             IColorStop(IColor(0, 0, 0, 0), 1.f)}));
      }
      if (body.A > 0) {
        // dy is negative, so the gradient runs from the lower left, shifted by -fade / 2, to the
        // upper right, shifted by +fade / 2.
        const float dx = rb * std::cos(-kPi / 4.f), dy = rb * std::sin(-kPi / 4.f);
        g.PathCircle(cx, cy, rb);
        g.PathFill(IPattern::CreateLinearGradient(
            cx - dx, cy - dy, cx + dx, cy + dy,
            {IColorStop(shiftColor(body, static_cast<int>(-fade / 2.f)), 0.f),
             IColorStop(shiftColor(body, static_cast<int>(fade / 2.f)), 1.f)}));
      }
      if (shine > 0.f || edge.A > 0) {
        const int sigma = static_cast<int>(shine);
        // With an edge colour the rim is that colour shifted up at the top and down at the bottom;
        // without one it is white over black at alpha shine.
        const IColor top = edge.A > 0 ? shiftColor(edge, static_cast<int>(shine / 2.f))
                                      : IColor(sigma, 255, 255, 255);
        const IColor bottom = edge.A > 0 ? shiftColor(edge, static_cast<int>(-shine / 2.f))
                                         : IColor(sigma, 0, 0, 0);
        g.PathCircle(cx, cy, rb - 0.49f);
        g.PathStroke(IPattern::CreateLinearGradient(cx, cy - rb, cx, cy + rb,
                                                    {IColorStop(top, 0.f), IColorStop(bottom, 1.f)}),
                     0.7f);
      }
      const float ri = 0.95f * rb - 1.f;
      // For a span of 0.75 and a value of 0.5, s0 = -0.375 and the angle is 0, straight up. The
      // line covers the outer half of the radius ri.
      const float phi = 2.f * kPi * (s0 + s * shownValue_);
      g.DrawLine(notch, cx + ri / 2.f * std::sin(phi), cy - ri / 2.f * std::cos(phi),
                 cx + ri * std::sin(phi), cy - ri * std::cos(phi), nullptr, 1.2f);
    }
  }
  valueRect_ = vr;
}
