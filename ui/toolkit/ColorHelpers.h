// Colour arithmetic shared by the drawing code: shifts, scales, interpolation, compositing.
// All arithmetic is in 32-bit floats; "truncate" converts toward zero.
#pragma once

#include "framework/igraphics/IColor.h"

// Red, green and blue each plus d, clamped to 0..255; alpha kept.
iplug::igraphics::IColor shiftColor(iplug::igraphics::IColor color, int d);
// Red, green and blue each truncate(x f + 0.5), clamped to 0..255; alpha kept.
iplug::igraphics::IColor scaleRgb(iplug::igraphics::IColor color, float f);
// Alpha = truncate(a f + 0.7), at most 255 and at least 1 while both a and f are above 0.
iplug::igraphics::IColor scaleAlpha(iplug::igraphics::IColor color, float f);
// Every channel truncate(a (1 - t) + b t + 0.5); not clamped, so t is meant to lie in 0..1.
iplug::igraphics::IColor lerpColor(iplug::igraphics::IColor a, iplug::igraphics::IColor b, float t);
// "over" compositing of over on top of under.
iplug::igraphics::IColor blendOver(iplug::igraphics::IColor under, iplug::igraphics::IColor over);
