// Standard MIDI File reading: chunks, track events, the tempo map (see MidiFileEvents.h).
//
// Sections: a bounded byte cursor | one track's events | the header, the tracks, the tempo map.
#include "tools/orvek-render/MidiFileEvents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

constexpr size_t kChunkHeaderBytes = 8;  // 4-byte type, 4-byte big-endian length
constexpr size_t kMinHeaderLength = 6;   // format, track count, division
constexpr int kMaxVariableLengthBytes = 4;
constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note: 120 BPM
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kSysExContinued = 0xF7;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
constexpr size_t kTempoBytes = 3;

// ---- a bounded byte cursor ----------------------------------------------------------------------
// Every read checks what is left, so no length in the file can move it past end.
class Cursor {
 public:
  Cursor(const uint8_t* begin, size_t size) : begin_(begin), at_(begin), end_(begin + size) {}
  size_t left() const { return static_cast<size_t>(end_ - at_); }
  size_t offset() const { return static_cast<size_t>(at_ - begin_); }
  bool done() const { return at_ == end_; }
  bool byte(uint8_t& out) {
    if (at_ == end_) return false;
    out = *at_++;
    return true;
  }
  bool skip(size_t n) {
    if (n > left()) return false;
    at_ += n;
    return true;
  }
  const uint8_t* here() const { return at_; }
  // A variable-length quantity: 7 bits a byte, most significant first, at most 4 bytes.
  bool variableLength(uint32_t& out, bool& tooLong) {
    out = 0;
    tooLong = false;
    for (int i = 0; i < kMaxVariableLengthBytes; ++i) {
      uint8_t b = 0;
      if (!byte(b)) return false;
      out = (out << 7) | (b & 0x7Fu);
      if ((b & 0x80) == 0) return true;
    }
    tooLong = true;
    return false;
  }

 private:
  const uint8_t* begin_;
  const uint8_t* at_;
  const uint8_t* end_;
};

uint32_t bigEndian(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

// One event of any track before the tempo map gives it a time.
struct TrackEvent {
  enum Kind : uint8_t { kChannel, kTempo, kOther };
  uint64_t tick;
  uint32_t tempo;  // kTempo: microseconds per quarter note
  Kind kind;
  uint8_t status, data1, data2;
};

std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// ---- one track's events -------------------------------------------------------------------------
// Appends the events of one track chunk (its bytes alone); false with the reason.
bool readTrack(const uint8_t* bytes, size_t size, int trackNumber, size_t fileOffset,
               std::vector<TrackEvent>& events, std::string& reason) {
  Cursor in(bytes, size);
  uint64_t tick = 0;
  uint8_t runningStatus = 0;  // 0: none
  size_t eventStart = 0;
  auto fail = [&](const std::string& what) {
    reason = "track " + std::to_string(trackNumber) + ", byte " +
             std::to_string(fileOffset + eventStart) + ": " + what;
    return false;
  };
  const char* cutShort = "an event runs past the end of its track chunk";
  while (!in.done()) {
    eventStart = in.offset();
    uint32_t delta = 0;
    bool tooLong = false;
    if (!in.variableLength(delta, tooLong))
      return fail(tooLong ? "a delta time longer than 4 bytes" : cutShort);
    tick += delta;
    uint8_t status = 0;
    if (!in.byte(status)) return fail(cutShort);
    uint8_t first = 0;
    bool haveFirst = false;
    if (status < 0x80) {
      if (runningStatus == 0) return fail("a data byte without a status (running status unset)");
      first = status;
      haveFirst = true;
      status = runningStatus;
    }

    if (status == kMeta) {
      uint8_t type = 0;
      uint32_t length = 0;
      if (!in.byte(type)) return fail(cutShort);
      if (!in.variableLength(length, tooLong))
        return fail(tooLong ? "a meta event length longer than 4 bytes" : cutShort);
      const uint8_t* data = in.here();
      if (!in.skip(length)) return fail(cutShort);
      TrackEvent event{tick, 0, TrackEvent::kOther, status, type, 0};
      if (type == kMetaTempo) {
        if (length != kTempoBytes)
          return fail("a tempo event of " + std::to_string(length) + " bytes, not 3");
        event.kind = TrackEvent::kTempo;
        event.tempo = bigEndian(data, kTempoBytes);
      }
      events.push_back(event);
      if (type == kMetaEndOfTrack) return true;  // what follows in the chunk is not played
      continue;  // meta events leave the running status as it was
    }
    if (status == kSysEx || status == kSysExContinued) {
      uint32_t length = 0;
      if (!in.variableLength(length, tooLong))
        return fail(tooLong ? "a system exclusive length longer than 4 bytes" : cutShort);
      if (!in.skip(length)) return fail(cutShort);
      events.push_back({tick, 0, TrackEvent::kOther, status, 0, 0});
      runningStatus = 0;
      continue;
    }
    if (status >= 0xF0) return fail("status " + hex(status) + " is not an event a file holds");

    const int kind = status >> 4;
    const int dataBytes = kind == 0xC || kind == 0xD ? 1 : 2;
    uint8_t data[2] = {first, 0};
    for (int i = haveFirst ? 1 : 0; i < dataBytes; ++i) {
      if (!in.byte(data[i])) return fail(cutShort);
    }
    for (int i = 0; i < dataBytes; ++i) {
      if (data[i] >= 0x80)
        return fail("data byte " + hex(data[i]) + " in a " + hex(status) + " message");
    }
    events.push_back({tick, 0, TrackEvent::kChannel, status, data[0], data[1]});
    runningStatus = status;
  }
  return true;  // a chunk that ends without an end-of-track event ends the track all the same
}

}  // namespace

// ---- the header, the tracks, the tempo map ------------------------------------------------------

bool parseMidiFile(const uint8_t* bytes, size_t size, double sampleRate, MidiFileEvents& out,
                   std::string& error) {
  auto fail = [&](const std::string& what) {
    error = what;
    return false;
  };
  if (size < kChunkHeaderBytes + kMinHeaderLength || std::memcmp(bytes, "MThd", 4) != 0)
    return fail("does not start with a MIDI file header (MThd)");
  const uint32_t headerLength = bigEndian(bytes + 4, 4);
  if (headerLength < kMinHeaderLength)
    return fail("has a header of " + std::to_string(headerLength) + " bytes, not 6");
  if (headerLength > size - kChunkHeaderBytes) return fail("ends inside its header");
  const uint32_t format = bigEndian(bytes + 8, 2);
  const uint32_t division = bigEndian(bytes + 12, 2);
  if (format == 2) return fail("is of format 2 (independent patterns), which plays as no one song");
  if (format > 2) return fail("declares format " + std::to_string(format) + " (0 or 1 play)");

  // Seconds per tick: fixed for an SMPTE division, else the tempo over the ticks per quarter.
  double smpteSecondsPerTick = 0.0;
  uint32_t ticksPerQuarter = 0;
  if ((division & 0x8000) != 0) {
    const int framesPerSecond = -static_cast<int8_t>(division >> 8);
    const uint32_t ticksPerFrame = division & 0xFF;
    if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 &&
        framesPerSecond != 30)
      return fail("declares " + std::to_string(framesPerSecond) +
                  " SMPTE frames per second (24, 25, 29 or 30)");
    if (ticksPerFrame == 0) return fail("declares 0 ticks per SMPTE frame");
    const double rate = framesPerSecond == 29 ? 30000.0 / 1001.0 : framesPerSecond;
    smpteSecondsPerTick = 1.0 / (rate * ticksPerFrame);
  } else {
    ticksPerQuarter = division;
    if (ticksPerQuarter == 0) return fail("declares 0 ticks per quarter note");
  }

  std::vector<TrackEvent> events;
  size_t at = kChunkHeaderBytes + headerLength;
  int tracks = 0;
  // Fewer than 8 bytes after the last chunk cannot hold one and are ignored, as readers do.
  while (size - at >= kChunkHeaderBytes) {
    const bool isTrack = std::memcmp(bytes + at, "MTrk", 4) == 0;
    const uint32_t length = bigEndian(bytes + at + 4, 4);
    at += kChunkHeaderBytes;
    if (length > size - at) {
      if (!isTrack) break;  // an unknown chunk cut short holds nothing we play
      return fail("has a track chunk (track " + std::to_string(tracks + 1) + ") of " +
                  std::to_string(length) + " bytes where the file holds " +
                  std::to_string(size - at));
    }
    if (isTrack) {
      ++tracks;
      std::string reason;
      if (!readTrack(bytes + at, length, tracks, at, events, reason)) return fail("has " + reason);
    }
    at += length;
  }
  if (tracks == 0) return fail("holds no track chunk (MTrk)");

  // Tracks play together: merged by tick, equal ticks keeping track order, then file order.
  std::stable_sort(events.begin(), events.end(),
                   [](const TrackEvent& a, const TrackEvent& b) { return a.tick < b.tick; });
  MidiFileEvents result;
  double seconds = 0.0;
  uint64_t previousTick = 0;
  uint32_t tempo = kDefaultTempo;
  for (const TrackEvent& event : events) {
    const double ticks = static_cast<double>(event.tick - previousTick);
    seconds += ticksPerQuarter > 0 ? ticks * tempo * 1e-6 / ticksPerQuarter
                                   : ticks * smpteSecondsPerTick;
    previousTick = event.tick;
    if (seconds > kMaxMidiFileSeconds) return fail("lasts longer than 24 hours");
    if (event.kind == TrackEvent::kTempo) {
      tempo = event.tempo;  // no effect on an SMPTE division
    } else if (event.kind == TrackEvent::kChannel) {
      TimedMidiMsg msg;
      msg.seconds = seconds;
      msg.frame = static_cast<int64_t>(std::llround(seconds * sampleRate));
      msg.status = event.status;
      msg.data1 = event.data1;
      msg.data2 = event.data2;
      result.events.push_back(msg);
    }
  }
  result.lengthSeconds = seconds;
  out = std::move(result);
  return true;
}

bool readMidiFileEvents(const std::string& path, double sampleRate, MidiFileEvents& out,
                        std::string& error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxMidiFileBytes) {
    error = path + " is not a MIDI file: it is larger than 64 MiB";
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    error = "cannot read " + path;
    return false;
  }
  std::string reason;
  if (!parseMidiFile(bytes.data(), bytes.size(), sampleRate, out, reason)) {
    error = path + " is not a Standard MIDI File that can be played: it " + reason;
    return false;
  }
  return true;
}
