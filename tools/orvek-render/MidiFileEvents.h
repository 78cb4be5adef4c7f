// A Standard MIDI File as a list of channel messages at frame positions. Our own reader: every
// length in the file is checked against the bytes that are there, so a damaged or hostile file is
// refused with a message and never read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TimedMidiMsg {
  int64_t frame = 0;     // from the start of the render
  double seconds = 0.0;  // the same moment before rounding to a frame
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

struct MidiFileEvents {
  std::vector<TimedMidiMsg> events;  // in time order; equal times keep track, then file order
  double lengthSeconds = 0.0;        // the time of the file's last event of any kind
};

// Files larger than this are refused unread: a MIDI file of a day's music is far smaller.
constexpr size_t kMaxMidiFileBytes = size_t{64} << 20;
// A file that lasts longer than this is refused (a render is at most a day long).
constexpr double kMaxMidiFileSeconds = 24 * 3600.0;

// Formats 0 and 1 (tracks played together, tempo changes from any track), with a division in
// ticks per quarter note or in SMPTE frames. Channel messages (0x80..0xEF) are kept; meta events
// other than tempo and system exclusive events are read over. The tracks are read until their
// end-of-track event or the end of their chunk; chunks other than tracks are skipped. False with
// a message when the bytes are not such a file; out is then as it came.
bool parseMidiFile(const uint8_t* bytes, size_t size, double sampleRate, MidiFileEvents& out,
                   std::string& error);
// The same for the file at path; the message names the file.
bool readMidiFileEvents(const std::string& path, double sampleRate, MidiFileEvents& out,
                        std::string& error);
