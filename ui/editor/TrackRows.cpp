// Track rows and wave buttons: colours, activity, shown values, tail cut and outline. UI thread.
#include "ui/editor/TrackRows.h"

#include <algorithm>
#include <cmath>

#include "ui/toolkit/ColorHelpers.h"

using iplug::igraphics::IColor;

namespace {

// Computes the look of track rows and wave buttons as plain values, leaving the painting to the
// caller. Colours come from theme keys made of a style name plus a suffix. For the curve,
// addWaveActivity collects bumps between drawings, then advanceWaveActivity merges them into the
// thumbnail and fades them. Its shown values go to waveCurveEnd and, with the end found there, to
// waveOutline, so both must get the same list.
constexpr IColor kTransparent(0, 0, 0, 0);
constexpr const char* kStateNames[3] = {"off", "neutral", "on"};

}  // namespace

// ---- track row ----------------------------------------------------------------------------------

TrackRowLook trackRowLook(const StyleOwner& style, const std::string& styleName,
                          const std::string& colourKey, int state, bool muted) {
  const IColor base = style.getColorOr(colourKey, kTransparent);
  TrackRowLook look;
  look.text = style.getColor(styleName + "text");
  // The range test protects the kStateNames index. No separator is added before "overlay_", so
  // style "row" in state 2 looks up "rowoverlay_on".
  const IColor overlay =
      state >= 0 && state <= 2
          ? style.getColorOr(styleName + "overlay_" + kStateNames[state], kTransparent)
          : kTransparent;
  look.fill = blendOver(base, overlay);
  // Muting dims the number only: the row keeps its colour.
  if (muted)
    look.text = scaleAlpha(look.text, style.getValue("track_mute_alpha", kTrackMuteAlphaFallback));
  return look;
}

// With size 10, right edge 200 and top 50, the box runs from 190 to 200 across and from 50 to 64
// down.
EditorRect trackNumberRect(const EditorRect& b, float size) {
  return {b.R - size, b.T, b.R, b.T + kTrackNumberBoxHeight * size};
}

// ---- wave button look ---------------------------------------------------------------------------

WaveButtonLook waveButtonLook(const StyleOwner& style, const std::string& s, bool hovered,
                              bool pressed, bool muted) {
  WaveButtonLook look;
  struct Keyed {
    IColor* colour;
    std::string key;
  } colours[] = {{&look.boxFill, s + "box_fill"},
                 {&look.boxBorderColour, s + "box_border"},
                 {&look.waveFill, s + "_fill"},
                 {&look.waveBorderColour, s + "_border"}};
  for (Keyed& c : colours) {
    *c.colour = style.getColorOr(c.key, kTransparent);
    // A theme without an "_over" key keeps the normal colour under the mouse.
    if (hovered) *c.colour = style.getColorOr(c.key + "_over", *c.colour);
  }
  // Runs after the hover step, so the pressed colour wins, and a theme without one keeps the
  // hovered or normal fill.
  if (pressed) look.boxFill = style.getColorOr(s + "box_fill_down", look.boxFill);
  if (muted) {
    const float alpha = style.getValue("track_mute_alpha", kTrackMuteAlphaFallback);
    look.waveFill = scaleAlpha(look.waveFill, alpha);
    look.waveBorderColour = scaleAlpha(look.waveBorderColour, alpha);
  }
  look.corner = style.getValue(s + "box_corner", 0.0f);
  // The same key is read as a colour through getColorOr above and as a line width here.
  look.boxBorder = style.getValue(s + "box_border", 0.0f);
  look.waveBorder = style.getValue(s + "_border", 0.0f);
  look.padding = style.getValue(s + "_padding", 4.0f);
  look.playColour = style.getColorOr(s + "_fill_play", kTransparent);
  return look;
}

// ---- thumbnail curve ----------------------------------------------------------------------------

void addWaveActivity(std::vector<float>& activity, int n, bool active, float x, float width,
                     float amount) {
  // Keeps the writes below inside the list even when n is larger than it.
  n = std::min(n, static_cast<int>(activity.size()));
  const float c = static_cast<float>(n) * x;
  // The added 2 keeps w above zero for any width from 0 up, so the division below is valid. With n
  // 64, x 0.5 and width 6, c is 32 and w is 8.4, and points 24 to 40 are raised.
  const float w = static_cast<float>(n) * width / 60.0f + 2.0f;  // in points
  // Points before c have negative distances. A floor of 0 turns these into 0, which makes the bell
  // 1; -100 leaves them as they are while w is at most 100.
  const float floor = active ? 0.0f : -100.0f;  // lit: the window behind x gets the full amount
  const int first = std::max(static_cast<int>(std::trunc(c - w + 1.0f)), 0);
  const int end = std::min(static_cast<int>(std::trunc(c + w + 1.0f)), n);
  for (int i = first; i < end; ++i) {
    const float d = std::max(static_cast<float>(i) - c, floor) / w;
    const float bell = 1.0f - d * d;
    // Bumps are added up, so overlapping voices make a stronger highlight. The squared bell falls
    // smoothly to 0 at the window's edges.
    activity[static_cast<size_t>(i)] += amount * bell * bell;
  }
}

WaveFrame advanceWaveActivity(const std::vector<float>& thumbnail, std::vector<float>& activity,
                              float decay) {
  WaveFrame frame;
  const size_t n = std::min(thumbnail.size(), activity.size());
  frame.shown.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const float t = thumbnail[i], a = activity[i];
    // Silent points stay silent and loud ones rise by a smaller share: with a = 1, a value of 0.5
    // gains 0.25 and a value of 1 gains a third.
    const float extra = t * a / (2.0f * t + 1.0f);
    frame.shown[i] = t + extra;
    frame.extraSum += extra;
    if (a > 0.0f) frame.active = true;
    // Decay alone would only approach 0 and keep the frame active for a very long time. With decay
    // 0.5, an activity of 0.5 becomes 0.249.
    activity[i] = std::max(decay * a - kActivityFloor, 0.0f);
  }
  return frame;
}

int wavePlayAlpha(int alpha, float extraSum, int n) {
  if (n <= 0) return 0;
  // Full alpha is reached at an average rise of 0.25 per point. Alpha 200 with a sum of 8 over 64
  // points gives 4 * 8 / 64 = 0.5, so 100.
  return static_cast<int>(static_cast<float>(alpha) *
                          std::min(4.0f * extraSum / static_cast<float>(n), 1.0f));
}

float waveCurveEnd(const std::vector<float>& v) {
  float sum = 0.0f;
  // Adds squares from the back until the limit is crossed, then places the end within that point's
  // step. For {1, 0.1, 0.02} the last square, 0.0004, fits; 0.01 does not, so the end is 2 -
  // 0.0006 / 0.01 = 1.94. The division is valid because crossing the limit needs a square above 0.
  for (int i = static_cast<int>(v.size()) - 1; i >= 0; --i) {
    const float sq = v[static_cast<size_t>(i)] * v[static_cast<size_t>(i)];
    if (sum + sq > kCurveTailEnergy)
      return static_cast<float>(i) + 1.0f - (kCurveTailEnergy - sum) / sq;
    sum += sq;
  }
  // Reached when the whole curve stays within the limit: nothing is cut, and an empty list gives
  // 0.
  return static_cast<float>(v.size());
}

EditorPath waveOutline(const std::vector<float>& v, float end, const EditorRect& inner) {
  EditorPath path;
  const int n = static_cast<int>(v.size());
  if (n == 0) return path;
  const float step = inner.W() / static_cast<float>(n);
  auto x = [&](int i) { return inner.L + static_cast<float>(i) * step; };
  // Activity can lift values above 1, so they are clamped to stay inside the box.
  auto y = [&](float value) { return inner.B - std::clamp(value, 0.0f, 1.0f) * inner.H(); };
  auto slope = [&](int i) {
    if (i == 0) return v[0];  // the first segment starts as if rising from the baseline
    // Uses both neighbours, or one at the last point. A single value is handled by the i == 0
    // case, so hi - lo is at least 1.
    const int lo = std::max(i - 1, 0), hi = std::min(i + 1, n - 1);
    return (v[static_cast<size_t>(hi)] - v[static_cast<size_t>(lo)]) / static_cast<float>(hi - lo);
  };
  pathMove(path, inner.L, inner.B);
  pathLine(path, x(0), y(v[0]));
  // With an end of 1.94, point 1 is drawn and point 2 is not; the closing line then falls to the
  // baseline at 1.94 steps.
  for (int i = 1; i < n && static_cast<float>(i) < end; ++i) {
    const float a = v[static_cast<size_t>(i) - 1], b = v[static_cast<size_t>(i)];
    // Control points a third of a step from each end, set along the slopes there, make
    // neighbouring segments join without a kink.
    pathCubic(path, {x(i - 1) + step / 3.0f, y(a + slope(i - 1) / 3.0f)},
              {x(i) - step / 3.0f, y(b - slope(i) / 3.0f)}, {x(i), y(b)});
  }
  pathLine(path, inner.L + end * step, inner.B);
  pathClose(path);
  return path;
}
