// Voice: one sounding note of a track: its state, frame ring, band states, modulation sources and
// the note's velocity, pressure, pitch and random seed. Audio thread only.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "engine/models/DrumModel.h"
#include "engine/modulation/Modulation.h"

struct Voice {
  enum State : int { kIdle = 0, kHeld = 1, kReleasing = 2 };
  static constexpr int kFrameRingSize = 4;
  static constexpr int kFrameSize = 82;      // 80 bands and one guard value on each side
  static constexpr int kPartialCount = 512;  // tonal mode

  float time = 0.0f;     // seconds since the note started
  float release = 0.0f;  // release progress 0..1
  float damping = 0.0f;  // accumulated release damping
  int state = kIdle;
  float frames[kFrameRingSize][kFrameSize] = {};
  int ringIndex = 0;     // next slot, mod 4
  int frameCount = 0;    // 0..4
  std::vector<std::complex<float>> bandStateA;  // one entry per synthesis bin, sized by init
  std::vector<std::complex<float>> bandStateB;
  ModelState modelState;  // the frame generator's walk through the track's blob pair
  ModSources sources;
  float velocity = 0.0f;        // 0..1
  float curvedVelocity = 0.0f;  // the track's velocity curve at velocity
  float pressure = 0.0f;        // polyphonic key pressure 0..1
  float dynamicsGain = 0.0f;
  float partialPhases[2][kPartialCount] = {};
  int note = 0;
  int channel = 0;       // MIDI channel of the note; < 0 when it came from no channel
  int track = -1;        // -1: none
  int newNote = 0;       // 1 until the note's first hop has been synthesised
  float glidedPitch = 0.0f;  // semitones
  uint32_t seed = 0;

  void clearBandState();
};
