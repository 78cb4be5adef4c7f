// Standard MIDI File reading through libsmf.
#include "tools/orvek-render/MidiFileEvents.h"

#include <smf.h>

#include <cmath>
#include <memory>

bool readMidiFileEvents(const std::string& path, double sampleRate, MidiFileEvents& out,
                        std::string& error) {
  std::unique_ptr<smf_t, decltype(&smf_delete)> smf(smf_load(path.c_str()), &smf_delete);
  if (smf == nullptr) {
    error = "cannot read " + path + " as a Standard MIDI File";
    return false;
  }
  out.events.clear();
  out.lengthSeconds = smf_get_length_seconds(smf.get());
  while (smf_event_t* event = smf_get_next_event(smf.get())) {
    if (smf_event_is_metadata(event) || event->midi_buffer_length < 1) continue;
    const uint8_t status = event->midi_buffer[0];
    if (status < 0x80 || status >= 0xF0) continue;  // channel messages only (no SysEx, realtime)
    const int needed = (status >> 4) == 0xC || (status >> 4) == 0xD ? 2 : 3;
    if (event->midi_buffer_length < needed) continue;
    TimedMidiMsg msg;
    msg.frame = static_cast<int64_t>(std::llround(event->time_seconds * sampleRate));
    msg.status = status;
    msg.data1 = event->midi_buffer[1] & 0x7F;
    msg.data2 = needed == 3 ? (event->midi_buffer[2] & 0x7F) : 0;
    out.events.push_back(msg);
  }
  return true;
}
