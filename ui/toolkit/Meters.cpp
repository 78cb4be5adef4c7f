// Fade boxes, level meters and the tool-size overlay.
#include "ui/toolkit/Meters.h"

#include <algorithm>
#include <cmath>

#include "core/Clock.h"
#include "framework/igraphics/IGraphics.h"
#include "ui/toolkit/StyleOwner.h"

using iplug::igraphics::IColor;
using iplug::igraphics::IColorStop;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IPattern;
using iplug::igraphics::IRECT;

namespace {

const IColor kTransparent(0, 0, 0, 0);

// Halves go up: 2.5 gives 3 and -2.5 gives -2.
float roundPixel(float v) { return std::floor(v + 0.5f); }

}  // namespace

FadeBox::FadeBox(const IRECT& bounds, std::string styleName, int edges)
    : Widget(bounds), edges_(edges) {
  styleName_ = std::move(styleName);
}

void FadeBox::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  const float fade = style->getValue(styleName_ + "_fade", 0.f);
  const float fadeSize = style->getValue(styleName_ + "_fade_size", 0.1f);
  const float border = style->getValue(styleName_ + "_border", 0.f);
  // Lines are stroked around their centre, so insetting by half the border keeps them inside the
  // bounds: a border of 4 at L = 0 is centred on 2 and covers 0 to 4.
  const float hb = border / 2.f;
  const IColor bg = style->getColorOr(styleName_ + "_bg", kTransparent);
  if (bg.A > 0) g.FillRect(bg, mRECT);
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  struct Edge {
    int bit;
    float gx1, gy1, gx2, gy2;  // gradient from, to
    float lx1, ly1, lx2, ly2;  // edge line
  };
  const Edge edges[] = {
      {kLeft, L + hb, T, L + fadeSize, T, L + hb, T, L + hb, B},
      {kRight, R - hb, T, R - fadeSize, T, R - hb, T, R - hb, B},
      {kTop, L, T + hb, L, T + fadeSize, L, T + hb, R, T + hb},
      {kBottom, L, B - hb, L, B - fadeSize, L, B - hb, R, B - hb},
  };
  // The sign of fade picks the colour and its size the alpha: 80 is white at alpha 80, -80 is
  // black at alpha 80.
  const int channel = fade > 0.f ? 255 : 0;
  const IColor from(static_cast<int>(std::fabs(fade)), channel, channel, channel);
  // Same colour as the start with zero alpha, so only the opacity changes along the gradient.
  const IColor to(0, channel, channel, channel);
  for (const Edge& e : edges) {
    if ((edges_ & e.bit) == 0) continue;
    if (fade != 0.f && fadeSize > 0.f) {
      g.PathRect(mRECT);
      g.PathFill(IPattern::CreateLinearGradient(e.gx1, e.gy1, e.gx2, e.gy2,
                                                {IColorStop(from, 0.f), IColorStop(to, 1.f)}));
    }
    if (border > 0.f) {
      g.DrawLine(style->getColorOr(styleName_ + "_border", kTransparent), e.lx1, e.ly1, e.lx2,
                 e.ly2, nullptr, border);
    }
  }
}

LevelMeterUI::LevelMeterUI(const IRECT& bounds, const Relaxed<float>* levels, int count,
                           std::string styleName)
    : Widget(bounds), levels_(levels), count_(std::clamp(count, 1, 2)) {
  styleName_ = std::move(styleName);
}

float meterFollow(float shown, float input, float dt) {
  // Rises are taken at once, falls are eased: shown 0.8, input 0.2 and dt 0.05 give 0.77. Less
  // than about 0.001 above the input it jumps to it, which ends the fall. dt must stay within 0 to
  // 1 or the fall would overshoot.
  return input + 0.001f <= shown ? shown + (input - shown) * dt : input;
}

void LevelMeterUI::onDisplayTick() {
  if (IsHidden() || levels_ == nullptr) return;
  bool moving = false;
  for (int i = 0; i < count_; ++i) {
    // A bar needs drawing when its level differs from the one last seen, or when the last Draw
    // still moved it. Once a fall has settled, both tests fail and redraws stop.
    moving = moving || levels_[i].load() != seen_[i] || shown_[i] != shownBefore_[i];
  }
  if (moving) SetDirty(false);
}

void LevelMeterUI::Draw(IGraphics& g) {
  const double now = secondsSinceStart();
  // The cap makes the first draw after a long pause drop straight to the input rather than below
  // it.
  const float dt = static_cast<float>(std::min(1.0, now - lastDrawSeconds_));
  lastDrawSeconds_ = now;
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr || levels_ == nullptr) return;
  const IColor bg = style->getColor(styleName_ + "_bg");
  const IColor on = style->getColor(styleName_ + "_on");
  const float w = mRECT.W(), h = mRECT.H();
  // A negative orientation follows the shape, 0 forces horizontal and a positive one vertical.
  const bool vertical = orientation_ < 0 ? h > w : orientation_ != 0;
  const float length = vertical ? h : w;
  const float cross = vertical ? w : h;
  // Two bars across 21 pixels with a gap of 1 are 10 pixels each.
  const float thickness = (cross - static_cast<float>(count_ - 1) * barGap_) / static_cast<float>(count_);
  const float s = std::floor(0.8f * length);  // a level of 1.0 reaches 80 % of the length

  // Along-the-bar position p and cross offset c to a point.
  auto point = [&](float p, float c, float& x, float& y) {
    if (vertical) {
      x = mRECT.L + c;
      y = mRECT.B - p;
    } else {
      x = mRECT.L + p;
      y = mRECT.T + c;
    }
  };

  // Has to precede the update below, since onDisplayTick compares the two to see whether the bars
  // are still moving.
  for (int i = 0; i < count_; ++i) shownBefore_[i] = shown_[i];
  for (int i = 0; i < count_; ++i) {
    const float c = shown_[i];
    const float n = levels_[i].load();
    // The square root gives low levels more room: 0.25 reaches half of s. The maximum with 0 keeps
    // negative levels out of the root.
    const float hi = std::sqrt(std::max(std::max(c, n), 0.f));
    // The small offset keeps the gradient from having zero length when the shown and the new level
    // are equal.
    const float lo = std::sqrt(std::max(std::min(c, n), 0.f)) - 0.003f;
    shown_[i] = meterFollow(c, n, dt);

    const float crossStart = static_cast<float>(i) * (thickness + barGap_);
    float ax, ay, bx, by;
    point(lo * s, crossStart, ax, ay);
    point(hi * s, crossStart, bx, by);
    // Full colour up to the lower of the two levels, fading to the background at the higher one,
    // so a falling bar has a soft end.
    const IPattern gradient = IPattern::CreateLinearGradient(
        ax, ay, bx, by, {IColorStop(on, 0.f), IColorStop(bg, 1.f)});
    // The bar is split at the 1.0 mark. Both parts use the one gradient, so a level above 1.0 runs
    // on into the second.
    const float segments[2][2] = {{0.f, s}, {s + segmentGap_, length + segmentGap_}};
    for (const auto& segment : segments) {
      float x1, y1, x2, y2;
      point(segment[0], crossStart, x1, y1);
      point(segment[1], crossStart + thickness, x2, y2);
      // On a vertical meter y shrinks as p grows, so the corners are sorted before they make a
      // rectangle.
      const IRECT r(roundPixel(std::min(x1, x2)), roundPixel(std::min(y1, y2)),
                    roundPixel(std::max(x1, x2)), roundPixel(std::max(y1, y2)));
      g.PathRect(r);
      g.PathFill(gradient);
    }
  }
  for (int i = 0; i < count_; ++i) seen_[i] = levels_[i].load();
}

// Stays hidden until setCircle is given a positive radius.
ToolSizeOverlay::ToolSizeOverlay(const IRECT& bounds) : Widget(bounds) { Hide(true); }

void ToolSizeOverlay::setCircle(float x, float y, float radius) {
  x_ = x;
  y_ = y;
  radius_ = radius;
  Hide(radius <= 0.f);
  SetDirty(false);
}

void ToolSizeOverlay::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  // A wider dark ring goes underneath so the coloured one stands out on any background: at radius
  // 20 they are 6 and 4 pixels wide, leaving 1 dark pixel on each side.
  g.DrawCircle(IColor(100, 0, 0, 0), x_, y_, radius_, nullptr, radius_ * 0.15f + 3.f);
  g.DrawCircle(style->getColor("toolBrush_on"), x_, y_, radius_, nullptr, radius_ * 0.1f + 2.f);
}
