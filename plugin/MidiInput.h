// What one incoming MIDI message asks of the instrument: an engine call (note, key pressure,
// controller) or, in kit mode, a sequencer key. Decided here so the audio path only applies it.
#pragma once

#include "framework/IMidi.h"

struct MidiAction {
  enum Kind {
    kNone,
    kNote,          // BandSynth::noteOn(note, value, offset, channel); value 0 ends the note
    kNotePressure,  // BandSynth::setNotePressure(value, note, channel)
    kController,    // BandSynth::setController(id, value, channel)
    kSequencerRun,  // sequencer running = running, and the play-state reset is requested
  };
  Kind kind = kNone;
  int note = 0;
  int id = 0;
  float value = 0.0f;
  int channel = 0;
  int running = 0;
};

// BandSynth::setController ids of MIDI control changes: this + the controller number.
inline constexpr int kMidiCcControllerBase = 1000;

// synthTrack: the "SynthTrack" value (below 0 in kit mode, where pitch classes 8 to 11 are keys).
MidiAction decodeMidiMsg(const iplug::IMidiMsg& msg, int synthTrack);
