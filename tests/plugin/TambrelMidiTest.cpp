// The MIDI dispatch table: which engine call or sequencer key each message becomes, in kit and in
// tonal mode.
#include <gtest/gtest.h>

#include "plugin/MidiInput.h"

using iplug::IMidiMsg;

// In kit mode the pitch class, the note number modulo 12, picks the action: 0 to 7 are notes (55 %
// 12 = 7), 8 does nothing, and 9, 10 and 11 work the sequencer. A synth track of 0 or more means
// tonal mode, where 45 and 47 stay plain notes although their pitch classes are 9 and 11.
TEST(TambrelMidiDispatch, MessagesBecomeEngineCallsOrSequencerKeys) {
  constexpr int kKit = -1;
  struct Case {
    const char* what;
    IMidiMsg msg;
    int synthTrack;
    MidiAction::Kind kind;
    int note, id, channel, running;
    float value;
  };
  // Channels count from zero in the status byte's low nibble, so 0x93 is channel 3. A bend joins
  // two 7-bit halves, low first, and centres on 8192: bytes 127, 127 give 16383, hence 8191 /
  // 8192, and the upper end stops just short of 1. Controller 1 is expected under id 1001, which
  // keeps it apart from channel pressure, id 1, and bend, id 0.
  const Case cases[] = {
      {"note on", IMidiMsg(0, 0x93, 38, 127), kKit, MidiAction::kNote, 38, 0, 3, 0, 1.0f},
      {"velocity 0", IMidiMsg(0, 0x90, 38, 0), kKit, MidiAction::kNote, 38, 0, 0, 0, 0.0f},
      {"note off", IMidiMsg(0, 0x80, 43, 90), kKit, MidiAction::kNote, 43, 0, 0, 0, 0.0f},
      {"pitch class 7", IMidiMsg(0, 0x90, 55, 64), kKit, MidiAction::kNote, 55, 0, 0, 0,
       64.0f / 127.0f},
      {"key 9 on runs", IMidiMsg(0, 0x90, 45, 1), kKit, MidiAction::kSequencerRun, 0, 0, 0, 1, 0},
      {"key 9 velocity 0 stops", IMidiMsg(0, 0x90, 57, 0), kKit, MidiAction::kSequencerRun, 0, 0,
       0, 0, 0},
      {"key 9 off stops", IMidiMsg(0, 0x80, 45, 64), kKit, MidiAction::kSequencerRun, 0, 0, 0, 0,
       0},
      {"key 10 on starts", IMidiMsg(0, 0x90, 46, 100), kKit, MidiAction::kSequencerRun, 0, 0, 0,
       1, 0},
      {"key 11 on stops", IMidiMsg(0, 0x90, 47, 100), kKit, MidiAction::kSequencerRun, 0, 0, 0, 0,
       0},
      {"key 10 off", IMidiMsg(0, 0x80, 46, 0), kKit, MidiAction::kNone, 0, 0, 0, 0, 0},
      {"key 11 off", IMidiMsg(0, 0x80, 59, 0), kKit, MidiAction::kNone, 0, 0, 0, 0, 0},
      {"key 8", IMidiMsg(0, 0x90, 44, 100), kKit, MidiAction::kNone, 0, 0, 0, 0, 0},
      {"tonal 45", IMidiMsg(0, 0x91, 45, 127), 2, MidiAction::kNote, 45, 0, 1, 0, 1.0f},
      {"tonal 47 off", IMidiMsg(0, 0x81, 47, 0), 0, MidiAction::kNote, 47, 0, 1, 0, 0.0f},
      {"poly pressure", IMidiMsg(0, 0xA2, 40, 127), kKit, MidiAction::kNotePressure, 40, 0, 2, 0,
       1.0f},
      {"controller", IMidiMsg(0, 0xB5, 1, 127), kKit, MidiAction::kController, 0, 1001, 5, 0,
       1.0f},
      {"channel pressure", IMidiMsg(0, 0xD0, 127, 0), kKit, MidiAction::kController, 0, 1, 0, 0,
       1.0f},
      {"bend centre", IMidiMsg(0, 0xE0, 0, 64), kKit, MidiAction::kController, 0, 0, 0, 0, 0.0f},
      {"bend down", IMidiMsg(0, 0xE0, 0, 0), kKit, MidiAction::kController, 0, 0, 0, 0, -1.0f},
      {"bend up", IMidiMsg(0, 0xE0, 127, 127), kKit, MidiAction::kController, 0, 0, 0, 0,
       8191.0f / 8192.0f},
      {"program change", IMidiMsg(0, 0xC0, 5, 0), kKit, MidiAction::kNone, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MidiAction a = decodeMidiMsg(c.msg, c.synthTrack);
    EXPECT_EQ(a.kind, c.kind);
    // Fields are compared just for the kinds that use them; the zeros in the other columns of the
    // table are fillers and promise nothing.
    if (a.kind == MidiAction::kNote || a.kind == MidiAction::kNotePressure) {
      EXPECT_EQ(a.note, c.note);
    }
    if (a.kind == MidiAction::kController) {
      EXPECT_EQ(a.id, c.id);
    }
    if (a.kind == MidiAction::kSequencerRun) {
      EXPECT_EQ(a.running, c.running);
    } else if (a.kind != MidiAction::kNone) {
      EXPECT_EQ(a.channel, c.channel);
      EXPECT_FLOAT_EQ(a.value, c.value);
    }
  }
}
