// Track rows and wave buttons apart from painting: the row's colours, the wave button's theme
// look, its playback activity (bumps added per sounding voice, decayed per draw), the shown
// values, where the curve's silent tail is cut and the outline of the curve. DrumTrackUI and
// WaveButton draw these on the framework's surface. UI thread.
//
// Sections: track row | wave button look | thumbnail curve.
#pragma once

#include <string>
#include <vector>

#include "framework/igraphics/IColor.h"
#include "ui/editor/EditorGeometry.h"
#include "ui/toolkit/StyleOwner.h"

// ---- track row ----------------------------------------------------------------------------------
constexpr float kTrackMuteAlphaFallback = 0.5f;  // "track_mute_alpha" when the theme has none
constexpr float kTrackNumberBoxHeight = 1.4f;    // the number's box: one size wide, 1.4 high

struct TrackRowLook {
  iplug::igraphics::IColor fill;  // the track colour under the state's overlay
  iplug::igraphics::IColor text;  // the number, dimmed while muted
};
// state: 0 "off", 1 "neutral", 2 "on"; any other state lays no overlay.
TrackRowLook trackRowLook(const StyleOwner& style, const std::string& styleName,
                          const std::string& colourKey, int state, bool muted);
// The number's box in the top right corner of the row.
EditorRect trackNumberRect(const EditorRect& bounds, float size);

// ---- wave button look ---------------------------------------------------------------------------
struct WaveButtonLook {
  iplug::igraphics::IColor boxFill, boxBorderColour, waveFill, waveBorderColour, playColour;
  float corner = 0.0f;
  float boxBorder = 0.0f;   // line width of the box's border
  float waveBorder = 0.0f;  // line width of the curve's outline
  float padding = 4.0f;
};
WaveButtonLook waveButtonLook(const StyleOwner& style, const std::string& styleName, bool hovered,
                              bool pressed, bool muted);

// ---- thumbnail curve ----------------------------------------------------------------------------
constexpr int kThumbnailCapacity = 64;         // thumbnail values and activity entries
constexpr double kActivityDecaySeconds = 0.08;  // the highlight fades by e^(-dt / 0.08) per draw
constexpr float kActivityFloor = 0.001f;       // ... less this, so it reaches 0
constexpr float kCurveTailEnergy = 0.001f;     // the tail after this much of the sum of squares is cut

// Adds a bump of strength amount around x (0 start .. 1 end of the thumbnail of n values);
// while the button is already lit (active) the points behind x get the full amount.
void addWaveActivity(std::vector<float>& activity, int n, bool active, float x, float width,
                     float amount);

struct WaveFrame {
  std::vector<float> shown;  // thumbnail raised by the activity
  float extraSum = 0.0f;     // S: how much the activity raised it in all
  bool active = false;       // some activity was above 0 before this frame's decay
};
// The values to draw this frame; decays the activity by decay (e^(-dt / 0.08)) in place.
WaveFrame advanceWaveActivity(const std::vector<float>& thumbnail, std::vector<float>& activity,
                              float decay);
// The play colour's alpha for a frame's S over n points.
int wavePlayAlpha(int alpha, float extraSum, int n);
// E: the curve's end in points, within one step after the last audible value.
float waveCurveEnd(const std::vector<float>& shown);
// The closed outline over inner: from the baseline up to the first value, cubic segments to the
// end, back down to the baseline.
EditorPath waveOutline(const std::vector<float>& shown, float end, const EditorRect& inner);
