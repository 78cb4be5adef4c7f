// MIDI export: files checked byte for byte against mido-written fixtures and read back by mido.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>
#include <vector>

#include "plugin/MidiExport.h"
#include "plugin/Paths.h"
#include "plugin/Sequencer.h"
#include "core/Files.h"
#include "tests/support/TestSupport.h"

using testing_support::TempDataRoot;

namespace {

struct FileNote {
  int time;  // absolute ticks
  bool on;
  int channel;
  int note;
  int velocity;
  bool operator==(const FileNote&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FileNote& n) {
  return out << "{" << n.time << (n.on ? " on " : " off ") << n.channel << " " << n.note << " "
             << n.velocity << "}";
}

struct MidiSummary {
  int type = -1;
  int ticksPerBeat = -1;
  int tracks = -1;
  std::vector<std::string> metas;  // "<time> <type> [fields]"
  std::vector<FileNote> notes;
  std::vector<std::string> others;
};

// The file as mido reads it.
MidiSummary readWithMido(const std::string& path) {
  MidiSummary summary;
  std::istringstream lines(
      testing_support::runPythonFile("tests/fixtures/sequencer/read_midi.py", {path}));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "type") words >> summary.type;
    if (kind == "ticks_per_beat") words >> summary.ticksPerBeat;
    if (kind == "tracks") words >> summary.tracks;
    if (kind == "meta") summary.metas.push_back(line.substr(5));
    if (kind == "other") summary.others.push_back(line.substr(6));
    if (kind == "note") {
      FileNote n{};
      std::string state;
      words >> n.time >> state >> n.channel >> n.note >> n.velocity;
      n.on = state == "on";
      summary.notes.push_back(n);
    }
  }
  return summary;
}

std::vector<FileNote> noteOns(const MidiSummary& summary) {
  std::vector<FileNote> on;
  for (const FileNote& n : summary.notes)
    if (n.on) on.push_back(n);
  return on;
}

uint32_t lcg(uint32_t x) { return x * 1664525u + 1013904223u; }

}  // namespace

TEST(MidiExport, MatchesTheFixturesByteForByte) {
  TempDataRoot root;
  struct Case {
    const char* fixture;
    bool oneStep;
  } cases[] = {{"empty.mid", false}, {"one_step.mid", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Sequencer sequencer;
    if (c.oneStep) sequencer.addStep(0, 0, 1024, 100);
    const std::string path = exportSequenceMidi(sequencer);
    EXPECT_EQ(path, root.path() + "Orvek Data/sequence_export.mid");
    EXPECT_EQ(path, sequenceExportPath());
    EXPECT_EQ(readFileBytes(path),
              readFileBytes(testing_support::sourcePath("tests/fixtures/sequencer/") + c.fixture));
  }
}

// Note-offs are pulled back to the track's next note-on, tracks at equal times keep track order,
// and a note-off never comes after a note-on at the same time of the same track.
TEST(MidiExport, MidoReadsThePattern) {
  TempDataRoot root;
  Sequencer sequencer;
  sequencer.addStep(0, 0, 1024, 100);
  sequencer.addStep(0, 512, 1024, 90);
  sequencer.addStep(3, 0, 2048, 60);
  sequencer.addStep(3, 4096, 256, 127);
  sequencer.addStep(7, 15360, 1024, 1);
  sequencer.param(Sequencer::kBpm).setValue(150.0f);  // the file carries no tempo
  const MidiSummary file = readWithMido(exportSequenceMidi(sequencer));

  EXPECT_EQ(file.type, 0);
  EXPECT_EQ(file.ticksPerBeat, 4096);
  EXPECT_EQ(file.tracks, 1);
  const std::vector<std::string> metas = {"0 track_name", "0 time_signature 4 4 36 8",
                                          "0 time_signature 4 4 36 8", "16383 end_of_track"};
  EXPECT_EQ(file.metas, metas);
  EXPECT_TRUE(file.others.empty());
  const std::vector<FileNote> notes = {
      {0, true, 0, 36, 100},     {0, true, 0, 39, 60},     {512, false, 0, 36, 64},
      {512, true, 0, 36, 90},    {1535, false, 0, 36, 64}, {2047, false, 0, 39, 64},
      {4096, true, 0, 39, 127},  {4351, false, 0, 39, 64}, {15360, true, 0, 43, 1},
      {16383, false, 0, 43, 64},
  };
  EXPECT_EQ(file.notes, notes);
}

TEST(MidiExport, SwingMovesTheSecondStepOfEachPair) {
  TempDataRoot root;
  struct Case {
    float swing;
    int position;
    int time;
  } cases[] = {
      {50.0f, 0, 0},      {50.0f, 1024, 1536},  {50.0f, 2048, 2048}, {50.0f, 3072, 3584},
      {50.0f, 512, 768},  {50.0f, 1536, 1792},  {-50.0f, 1024, 512}, {-50.0f, 3072, 2560},
      {-50.0f, 512, 256}, {-50.0f, 1536, 1280}, {20.0f, 1024, 1229}, {0.0f, 1024, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.swing << " " << c.position);
    Sequencer sequencer;
    sequencer.param(Sequencer::kSwing).setValue(c.swing);
    sequencer.addStep(2, c.position, 256, 100);
    const std::vector<FileNote> on = noteOns(readWithMido(exportSequenceMidi(sequencer)));
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].time, c.time);
    EXPECT_EQ(on[0].note, 38);
  }
}

// The file and live playing agree: with swing and no humanisation, each exported note-on lies
// where the live sequencer plays it (the live one to within its tick and piece resolution).
TEST(MidiExport, ExportedTimesMatchLivePlaying) {
  TempDataRoot root;
  const int positions[] = {0, 512, 1024, 1536, 2560, 3372, 5000, 7168, 9000, 12288, 15000};
  for (const float swing : {50.0f, -50.0f, 33.0f}) {
    SCOPED_TRACE(swing);
    Sequencer sequencer;
    sequencer.param(Sequencer::kSwing).setValue(swing);
    sequencer.param(Sequencer::kBpm).setValue(120.0f);
    for (int k = 0; k < 11; ++k) sequencer.addStep(k % 8, positions[k], 200, 100);

    const std::vector<FileNote> exported = noteOns(readWithMido(exportSequenceMidi(sequencer)));
    ASSERT_EQ(exported.size(), 11u);

    // Pieces of 3 frames at 48 kHz: half a tick of real time each.
    std::vector<double> liveTicks;
    std::vector<int> liveNotes;
    const int frames = 3;
    for (int piece = 0; piece * frames < 96000; ++piece) {
      const int last = sequencer.tick(frames / 48000.0);
      for (int t = 0; t <= last; ++t) {
        if (sequencer.takeNoteEvent(t) > 0) {
          liveTicks.push_back((piece + 1) * frames * 1024.0 / 6000.0);  // end of the piece
          liveNotes.push_back(36 + t);
        }
      }
    }
    ASSERT_EQ(liveTicks.size(), exported.size());
    for (size_t i = 0; i < exported.size(); ++i) {
      EXPECT_EQ(liveNotes[i], exported[i].note) << i;
      EXPECT_NEAR(liveTicks[i], exported[i].time, 3.0) << i;
    }
  }
}

// With full looseness, many exports (each shifting the shared random state) stay well formed:
// no event before the start or wrapped past the end, every note ends after it starts, velocities
// move by at most 50. Each step takes exactly two values of the shared generator.
TEST(MidiExport, LoosenessStaysInsideTheFileAndAdvancesTheSharedGenerator) {
  TempDataRoot root;
  Sequencer sequencer;
  sequencer.param(Sequencer::kLooseTime).setValue(100.0f);
  sequencer.param(Sequencer::kLooseVelo).setValue(100.0f);
  sequencer.param(Sequencer::kSwing).setValue(-50.0f);
  const int velocities[3] = {64, 120, 10};
  for (int t = 0; t < 8; ++t) {
    sequencer.addStep(t, 2 + t, 600, velocities[0]);  // near the start: jitter may move it before 0
    sequencer.addStep(t, 1024 * (2 * t + 1), 900, velocities[1]);
    sequencer.addStep(t, 16383 - 200, 1024, velocities[2]);  // near the end
  }
  int earliest = 1 << 30;
  for (int round = 0; round < 40; ++round) {
    Sequencer::setRandomState(static_cast<uint32_t>(round * 7919 + 1));
    uint32_t expectedState = Sequencer::randomState();
    for (int k = 0; k < 2 * 24; ++k) expectedState = lcg(expectedState);
    const std::string path = exportSequenceMidi(sequencer);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(Sequencer::randomState(), expectedState);

    const MidiSummary file = readWithMido(path);
    ASSERT_EQ(file.notes.size(), 48u);
    std::vector<int> openSince(8, -1);
    std::vector<int> notesSoFar(8, 0);
    for (const FileNote& n : file.notes) {
      ASSERT_GE(n.time, 0);
      ASSERT_LT(n.time, 16384 + 2048);
      const int t = n.note - 36;
      ASSERT_GE(t, 0);
      ASSERT_LT(t, 8);
      if (n.on) {
        ASSERT_EQ(openSince[static_cast<size_t>(t)], -1) << "note on while sounding";
        openSince[static_cast<size_t>(t)] = n.time;
        // A track's notes keep their order, so this is the track's step number notesSoFar[t].
        const int stored = velocities[notesSoFar[static_cast<size_t>(t)]++];
        ASSERT_GE(n.velocity, std::max(1, stored - 50));
        ASSERT_LE(n.velocity, std::min(127, stored + 49));
        earliest = std::min(earliest, n.time);
      } else {
        ASSERT_GE(openSince[static_cast<size_t>(t)], 0) << "note off without a note on";
        ASSERT_GE(n.time, openSince[static_cast<size_t>(t)]);
        openSince[static_cast<size_t>(t)] = -1;
        ASSERT_EQ(n.velocity, 64);
      }
    }
  }
  EXPECT_EQ(earliest, 0);  // some early steps were clamped to the start
}

TEST(MidiExport, FailureReturnsAnEmptyPath) {
  TempDataRoot root;
  Sequencer sequencer;
  sequencer.addStep(0, 0, 1024, 100);
  // A folder that cannot be made: its parent is a regular file.
  ASSERT_TRUE(writeTextFile("not a folder", root.path() + "blocker"));
  EXPECT_EQ(exportSequenceMidi(sequencer, root.path() + "blocker/sequence_export.mid"), "");
  // A folder in the file's place.
  ASSERT_TRUE(createParentDirectories(root.path() + "taken.mid/x"));
  EXPECT_EQ(exportSequenceMidi(sequencer, root.path() + "taken.mid"), "");
  EXPECT_EQ(pathKind(root.path() + "taken.mid"), PathKind::kFolder);
  EXPECT_FALSE(fileExists(root.path() + "blocker/sequence_export.mid"));
}

// The export and the audio thread draw from one generator at the same time.
TEST(MidiExport, ExportWhileTheAudioThreadPlays) {
  TempDataRoot root;
  Sequencer sequencer;
  sequencer.param(Sequencer::kLooseTime).setValue(100.0f);
  sequencer.param(Sequencer::kLooseVelo).setValue(100.0f);
  for (int t = 0; t < 8; ++t)
    for (int k = 0; k < 16; ++k) sequencer.addStep(t, 1024 * k, 512, 100);
  std::atomic<bool> stop{false};
  std::atomic<int> events{0};
  std::thread audio([&] {
    while (!stop.load()) {
      const int last = sequencer.tick(64 / 48000.0);
      for (int t = 0; t <= last; ++t) events += sequencer.takeNoteEvent(t) > 0;
    }
  });
  for (int round = 0; round < 30; ++round) ASSERT_FALSE(exportSequenceMidi(sequencer).empty());
  stop = true;
  audio.join();
  EXPECT_GT(events.load(), 0);
  EXPECT_EQ(readWithMido(sequenceExportPath()).notes.size(), 256u);
}
