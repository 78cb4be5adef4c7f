// A Standard MIDI File as a list of channel messages at frame positions, read with libsmf (its
// tempo map turns ticks into seconds).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TimedMidiMsg {
  int64_t frame = 0;  // from the start of the render
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

struct MidiFileEvents {
  std::vector<TimedMidiMsg> events;  // in time order
  double lengthSeconds = 0.0;
};

// False with a message in error when the file cannot be read as a Standard MIDI File.
bool readMidiFileEvents(const std::string& path, double sampleRate, MidiFileEvents& out,
                        std::string& error);
