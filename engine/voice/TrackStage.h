// Track output stage (adaptive clip, stereo spread) and filter primitives, subsonic high-pass too.
#pragma once

// Clip stage of one track. Audio thread only.
struct ClipState {
  float gain = 1.0f;        // applied gain, follows the level envelope
  float sampleRate = 0.0f;  // Hz; set when the engine is prepared (0 = time constants of 1 sample)
};

// One first-order allpass (k + z^-1) / (1 + k z^-1) whose coefficient glides.
struct AllpassSection {
  float coefficient = 0.0f;
  float increment = 0.0f;  // per sample, recomputed every chunk
  float state = 0.0f;
};

// Gain, pan and width of one track. Audio thread only (the render also raises `jump` and places
// `chunkLeft` on its hop grid).
struct StereoSpreadState {
  float leftGain = 1.0f;
  float rightGain = 1.0f;
  AllpassSection sections[2][2];  // [channel][section]
  float gainIncrement[2] = {0.0f, 0.0f};  // per sample, recomputed every chunk
  // Samples left in the current glide chunk; 0: the next sample starts a chunk. The glide's chunks
  // lie on a fixed grid of samples, so how a run of samples is cut into calls changes nothing.
  int chunkLeft = 0;
  bool jump = true;  // next call starts at its targets, without a glide
};

// Allpass coefficients for widths 0, 0.2, ..., 1; columns L1, L2, R1, R2. Row 0 is mono.
inline constexpr int kStereoSpreadRows = 6;
inline constexpr float kStereoSpreadTable[kStereoSpreadRows][4] = {
    {0.0f, 0.0f, 0.0f, 0.0f},
    {-0.888528f, 0.078202f, -0.80963f, 0.333651f},
    {-0.921241f, 0.002597f, -0.759299f, 0.521939f},
    {-0.948597f, 0.000243f, -0.65207f, 0.728178f},
    {-0.984422f, 0.00017f, -0.465777f, 0.86723f},
    {-0.99076f, 0.109618f, -0.000365f, 0.505633f},
};

// Glides of the spread stage are recomputed every chunk of this many samples, each covering a
// quarter of the remaining distance. Chunks run across calls (StereoSpreadState::chunkLeft).
inline constexpr int kStereoSpreadChunk = 64;

// In place. amount 0..1: 0 is transparent, 1 pulls positive peaks to about 0.203 and negative ones
// to about -0.305. audio thread
void adaptiveClip(ClipState& state, float* samples, int count, float amount);

// Mono in, stereo out (out[0], out[1] and in apart). gain linear, pan -1 (left) .. 1 (right), width
// 0 (mono) .. 1. audio thread
void stereoSpread(StereoSpreadState& state, const float* in, float* const out[2], int count,
                  float gain, float pan, float width);

// Shelf y = c1 (1 - p2 z^-1) / (1 - p1 z^-1) with gain `gain` at 0 Hz and about 1 at Nyquist.
// frequency is a fraction of the sample rate. Writes c = {c0, c1, c2}; a frequency or gain that is
// not positive gives the identity filter.
void tiltFilterCoefficients(float c[3], float frequency, float gain);

// state = {c0, c1, c2, s}; in may equal out. audio thread
void onePoleBlock(float state[4], const float* in, float* out, int count);

// The same filter on two channels: state = {c0, c1, c2, s0, s1}; reads in[ch] + inOffset, writes
// out[ch] + outOffset. audio thread
void onePoleBlockStereo(float state[5], const float* const in[2], int inOffset,
                        float* const out[2], int outOffset, int count);

// Butterworth high-pass of kSubsonicOrder at kSubsonicCutoffHz (-3 dB there, -0.2 dB at 30 Hz,
// -16 dB at 20 Hz), as a cascade of second-order sections, for each of up to two channels. It ends
// every track's resynthesis: the hop-rate changes of the lowest bins come out as a lump of energy
// from DC to about 25 Hz (lifted 20 dB by the rate filter's shelf) that no recording has.
// Coefficients and states in double: at 25 Hz the poles lie within 0.004 of the unit circle.
inline constexpr int kSubsonicOrder = 8;
inline constexpr float kSubsonicCutoffHz = 25.0f;
struct SubsonicHighPass {
  static constexpr int kSections = kSubsonicOrder / 2;
  struct Section {
    double b0, b1, b2, a1, a2;  // y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2
  };
  Section sections[kSections] = {};
  double state[2][kSections][2] = {};  // [channel][section]: transposed direct form II
};

// UI thread. sampleRate in Hz; a rate that leaves no room for the cutoff gives the identity.
void subsonicHighPassDesign(SubsonicHighPass& filter, float sampleRate);
// Clears the states, keeps the design. audio or UI thread
void subsonicHighPassReset(SubsonicHighPass& filter);
// In place on channel ch (0 or 1). audio thread
void subsonicHighPassBlock(SubsonicHighPass& filter, int ch, float* samples, int count);
// Largest magnitude among the states: below 1e-6 the filter has rung out.
double subsonicHighPassLevel(const SubsonicHighPass& filter);

// The ramped first-order filter that the reverbs share is rampedFirstOrder in effects/EffectFilters.h.
