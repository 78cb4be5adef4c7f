// MIDI export: the pattern's note events (Sequencer::buildMidiEvents) and the file around them.
#include "plugin/MidiExport.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

#include "plugin/Sequencer.h"
#include "core/Bytes.h"
#include "core/Files.h"

namespace {

constexpr int kFirstNote = 36;  // track t plays note 36 + t
constexpr int kNoteOffVelocity = 64;
constexpr uint8_t kNoteOn = 0x90;  // channel 1
constexpr uint8_t kNoteOff = 0x80;
constexpr int kTicksPerQuarter = 4 * Sequencer::kTicksPerStep;  // a step is a sixteenth note

// File layout: header chunk, track chunk header, three meta events, the note events, end of track.
constexpr uint8_t kTrackName[] = {0x00, 0xFF, 0x03, 0x00};  // delta 0, empty name
// Delta 0, 4/4, 36 MIDI clocks per metronome click, 8 thirty-second notes per quarter.
constexpr uint8_t kTimeSignature[] = {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x24, 0x08};
constexpr uint8_t kEndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
constexpr int kHeaderChunkBytes = 14;
constexpr int kTrackChunkHeaderBytes = 8;
constexpr int kTrackOverheadBytes =
    sizeof kTrackName + 2 * sizeof kTimeSignature + sizeof kEndOfTrack;
static_assert(kTrackOverheadBytes == 24);
static_assert(kHeaderChunkBytes + kTrackChunkHeaderBytes + kTrackOverheadBytes == 46,
              "an empty pattern makes a file of 46 bytes");

// One note on (velocity > 0) or note off (velocity 0) before encoding. Times are kept wider than
// the 16 bits of a step position so that a late note's end never wraps to the file's start.
struct NoteEvent {
  int32_t time;  // ticks
  uint16_t length;
  uint8_t velocity;
  uint8_t track;
};

// 7-bit groups, most significant first, bit 7 on every byte but the last.
void appendVariableLength(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[5];
  int count = 0;
  do {
    groups[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && count < 5);
  while (count > 1) out.push_back(static_cast<uint8_t>(groups[--count] | 0x80));
  out.push_back(groups[0]);
}

float unit(uint32_t x) { return static_cast<float>(x) * 2.3283e-10f; }

}  // namespace

std::vector<uint8_t> Sequencer::buildMidiEvents() {  // UI thread
  std::vector<NoteEvent> events;
  events.reserve(512);
  const float swing = swingAmount();
  const float amplitude = params_[kLooseTime].effectiveValue() * kJitterStepsAtFull / 100.0f;
  const float looseVelocity = params_[kLooseVelo].effectiveValue();

  for (int t = 0; t < trackCount(); ++t) {
    const size_t first = events.size();
    float jitter = 0.0f;  // steps
    float previous = 0.0f;
    // Steps are read without the lock: the UI thread is their only writer.
    for (const SeqStep& step : tracks_[static_cast<size_t>(t)].steps) {
      // The live jitter's random walk, one update per step, over twice the distance from the
      // previous step.
      const float p = static_cast<float>(step.position) / kTicksPerStep;
      const double dt = 2.0 * (p - previous);
      const float b = static_cast<float>(1.0 - dt / (dt + 0.2));
      uint32_t x1 = 0;
      uint32_t x2 = 0;
      nextRandomPair(x1, x2);
      jitter = std::sqrt(std::fmax(1.0f - b * b, 0.0f)) * amplitude * (2.0f * unit(x1) - 1.0f) +
               b * jitter;

      // Swing as a triangle rising over the first step of each pair and falling over the second.
      const float y = p + jitter;
      float m = std::fmod(y, 2.0f);
      if (m >= 1.0f) m = 2.0f - m;
      // A step near the start jittered early would lie before the file's start: it starts the
      // file instead.
      const int32_t time =
          std::max(0, static_cast<int32_t>(std::trunc((m * swing + y) * 1024.0f + 0.5f)));
      const int velocity = std::clamp(
          step.velocity + static_cast<int>(std::trunc((unit(x2) - 0.5f) * looseVelocity)), 1, 127);

      events.push_back(
          {time, step.length, static_cast<uint8_t>(velocity), static_cast<uint8_t>(t)});
      // A note of length 0 (only from a malformed state) ends where it starts, never before.
      events.push_back({std::max(time, time - 1 + step.length), 0, 0, static_cast<uint8_t>(t)});
      previous = p;
    }
    // A note's end never lies after the track's next note (which also keeps the track in order).
    for (size_t i = events.size(); i-- > first + 1;)
      events[i - 1].time = std::min(events[i - 1].time, events[i].time);
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const NoteEvent& a, const NoteEvent& b) { return a.time < b.time; });

  std::vector<uint8_t> bytes;
  bytes.reserve(events.size() * 7);
  int32_t previousTime = 0;
  for (const NoteEvent& event : events) {
    appendVariableLength(bytes, static_cast<uint32_t>(event.time - previousTime));
    bytes.push_back(event.velocity > 0 ? kNoteOn : kNoteOff);
    bytes.push_back(static_cast<uint8_t>(kFirstNote + event.track));
    bytes.push_back(event.velocity > 0 ? event.velocity : static_cast<uint8_t>(kNoteOffVelocity));
    previousTime = event.time;
  }
  return bytes;
}

std::string exportSequenceMidi(Sequencer& sequencer, const std::string& path) {  // UI thread
  const std::vector<uint8_t> events = sequencer.buildMidiEvents();
  const int eventBytes = static_cast<int>(events.size());
  const int size = kHeaderChunkBytes + kTrackChunkHeaderBytes + kTrackOverheadBytes + eventBytes;
  std::vector<uint8_t> file(static_cast<size_t>(size));
  uint8_t* out = file.data();
  int position = 0;
  writeBytes(out, position, size, "MThd", 4);
  writeIntBigEndian(out, position, size, 6, 4);  // header length
  writeIntBigEndian(out, position, size, 0, 2);  // format 0
  writeIntBigEndian(out, position, size, 1, 2);  // one track
  writeIntBigEndian(out, position, size, kTicksPerQuarter, 2);
  writeBytes(out, position, size, "MTrk", 4);
  writeIntBigEndian(out, position, size, static_cast<uint32_t>(eventBytes + kTrackOverheadBytes),
                    4);
  writeBytes(out, position, size, kTrackName, sizeof kTrackName);
  // Written twice, as the instrument always has.
  writeBytes(out, position, size, kTimeSignature, sizeof kTimeSignature);
  writeBytes(out, position, size, kTimeSignature, sizeof kTimeSignature);
  writeBytes(out, position, size, events.data(), eventBytes);
  writeBytes(out, position, size, kEndOfTrack, sizeof kEndOfTrack);
  assert(position == size);
  if (!writeFile(file.data(), file.size(), path, true)) return "";
  return path;
}
