// The MIDI dispatch table and the sequencer keys.
#include "plugin/MidiInput.h"

#include "engine/BandSynth.h"

// Sorts a message by its status and fills one MidiAction, scaling data bytes to floats, without
// calling the synth or the sequencer. Fields a case does not set keep their defaults, so a message
// with no use here returns kind kNone.
MidiAction decodeMidiMsg(const iplug::IMidiMsg& msg, int synthTrack) {
  using Msg = iplug::IMidiMsg;
  MidiAction action;
  action.channel = msg.Channel();
  const int d1 = msg.mData1;
  const int d2 = msg.mData2;
  switch (msg.StatusMsg()) {
    case Msg::kNoteOff:
    case Msg::kNoteOn: {
      const bool noteOn = msg.StatusMsg() == Msg::kNoteOn;
      const int pitchClass = d1 % 12;
      // Note 45 has pitch class 9: a sequencer key in kit mode, an ordinary note once synthTrack
      // is 0 or more.
      if (pitchClass < 8 || synthTrack >= 0) {
        action.kind = MidiAction::kNote;
        action.note = d1;
        // A note on with velocity 0 also gives 0, so both ways of ending a note look alike.
        action.value = noteOn ? static_cast<float>(d2) / 127.0f : 0.0f;
        return action;
      }
      // Kit mode: 9 runs the sequencer while held, 10 starts it, 11 stops it, 8 does nothing.
      if (pitchClass == 9) {
        action.kind = MidiAction::kSequencerRun;
        action.running = noteOn && d2 > 0 ? 1 : 0;
      } else if (noteOn && (pitchClass == 10 || pitchClass == 11)) {
        // Releasing 10 or 11 leaves the kind at kNone, so the sequencer stays as it was.
        action.kind = MidiAction::kSequencerRun;
        action.running = pitchClass == 10 ? 1 : 0;
      }
      return action;
    }
    case Msg::kPolyAftertouch:
      action.kind = MidiAction::kNotePressure;
      action.note = d1;
      action.value = static_cast<float>(d2) / 127.0f;
      return action;
    case Msg::kControlChange:
      action.kind = MidiAction::kController;
      action.id = kMidiCcControllerBase + d1;
      action.value = static_cast<float>(d2) / 127.0f;
      return action;
    case Msg::kChannelAftertouch:
      action.kind = MidiAction::kController;
      action.id = BandSynth::kControllerChannelPressure;
      action.value = static_cast<float>(d1) / 127.0f;
      return action;
    case Msg::kPitchWheel:
      action.kind = MidiAction::kController;
      action.id = BandSynth::kControllerPitchbend;
      // d2 is the high half, centred on 64: d2 64 with d1 0 gives 0, both 0 give -1, and both 127
      // give 8191 / 8192, just short of 1.
      action.value = static_cast<float>((d2 - 64) * 128 + d1) / 8192.0f;
      return action;
    case Msg::kProgramChange:
    case Msg::kNone:
      return action;
  }
  return action;
}
