// BandSynth: the sound engine. Owns the instrument's parameters, tracks, voices, modulation and
// effect slots, takes notes and controllers, and renders the instrument's output.
//
// Threads: the constructor and init run on the UI thread before any render; render, noteOn,
// setController, setNotePressure and reset run on the audio thread; the plug-in writes tempo,
// song position and playing before each render on the audio thread.
#pragma once

#include <string>
#include <vector>

#include "plugin/core/Param.h"

class BandSynth {
 public:
  BandSynth();

  // UI thread, before the first render: sizes every table and buffer for the sample rate.
  void init(float sampleRate, int flags);
  // audio thread: silences every voice and restarts the random chains.
  void reset(int flags);
  // audio thread: writes frames frames into outputs[c] + offset for every non-null channel.
  void render(float** outputs, int frames, int channels, int offset);
  // audio thread: velocity 0 is a note-off.
  void noteOn(int note, float velocity, int offset, int channel);
  // audio thread: id names a controller (pitch bend, mod wheel, sustain, channel pressure).
  void setController(int id, float value, int channel);
  // audio thread: polyphonic key pressure, 0..1.
  void setNotePressure(float value, int note, int channel);
  // audio thread: brings the effect slots in line with their Power and Type parameters.
  void setFx();

  // The Param of group (null for none) and name, or null when there is none.
  Param* findParam(const char* group, const char* name);
  // Its index in params, or -1.
  int findParamIndex(const char* group, const char* name) const;

  struct ModMatrix {
    float tempo = 120.0f;  // beats per minute; written by the plug-in before each render
  };

  std::vector<Param> params;    // the instrument's parameters in their fixed order
  std::vector<int> exportList;  // params indices of the host parameters, in host order
  ModMatrix modMatrix;
  std::string soundFolder;      // UI thread: where loadTrackSound reads sounds
  int ready = 0;                // 1 once init has run
  float sampleRate = 0.0f;
  double tempo = 120.0;         // beats per minute; written by the plug-in before each render
  double songPosition = 0.0;    // quarters
  int playing = 0;
  int hopFramesLeft = 0;        // frames left in the current hop
  int keepEffectValues = 0;
};
