// The parameter knob's drag arithmetic and typed-value reader, apart from the widget: the
// speed-dependent gain, the slider step, snap values with their stick, the drag residue.
// All values are normalised 0..1 unless named otherwise.
#pragma once

// Fast movement covers the full range in sensitivity pixels; at 50 pixels per second half as far.
// secondsSinceLastStep is floored at 0.01 s.
float knobDragStep(float deltaPixels, double secondsSinceLastStep, float sensitivity);
// The slider moves with the mouse: one drawn line width is the whole range.
float sliderDragStep(float deltaPixels, float sliderWidthPixels);

// Residue at which a value sitting on a snap value leaves it.
constexpr float kSnapRelease = 0.05f;

// The value a drag asks for: target (old value + step) plus residue, clamped, then pulled onto a
// snap value it passes nearer than the old value, or held on the snap value the old value sits on
// until |residue| reaches kSnapRelease (then the residue restarts at 0.001 with its sign).
float snapDragValue(float oldValue, float target, float& residue, const float* snaps, int snapCount);
// The residue after the Param took its value: the movement the value could not follow, decaying by
// 0.99 per step.
float nextDragResidue(float target, float newValue, float residue);

// The number at the start of text (leading blanks skipped, trailing text ignored: "3.5 dB" gives
// 3.5). False, leaving value alone, when there is no number or it is not finite ("nan", "inf",
// out of the float range).
bool parseTypedValue(const char* text, float& value);
