// The editor's pictures of a blob: the lit surface over its warped grid (vertex positions and an
// amplitude per grid point) and a track's loudness thumbnail over time, both from the point
// density of the curves, without running a voice. UI thread.
#pragma once

#include <vector>

#include "model/blob/Blob.h"

constexpr int kPreviewRows = kTimePointCount;          // time-grid index i
constexpr int kPreviewColumns = kBandPointCount;       // band-grid index j
constexpr int kPreviewPositionColumns = 2 * kPreviewColumns;  // (time / 96, band / 80) pairs

// The band grid's 81 centre frequencies (Hz), the same bits as the synthesis's.
constexpr int kPreviewBandCentres = 81;
const float* previewBandCentresHz();

// out[c][k]: the point density of curve c at point k above the baseline of 7/17 of an even
// curve's density, shared between points closer together than width (width <= 0: raw).
void curvePointDensity(CurveFamily& out, const CurveFamily& family, float width);
// Point k of the curves nearest to the fractional curve coordinate p, weighted by a smooth bell of
// half-width 1.5 curves.
float smoothCurveLookup(const CurveFamily& family, float p, int k);
// positions: 41 rows of 98 (time / 96, band / 80) pairs, framed to cover -0.001..1.001;
// amplitudes: 41 rows of 49, shaped by contrast (-1..1) and, with trim, faded at the edges of
// the mass. Both are resized when their row count is not 41. Every amplitude is finite.
void renderBlobPreview(const Blob& blob, Grid& positions, Grid& amplitudes, float contrast, bool trim);
// The loudness envelope of a blob pair at mix (0: a, 1: b; b null: a alone) in envelope.size()
// values over the warped time axis, scaled so that the largest is at most 1. An empty vector is
// left alone.
void computeMixCurves(const Blob& a, const Blob* b, float mix, std::vector<float>& envelope);
