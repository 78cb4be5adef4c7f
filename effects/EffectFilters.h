// Stereo filters shared by the time-based effects: a resonant two-pole tone filter, a low-band
// merge (mono bass), a first-order filter with gliding coefficients and its shelf design.
// Frequencies are fractions of the sample rate. Audio thread; nothing allocates.
#pragma once

struct TwoPoleState {
  float zL = 0.0f, zR = 0.0f, vL = 0.0f, vR = 0.0f;
  float k = 0.0f;  // frequency coefficient, gliding
  float r = 0.0f;  // damping, gliding
};

struct MergeLowState {
  float lowL = 0.0f, lowR = 0.0f;
  float width = 1.0f;
};

// b0, b1, a1 in the order feed-forward now, feed-forward delayed, feedback.
struct RampedFirstOrderState {
  float target[3] = {0.0f, 0.0f, 0.0f};
  float current[3] = {0.0f, 0.0f, 0.0f};
  float z[2] = {0.0f, 0.0f};  // one per channel
};
static_assert(sizeof(RampedFirstOrderState) == 8 * sizeof(float));

// Skipped (and its state left) when damping < 0.001 and it runs in place.
void twoPoleFilter(TwoPoleState& state, float* const in[2], float* const out[2], int n,
                   float frequency, float damping);
// The low band of both channels becomes their mean; skipped in place below a coefficient of 1e-5.
void mergeLowBand(MergeLowState& state, float* const in[2], float* const out[2], int n,
                  float coefficient);
// Targets of a first-order shelf: gain about lowGain at DC and highGain at the Nyquist frequency.
void poleZeroCoefficients(RampedFirstOrderState& state, float frequency, float lowGain,
                          float highGain);
// In place on two channels; each coefficient glides at most 0.001 per sample towards its target.
void rampedFirstOrder(RampedFirstOrderState& state, float* const channels[2], int n);

// n frames of silence passing a resting effect: the coefficients glide exactly as in the filter of
// the same name (inPlace: whether that call would run in place); the signal states stay.
void skipTwoPoleFilter(TwoPoleState& state, bool inPlace, int n, float frequency, float damping);
void skipRampedFirstOrder(RampedFirstOrderState& state, int n);
