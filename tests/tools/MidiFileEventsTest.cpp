// The renderer's MIDI file reader: files from two writers read as mido reads them, files that
// readers accept, damaged files refused with the reason, and a million mutated files read safely.
#include "tools/orvek-render/MidiFileEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using testing_support::TempFolder;

namespace {

using Bytes = std::vector<uint8_t>;

void appendBigEndian(Bytes& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A file of the given header fields and track chunks (each the track's event bytes).
Bytes midiFile(int format, uint16_t division, std::initializer_list<Bytes> tracks) {
  Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  appendBigEndian(out, static_cast<uint32_t>(format), 2);
  appendBigEndian(out, static_cast<uint32_t>(tracks.size()), 2);
  appendBigEndian(out, division, 2);
  for (const Bytes& track : tracks) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    appendBigEndian(out, static_cast<uint32_t>(track.size()), 4);
    out.insert(out.end(), track.begin(), track.end());
  }
  return out;
}

const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

bool parse(const Bytes& bytes, MidiFileEvents& out, std::string& error, double rate = 1000.0) {
  return parseMidiFile(bytes.data(), bytes.size(), rate, out, error);
}

// What every accepted file must satisfy, whatever its bytes.
void expectWellFormed(const MidiFileEvents& events, double rate) {
  ASSERT_TRUE(std::isfinite(events.lengthSeconds));
  ASSERT_GE(events.lengthSeconds, 0.0);
  ASSERT_LE(events.lengthSeconds, kMaxMidiFileSeconds);
  double previous = 0.0;
  for (const TimedMidiMsg& m : events.events) {
    ASSERT_GE(m.seconds, previous);
    ASSERT_LE(m.seconds, events.lengthSeconds);
    ASSERT_EQ(m.frame, std::llround(m.seconds * rate));
    ASSERT_GE(m.status, 0x80);
    ASSERT_LT(m.status, 0xF0);
    ASSERT_LT(m.data1, 0x80);
    ASSERT_LT(m.data2, 0x80);
    previous = m.seconds;
  }
}

}  // namespace

// mido is the oracle: the same channel messages in the same order at the same times, and the same
// length, for files written by mido (every message kind, running status, tempo maps, random
// songs) and by abc2midi.
TEST(MidiFileEvents, ReadsFilesOfTwoWritersAsMidoDoes) {
  TempFolder temp;
  std::istringstream lines(testing_support::runPythonFile("tests/tools/midi_oracle.py",
                                                          {temp.path()}));
  struct Expected {
    std::string file;
    double length = 0.0;
    std::vector<std::pair<double, std::string>> messages;
  };
  std::vector<Expected> files;
  std::string line;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    const std::string kind = line.substr(0, space), rest = line.substr(space + 1);
    if (kind == "file") files.push_back({rest, 0.0, {}});
    if (kind == "length") files.back().length = std::stod(rest);
    if (kind == "msg") {
      const size_t split = rest.find(' ');
      files.back().messages.emplace_back(std::stod(rest.substr(0, split)), rest.substr(split + 1));
    }
  }
  ASSERT_GE(files.size(), 10u);

  constexpr double kRate = 44100.0;
  for (const Expected& expected : files) {
    SCOPED_TRACE(expected.file);
    MidiFileEvents events;
    std::string error;
    const bool read = readMidiFileEvents(temp.path() + expected.file, kRate, events, error);
    if (expected.length > kMaxMidiFileSeconds) {
      EXPECT_FALSE(read);
      EXPECT_NE(error.find("longer than 24 hours"), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(read) << error;
    expectWellFormed(events, kRate);
    EXPECT_NEAR(events.lengthSeconds, expected.length, 1e-9 * std::max(1.0, expected.length));
    ASSERT_EQ(events.events.size(), expected.messages.size());
    for (size_t i = 0; i < expected.messages.size(); ++i) {
      const TimedMidiMsg& m = events.events[i];
      const auto& [seconds, hex] = expected.messages[i];
      char bytes[8];
      const bool twoBytes = (m.status >> 4) == 0xC || (m.status >> 4) == 0xD;
      std::snprintf(bytes, sizeof bytes, twoBytes ? "%02x%02x" : "%02x%02x%02x", m.status,
                    m.data1, m.data2);
      EXPECT_EQ(bytes, hex) << i;
      EXPECT_NEAR(m.seconds, seconds, 1e-9 * std::max(1.0, seconds)) << i;
    }
  }
}

// Files a fuzzer found: a track chunk of length 0 followed by one stray byte, and a track chunk
// longer than the file. The first is an empty song; the second is refused.
TEST(MidiFileEvents, RegressionFilesFromTheFuzzer) {
  const std::string folder = testing_support::sourcePath("tests/fixtures/midi/");
  MidiFileEvents events;
  std::string error;
  ASSERT_TRUE(readMidiFileEvents(folder + "empty-track-and-a-stray-byte.mid", 48000, events, error))
      << error;
  EXPECT_TRUE(events.events.empty());
  EXPECT_EQ(events.lengthSeconds, 0.0);

  const std::string beyond = folder + "track-longer-than-the-file.mid";
  EXPECT_FALSE(readMidiFileEvents(beyond, 48000, events, error));
  EXPECT_EQ(error, beyond + " is not a Standard MIDI File that can be played: it has a track "
                            "chunk (track 1) of 1476658178 bytes where the file holds 2");
}

TEST(MidiFileEvents, AcceptsWhatReadersAccept) {
  const Bytes noteOn = {0x00, 0x90, 60, 100};
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::pair<double, Bytes>> messages;  // seconds, status and data
    double length;
  } cases[] = {
      // 25 frames per second of 40 ticks: a millisecond a tick; tempo events change nothing.
      {"SMPTE division",
       midiFile(0, 0xE728, {concat({{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, noteOn,
                                    {0x81, 0x00, 0x80, 60, 0}, kEndOfTrack})}),
       {{0.0, {0x90, 60, 100}}, {0.128, {0x80, 60, 0}}},
       0.128},
      {"29.97 frames per second",
       midiFile(0, 0xE302, {concat({{0x02, 0xC5, 0x07}, kEndOfTrack})}),
       {{1001.0 / 30000.0, {0xC5, 0x07, 0x00}}},
       1001.0 / 30000.0},
      {"running status across a meta event, and a track without end-of-track",
       midiFile(0, 1, {concat({noteOn, {0x01, 0xFF, 0x01, 0x01, 'x', 0x01, 62, 90}})}),
       {{0.0, {0x90, 60, 100}}, {1.0, {0x90, 62, 90}}},
       1.0},
      {"events after end-of-track are not played",
       midiFile(0, 2, {concat({noteOn, kEndOfTrack, noteOn})}),
       {{0.0, {0x90, 60, 100}}},
       0.0},
      {"tracks merged, equal ticks in track order, tempo from any track",
       midiFile(1, 1, {concat({{0x02, 0x91, 1, 1}, kEndOfTrack}),
                       concat({{0x01, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x01, 0x92, 2, 2},
                               kEndOfTrack})}),
       {{1.5, {0x91, 1, 1}}, {1.5, {0x92, 2, 2}}},
       1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MidiFileEvents events;
    std::string error;
    ASSERT_TRUE(parse(c.file, events, error)) << error;
    ASSERT_EQ(events.events.size(), c.messages.size());
    for (size_t i = 0; i < c.messages.size(); ++i) {
      const TimedMidiMsg& m = events.events[i];
      EXPECT_NEAR(m.seconds, c.messages[i].first, 1e-12) << i;
      EXPECT_EQ((Bytes{m.status, m.data1, m.data2}), c.messages[i].second) << i;
    }
    EXPECT_NEAR(events.lengthSeconds, c.length, 1e-12);
  }

  // Longer headers, chunks of other types and a few stray bytes at the end are read over.
  Bytes file = midiFile(0, 96, {concat({noteOn, kEndOfTrack})});
  file[7] = 8;
  file.insert(file.begin() + 14, {0xAB, 0xCD});
  const Bytes alien = {'X', 'y', 'z', 'w', 0, 0, 0, 3, 1, 2, 3};
  file.insert(file.begin() + 16, alien.begin(), alien.end());
  file.insert(file.end(), {'M', 'T', 'r'});
  MidiFileEvents events;
  std::string error;
  ASSERT_TRUE(parse(file, events, error)) << error;
  EXPECT_EQ(events.events.size(), 1u);
}

TEST(MidiFileEvents, RefusesDamagedFilesSayingWhy) {
  const Bytes noteOn = {0x00, 0x90, 60, 100};
  Bytes shortHeader = midiFile(0, 96, {kEndOfTrack});
  shortHeader[7] = 5;
  Bytes headerPastEnd = midiFile(0, 96, {});
  headerPastEnd[7] = 9;
  struct Case {
    const char* what;
    Bytes file;
    const char* reason;
  } cases[] = {
      {"empty", {}, "does not start with a MIDI file header (MThd)"},
      {"RIFF", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "does not start with"},
      {"header of 5 bytes", shortHeader, "has a header of 5 bytes, not 6"},
      {"header past the end", headerPastEnd, "ends inside its header"},
      {"format 2", midiFile(2, 96, {kEndOfTrack}), "is of format 2"},
      {"format 7", midiFile(7, 96, {kEndOfTrack}), "declares format 7"},
      {"0 ticks per quarter", midiFile(0, 0, {kEndOfTrack}), "declares 0 ticks per quarter note"},
      {"23 frames per second", midiFile(0, 0xE928, {kEndOfTrack}), "declares 23 SMPTE frames"},
      {"0 ticks per frame", midiFile(0, 0xE800, {kEndOfTrack}), "declares 0 ticks per SMPTE frame"},
      {"no track", midiFile(0, 96, {}), "holds no track chunk"},
      {"running status unset", midiFile(0, 96, {{0x00, 60, 100}}),
       "track 1, byte 22: a data byte without a status"},
      {"delta of 5 bytes", midiFile(0, 96, {{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 1, 1}}),
       "a delta time longer than 4 bytes"},
      {"meta past the track", midiFile(0, 96, {{0x00, 0xFF, 0x01, 0x05, 'a', 'b'}}),
       "an event runs past the end of its track chunk"},
      {"meta length of 5 bytes", midiFile(0, 96, {{0x00, 0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x01}}),
       "a meta event length longer than 4 bytes"},
      {"SysEx past the track", midiFile(0, 96, {{0x00, 0xF0, 0x7F, 0x01}}),
       "an event runs past the end"},
      {"note cut short", midiFile(0, 96, {{0x00, 0x90, 60}}), "an event runs past the end"},
      {"data byte of 0x80", midiFile(0, 96, {{0x00, 0x90, 60, 0x80}}),
       "data byte 0x80 in a 0x90 message"},
      {"system real time", midiFile(0, 96, {{0x00, 0xF8}}), "status 0xF8 is not an event"},
      {"tempo of 2 bytes", midiFile(0, 96, {{0x00, 0xFF, 0x51, 0x02, 1, 2}}),
       "a tempo event of 2 bytes, not 3"},
      {"running status cancelled by SysEx",
       midiFile(0, 96, {concat({noteOn, {0x00, 0xF0, 0x01, 0xF7, 0x00, 61, 1}})}),
       "a data byte without a status"},
      // 2^28 - 1 ticks of half a second (one tick a quarter note at 120 BPM): far beyond a day.
      {"longer than a day", midiFile(0, 1, {concat({{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 1, 1}})}),
       "lasts longer than 24 hours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MidiFileEvents events;
    events.lengthSeconds = 7.0;  // a refusal leaves the output as it was
    std::string error;
    EXPECT_FALSE(parse(c.file, events, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(events.lengthSeconds, 7.0);
  }

  TempFolder temp;
  MidiFileEvents events;
  std::string error;
  EXPECT_FALSE(readMidiFileEvents(temp.path() + "missing.mid", 48000, events, error));
  EXPECT_EQ(error, "cannot open " + temp.path() + "missing.mid");
}

// A million files mutated from valid ones (bit flips, bytes set to edge values, insertions,
// deletions, truncations, chunk lengths replaced): each is either refused with a message or read
// into well-formed events; the sanitizer build checks that no byte outside the input is touched.
TEST(MidiFileEvents, MutatedFilesAreReadSafely) {
  const Bytes noteOn = {0x00, 0x90, 60, 100};
  const std::vector<Bytes> seeds = {
      midiFile(0, 96, {concat({{0x00, 0xFF, 0x03, 0x02, 'h', 'i'}, noteOn, {0x60, 60, 0},
                               {0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7}, {0x10, 0xC3, 0x05},
                               {0x81, 0x80, 0x00, 0xE2, 0x00, 0x40}, kEndOfTrack})}),
      midiFile(1, 480, {concat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                                {0x83, 0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}, kEndOfTrack}),
                        concat({noteOn, {0x40, 0x80, 60, 64, 0x00, 0xB0, 7, 100}, kEndOfTrack}),
                        concat({{0x00, 0xD9, 0x22, 0x05, 0xA9, 42, 1}, kEndOfTrack})}),
      midiFile(0, 0xE728, {concat({noteOn, {0x28, 61, 1, 0x28, 62, 2}, kEndOfTrack})}),
      fromHex("4d546864000000060000000110004d54726b0000000055"),
      fromHex("4d546864000000060000000110004d54726b580404022487"),
  };
  std::mt19937 rng(20261227);
  auto below = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  constexpr int kInputs = 1000000;
  constexpr double kRate = 48000.0;
  int accepted = 0;
  MidiFileEvents events;
  std::string error;
  Bytes file;
  for (int input = 0; input < kInputs; ++input) {
    file = seeds[below(seeds.size())];
    const int mutations = 1 + static_cast<int>(below(4));
    for (int k = 0; k < mutations && !file.empty(); ++k) {
      const size_t at = below(file.size());
      switch (below(7)) {
        case 0: file[at] ^= static_cast<uint8_t>(1u << below(8)); break;
        case 1: file[at] = static_cast<uint8_t>(rng()); break;
        case 2: {
          static constexpr uint8_t kEdges[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xF0, 0xF7, 0xFF};
          file[at] = kEdges[below(sizeof kEdges)];
          break;
        }
        case 3: file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng())); break;
        case 4: file.erase(file.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case 5: file.resize(at); break;
        default: {
          // A chunk length (header or first track) replaced by a small or a huge value.
          const size_t field = below(2) == 0 ? 4 : 18;
          if (file.size() >= field + 4) {
            const uint32_t value = below(2) == 0 ? static_cast<uint32_t>(below(64)) : rng();
            for (int b = 0; b < 4; ++b) file[field + b] = static_cast<uint8_t>(value >> (24 - 8 * b));
          }
        }
      }
    }
    // An exact-size heap copy, so that AddressSanitizer sees a read one past the end.
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size()]);
    std::copy(file.begin(), file.end(), exact.get());
    events.events.clear();
    error.clear();
    if (parseMidiFile(exact.get(), file.size(), kRate, events, error)) {
      ++accepted;
      expectWellFormed(events, kRate);
      if (::testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << "input " << input << ": " << testing_support::hexBytes(file);
        return;
      }
    } else if (error.empty()) {
      ADD_FAILURE() << "refused without a reason: " << testing_support::hexBytes(file);
      return;
    }
  }
  // Some of the mutated files must stay readable (about 6 % do), or the reader's paths past the
  // header would go untried.
  EXPECT_GT(accepted, kInputs / 50);
  EXPECT_LT(accepted, kInputs - kInputs / 10);
}
