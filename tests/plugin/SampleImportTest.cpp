// Sample import: which dropped paths are collected, the sound files written (named after the
// audio files, through the block-wise decoder, the same blob as the whole-file analysis), the
// queue worked off one file per idle tick, and refused files that leave everything as it was.
#include "plugin/SampleImport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/analyser/Analyser.h"
#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "plugin/AudioDecoder.h"
#include "plugin/Paths.h"
#include "plugin/Tambrel.h"
#include "core/Files.h"
#include "core/Text.h"
#include "tests/support/TestSupport.h"

using testing_support::TempDataRoot;
using testing_support::TempFolder;

namespace {

// -R: repeatable noise, so a test sees the same recordings on every run.
void sox(const std::string& arguments) {
  // -D keeps sox from dithering when it reduces the bit depth, so a sound made with vol 0 is
  // written as zeros and not as faint noise. The redirection puts sox's error text in the same
  // stream as its normal output.
  const std::string command = "sox -D -R " + arguments + " 2>&1";
  // A fatal assertion in a helper returns from the helper alone: the test is marked as failed but
  // runs on, so later failures about a missing file may just follow from this one.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A short decaying sound made by sox into path, with the output options given.
void makeSound(const std::string& path, const std::string& options, const std::string& synth) {
  // sox does not create folders, and the tests ask for paths such as Kit/Hats/closed.aiff. Folders
  // that exist already are left alone.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // With -n there is no input file, so the options before the path describe the output. The path
  // is quoted because some test names contain spaces, such as "Long Hit.wav".
  sox("-n " + options + " \"" + path + "\" synth " + synth);
}

// Makes 0.3 s of pink noise with no fade-in and a fade-out of 0.28 s, so it starts to decay after
// 0.02 s. The file type follows from the extension in path.
void makeHit(const std::string& path, const std::string& options = "-r 44100 -b 16") {
  makeSound(path, options, "0.3 pinknoise fade 0 0.3 0.28");
}

// Lists the imported sounds by their path below the user folder, for example "Kit/kick.blob".
// Before the first import the folder does not exist, which counts as no sounds. The tests compare
// the list in order, so they depend on the order listFiles gives.
std::vector<std::string> userSounds() {
  const std::string folder = soundsFolderPath() + kUserSoundFolder;
  if (pathKind(folder) != PathKind::kFolder) return {};
  return listFiles(folder);
}

// Runs the plug-in inside an offline host. The tests declare their TempDataRoot before this
// object, so the plug-in is built after the root is set up and destroyed before the root is.
class HostedTambrel {
 public:
  HostedTambrel() {
    iplug::PluginFactory* factory = GetPluginFactory();
    host = std::make_unique<iplug::OfflineHost>(*factory, "test host");
    factory->release();
  }
  // The cast is unchecked and relies on the factory building a Tambrel. The reference is valid for
  // as long as host is.
  Tambrel& plugin() { return static_cast<Tambrel&>(host->plugin()); }
  std::unique_ptr<iplug::OfflineHost> host;
};

}  // namespace

TEST(SampleImport, ExtensionsAreMatchedAtTheEndIgnoringCase) {
  struct Case {
    const char* path;
    bool audio;
  };
  // The last three refused paths have the extension's letters in the wrong place: at the start,
  // without a dot, or in a path too short to hold one.
  for (const Case& c : {Case{"kick.WAV", true}, Case{"a/b.aif", true}, Case{"x.AIFF", true},
                        Case{"loop.flac", true}, Case{"song.mp3", false},
                        Case{"wav.txt", false}, Case{"flac", false}, Case{"", false}}) {
    EXPECT_EQ(hasExtension(c.path, kAudioExtensions, true), c.audio) << c.path;
  }
  EXPECT_FALSE(hasExtension("kick.WAV", kAudioExtensions, false));
  // An empty list of extensions matches nothing.
  EXPECT_FALSE(hasExtension("kick.wav", {}, true));
}

TEST(SampleImport, DroppedFoldersAreSearchedWithoutFollowingLinksToFolders) {
  TempFolder temp;
  const std::string drums = temp.path() + "Drums/";
  std::filesystem::create_directories(drums + "Sub");
  std::filesystem::create_directories(temp.path() + "Elsewhere");
  for (const char* file : {"Drums/Sub/snare.aiff", "Drums/kick.WAV", "Drums/notes.txt",
                           "Drums/song.mp3", "Elsewhere/far.wav", "loose.flac", "loose.ogg"}) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is collected. One byte of text is enough, because collecting goes by name and does not
    // look at the content.
    std::ofstream(temp.path() + file) << "x";
  }
  // Following this link would add far.wav to the entries.
  std::filesystem::create_directory_symlink(temp.path() + "Elsewhere", drums + "link");
  // This link points back to the folder above it, so a search that followed it would go round in
  // circles.
  std::filesystem::create_directory_symlink(drums, drums + "Sub/loop");

  std::vector<std::pair<std::string, std::string>> entries;
  // Drums is passed with and without its closing slash, and both must give the same base folder
  // and names. The .ogg file and the missing path are left out without stopping the rest.
  collectImportEntries({drums, temp.path() + "loose.flac", temp.path() + "loose.ogg",
                        temp.path() + "missing.wav", temp.path() + "Drums"},
                       entries);
  // An entry is a base folder and a path below it, and the dropped folder's own name stays in that
  // path. A folder dropped twice is listed twice. kick.WAV comes before Sub, which plain byte
  // order would reverse, as a capital S sorts before a small k.
  const std::vector<std::pair<std::string, std::string>> expected{
      {temp.path(), "Drums/kick.WAV"}, {temp.path(), "Drums/Sub/snare.aiff"},
      {temp.path(), "loose.flac"},     {temp.path(), "Drums/kick.WAV"},
      {temp.path(), "Drums/Sub/snare.aiff"}};
  EXPECT_EQ(entries, expected);
}

TEST(SampleImport, SoundFileHoldsTheBlobOfTheWholeFileAnalysis) {
  TempDataRoot root;
  TempFolder temp;
  // Stereo at 48 kHz, 24-bit, long enough that the block-wise reading skips most of it.
  const std::string path = temp.path() + "Long Hit.wav";
  makeSound(path, "-r 48000 -c 2 -b 24", "3 pinknoise sine 200 fade 0 3 2.9");
  std::string soundName, message;
  ASSERT_TRUE(writeImportedSound(temp.path(), "Long Hit.wav", soundName, message)) << message;
  // The sound name includes the user folder but no extension, so the extension is added below to
  // find the file.
  EXPECT_EQ(soundName, "0 User/Long Hit");
  const std::vector<uint8_t> bytes =
      readFileBytes(soundsFolderPath() + "0 User/Long Hit" + kSoundExtension);
  // The file holds one blob record and nothing else.
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kBlobRecordSize));

  float rate = 0.0f;
  int channelCount = 0;
  const std::vector<float> samples = loadAudioChannel(path, rate, true, channelCount, message);
  Blob whole;
  ASSERT_TRUE(analyzeAudio(whole, samples, rate, true, 0));
  EXPECT_EQ(whole.toBytes(), bytes);
}

// The queue reads a long recording a slice per idle tick (both passes over it), so no tick of the
// editor's timer waits for the whole file; the sound is the whole-file analysis all the same.
TEST(SampleImport, TheQueueReadsALongFileInSlicesOverIdleTicks) {
  TempDataRoot root;
  TempFolder temp;
  HostedTambrel hosted;
  Tambrel& plugin = hosted.plugin();
  const std::string kit = temp.path() + "Kit/";
  makeSound(kit + "a long.wav", "-r 44100 -b 16", "30 pinknoise fade 0 30 29");
  makeHit(kit + "b.wav");
  makeHit(kit + "c.flac");
  AudioFileReader probe;
  std::string message;
  // The frame count comes from the decoder itself, so the expected number of ticks rests on the
  // same figure as the import.
  ASSERT_TRUE(probe.open(kit + "a long.wav", message)) << message;
  const int64_t frames = probe.frameCount();

  plugin.importDroppedFiles({kit}, ImportSlot::kNone);
  ASSERT_EQ(plugin.importQueue().entries.size(), 3u);
  // An index of -1 means the queue is waiting; setting it to 0 starts it at the first entry, as
  // the dialog does.
  plugin.importQueue().index = 0;
  // Two passes over the file, divided by the slice and rounded up. 30 s at 44100 Hz is 1,323,000
  // frames, so 2,646,000 in both passes; a slice of 1,000,000 would need 3 ticks.
  const int64_t expectedTicks = (2 * frames + kImportFramesPerTick - 1) / kImportFramesPerTick;
  // With fewer ticks the loop below would hardly see a half-read file, and the test would show
  // little about slicing.
  ASSERT_GT(expectedTicks, 2);
  int64_t ticks = 0, previousRead = 0;
  // The limit on ticks ends the loop if the queue never moves on, so the test fails on the count
  // below and does not hang.
  while (plugin.importQueue().index == 0 && ticks <= expectedTicks) {
    plugin.OnIdle();
    ++ticks;
    // The tick that finishes the file may read less than a full slice, so the checks below are for
    // unfinished ticks.
    if (plugin.importQueue().index != 0) break;
    ASSERT_NE(plugin.importQueue().job, nullptr);
    const int64_t read = plugin.importQueue().job->framesRead();
    EXPECT_EQ(read - previousRead, kImportFramesPerTick) << "tick " << ticks;
    previousRead = read;
    EXPECT_TRUE(userSounds().empty()) << "tick " << ticks;
  }
  EXPECT_EQ(ticks, expectedTicks);
  // The finishing tick does not start on the next file; the two short files then take one tick
  // each.
  EXPECT_EQ(userSounds(), std::vector<std::string>{"Kit/a long.blob"});
  plugin.OnIdle();
  plugin.OnIdle();
  EXPECT_EQ(userSounds().size(), 3u);
  EXPECT_EQ(plugin.importQueue().importedCount, 3);

  float rate = 0.0f;
  int channelCount = 0;
  const std::vector<float> samples =
      loadAudioChannel(kit + "a long.wav", rate, true, channelCount, message);
  Blob whole;
  ASSERT_TRUE(analyzeAudio(whole, samples, rate, true, 0));
  EXPECT_EQ(readFileBytes(soundsFolderPath() + "0 User/Kit/a long.blob"), whole.toBytes());
}

// Cancelling the queue (the dialog clears the entries) or a new drop while a file is half read
// drops its import: nothing of it is written later.
TEST(SampleImport, AHalfReadFileIsDroppedWithTheQueue) {
  TempDataRoot root;
  TempFolder temp;
  HostedTambrel hosted;
  Tambrel& plugin = hosted.plugin();
  const std::string kit = temp.path() + "Kit/";
  makeSound(kit + "a long.wav", "-r 44100 -b 16", "20 pinknoise fade 0 20 19");
  makeHit(kit + "b.wav");
  makeHit(kit + "c.wav");
  // Both rounds use the same plug-in, so the second also shows that a cancelled queue can be
  // filled and started again.
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "dropped anew");
    plugin.importDroppedFiles({kit}, ImportSlot::kNone);
    plugin.importQueue().index = 0;
    plugin.OnIdle();
    // Guards the test itself: if one tick could finish the 20 s file, there would be no half-read
    // import to drop.
    ASSERT_NE(plugin.importQueue().job, nullptr);
    if (cancel) {
      // The index still stands at 0 here, and the job still exists. The next idle ticks have to
      // notice the empty queue and reset both.
      plugin.importQueue().entries.clear();
    } else {
      plugin.importDroppedFiles({kit}, ImportSlot::kNone);  // waits for the dialog again
    }
    for (int tick = 0; tick < 40; ++tick) plugin.OnIdle();
    EXPECT_EQ(plugin.importQueue().job, nullptr);
    // After cancelling, the index has been reset by the idle ticks; after the new drop, it stays
    // at -1 although three entries are waiting.
    EXPECT_EQ(plugin.importQueue().index, -1);
    EXPECT_TRUE(userSounds().empty());
  }
}

// Any slicing gives the same blob, to the byte, as reading the file at once.
TEST(SampleImport, TheBlobDoesNotDependOnTheSlices) {
  TempFolder temp;
  const std::string path = temp.path() + "hit.flac";
  makeSound(path, "-r 48000 -c 2 -b 24", "2 pinknoise sine 300 fade 0 2 1.9");
  Blob atOnce;
  std::string message;
  ASSERT_TRUE(analyzeAudioFile(path, atOnce, message)) << message;
  // The file has 96000 frames. Neither 777 nor 4096 divides that evenly, and 100000 is more than a
  // whole pass.
  for (const int64_t slice : {int64_t{1}, int64_t{777}, int64_t{4096}, int64_t{100000}}) {
    SCOPED_TRACE(slice);
    AudioFileAnalysis analysis(path);
    Blob sliced;
    int steps = 0;
    AudioFileAnalysis::State state;
    do {
      state = analysis.step(slice, sliced, message);
      ++steps;
      // An upper bound, since the last step may read less: 248 steps of 777 allow 192,696 frames,
      // but both passes together have 192,000.
      EXPECT_LE(analysis.framesRead(), steps * slice);
    } while (state == AudioFileAnalysis::State::kReading);
    ASSERT_EQ(state, AudioFileAnalysis::State::kDone) << message;
    // Frames are counted once for both channels: 2 s at 48000 Hz, read twice.
    EXPECT_EQ(analysis.framesRead(), 2 * 96000);
    EXPECT_EQ(sliced.toBytes(), atOnce.toBytes());
  }
}

TEST(SampleImport, FolderOfFormatsRatesAndDepthsBecomesNamedSounds) {
  TempDataRoot root;
  TempFolder temp;
  HostedTambrel hosted;
  Tambrel& plugin = hosted.plugin();
  const std::string kit = temp.path() + "Kit/";
  makeHit(kit + "kick.wav", "-r 44100 -b 16");
  makeHit(kit + "Hats/closed.aiff", "-r 48000 -b 24");
  makeHit(kit + "Hats/open.AIF", "-r 22050 -b 8");
  makeHit(kit + "snare.flac", "-r 96000 -b 24 -c 2");
  makeHit(kit + "rim.wav", "-r 32000 -e floating-point -b 32");
  // A sixth file in the folder that must not become an entry.
  std::ofstream(kit + "readme.txt") << "kit notes";

  plugin.importDroppedFiles({kit}, ImportSlot::kNone);
  // More than two: they wait, and nothing is written until the dialog starts the queue.
  ASSERT_EQ(plugin.importQueue().entries.size(), 5u);
  EXPECT_EQ(plugin.importQueue().index, -1);
  plugin.OnIdle();
  EXPECT_TRUE(userSounds().empty());

  plugin.importQueue().index = 0;
  // Each file is short enough for one tick. After the fifth the index is 5, one past the last
  // entry, and the entries are still there until the next tick.
  for (size_t tick = 1; tick <= 5; ++tick) {
    plugin.OnIdle();
    EXPECT_EQ(userSounds().size(), tick);
    EXPECT_EQ(plugin.importQueue().index, static_cast<int>(tick));
  }
  plugin.OnIdle();  // past the end: the queue empties
  EXPECT_TRUE(plugin.importQueue().entries.empty());
  EXPECT_EQ(plugin.importQueue().index, -1);

  const std::vector<std::string> expected{"Kit/Hats/closed.blob", "Kit/Hats/open.blob",
                                          "Kit/kick.blob", "Kit/rim.blob", "Kit/snare.blob"};
  EXPECT_EQ(userSounds(), expected);
  for (const std::string& sound : expected) {
    const std::vector<uint8_t> bytes = readFileBytes(soundsFolderPath() + "0 User/" + sound);
    // Reading the file back must use up exactly one record, which shows that the sound can be
    // loaded and not just that a file exists.
    Blob blob;
    EXPECT_EQ(blob.read(bytes.data(), static_cast<int>(bytes.size()), nullptr), kBlobRecordSize)
        << sound;
  }
}

TEST(SampleImport, UpToTwoFilesAreImportedAtOnceAndANewDropClearsTheQueue) {
  TempDataRoot root;
  TempFolder temp;
  HostedTambrel hosted;
  Tambrel& plugin = hosted.plugin();
  makeHit(temp.path() + "kick.WAV");
  makeHit(temp.path() + "snare.wav");
  makeHit(temp.path() + "hat.wav");
  plugin.importDroppedFiles({temp.path() + "kick.WAV", temp.path() + "snare.wav",
                             temp.path() + "hat.wav"}, ImportSlot::kB);
  ASSERT_EQ(plugin.importQueue().entries.size(), 3u);
  // No idle tick follows, so both sounds must be written within this call. hat.wav from the
  // earlier drop never gets imported.
  plugin.importDroppedFiles({temp.path() + "kick.WAV", temp.path() + "snare.wav"}, ImportSlot::kB);
  EXPECT_TRUE(plugin.importQueue().entries.empty());
  EXPECT_EQ(plugin.importQueue().index, -1);
  EXPECT_EQ(userSounds(), (std::vector<std::string>{"kick.blob", "snare.blob"}));
}

// The explicit choices are paired with transform values that point to the other slot, so the
// choice must win. Without a choice, exactly 0.5 still gives slot A.
TEST(SampleImport, FirstSlotFollowsTheChoiceOrTheTrackTransform) {
  EXPECT_EQ(firstImportSlot(ImportSlot::kA, 0.9f), ImportSlot::kA);
  EXPECT_EQ(firstImportSlot(ImportSlot::kB, 0.1f), ImportSlot::kB);
  EXPECT_EQ(firstImportSlot(ImportSlot::kNone, 0.7f), ImportSlot::kB);
  EXPECT_EQ(firstImportSlot(ImportSlot::kNone, 0.5f), ImportSlot::kA);
}

TEST(SampleImport, RefusedFilesLeaveTheSoundsFolderAsItWasWithAMessage) {
  TempDataRoot root;
  TempFolder temp;
  HostedTambrel hosted;
  Tambrel& plugin = hosted.plugin();
  makeSound(temp.path() + "silent.wav", "-r 44100 -b 16", "0.5 sine 440 vol 0");
  makeHit(temp.path() + "whole.flac");
  {
    std::ifstream in(temp.path() + "whole.flac", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A third of the bytes leaves a file that starts as proper FLAC and breaks off early, unlike
    // text.wav, which is not audio from its first byte.
    std::ofstream(temp.path() + "cut.flac", std::ios::binary) << bytes.substr(0, bytes.size() / 3);
  }
  std::ofstream(temp.path() + "text.wav") << "not audio at all";
  // Sounds of those names exist already: a refused import must not touch them.
  const std::vector<uint8_t> previous = Blob().toBytes();
  for (const char* name : {"silent", "cut", "text"}) {
    ASSERT_TRUE(writeFile(previous.data(), previous.size(),
                          soundsFolderPath() + "0 User/" + name + ".blob", true));
  }
  const auto before = userSounds();

  for (const char* name : {"silent.wav", "cut.flac", "text.wav"}) {
    SCOPED_TRACE(name);
    // Cleared so that a message left from the previous file cannot pass the check below.
    plugin.clearStatusText();
    EXPECT_FALSE(plugin.importSampleFile(temp.path(), name, ImportSlot::kA));
    EXPECT_NE(std::string(plugin.statusText()).find(name), std::string::npos) << plugin.statusText();
    EXPECT_EQ(readFileBytes(soundsFolderPath() + "0 User/" + stripExtension(name) + ".blob"),
              previous);
  }
  EXPECT_EQ(userSounds(), before);

  // In the queue a refused file is passed over and the rest go on.
  plugin.importDroppedFiles({temp.path() + "silent.wav", temp.path() + "text.wav",
                             temp.path() + "whole.flac"}, ImportSlot::kNone);
  plugin.importQueue().index = 0;
  // Three ticks for the three entries and one more past the end. Three of the names below were
  // there beforehand, so whole.blob is the one new sound.
  for (int tick = 0; tick < 4; ++tick) plugin.OnIdle();
  EXPECT_EQ(userSounds(), (std::vector<std::string>{"cut.blob", "silent.blob", "text.blob",
                                                    "whole.blob"}));
}

// A file of silence is "silent"; a stereo file whose channels cancel in the mono mix is told apart.
TEST(SampleImport, SilenceOfTheFileAndOfItsMonoMixAreToldApart) {
  TempFolder temp;
  makeSound(temp.path() + "tone.wav", "-r 44100 -e floating-point -b 32", "0.5 sine 440 vol 0.5");
  // The second channel is the first multiplied by -1, so a sample of 0.5 meets -0.5 and the mix is
  // zero throughout, though neither channel is silent.
  sox("\"" + temp.path() + "tone.wav\" \"" + temp.path() + "cancelling.wav\" remix 1 1v-1");
  sox("\"" + temp.path() + "tone.wav\" \"" + temp.path() + "left only.wav\" remix 1 0");
  makeSound(temp.path() + "silent.wav", "-r 44100 -b 16", "0.5 sine 440 vol 0");
  // Its mono mix is silent too, so this case checks that silence of the file itself takes
  // precedence in the message.
  makeSound(temp.path() + "silent stereo.wav", "-r 44100 -b 16 -c 2", "0.5 sine 440 vol 0");
  struct Case {
    const char* name;
    bool imported;
    const char* message;
  } cases[] = {
      {"cancelling.wav", false, "\"cancelling.wav\" is silent when mixed to mono"},
      {"left only.wav", true, ""},
      {"silent.wav", false, "\"silent.wav\" is silent"},
      {"silent stereo.wav", false, "\"silent stereo.wav\" is silent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blob blob;
    std::string message;
    EXPECT_EQ(analyzeAudioFile(temp.path() + c.name, blob, message), c.imported);
    EXPECT_EQ(message, c.message);
  }
}

TEST(SampleImport, ReadingALongFileAllocatesNoMoreThanAShortOne) {
  // Only the start of a sound can reach a blob, and the file is read in blocks: a two-minute
  // recording costs the heap what a one-second one does (libsndfile's own buffers aside).
  TempFolder temp;
  makeSound(temp.path() + "short.wav", "-r 16000 -b 16", "1 pinknoise fade 0 1 0.9");
  makeSound(temp.path() + "long.wav", "-r 16000 -b 16", "120 pinknoise fade 0 120 119");
  int64_t allocations[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const std::string path = temp.path() + (k == 0 ? "short.wav" : "long.wav");
    Blob blob;
    std::string message;
    // Created after the path, blob and message, so their own construction is not counted.
    testing_support::AllocationGuard guard;
    ASSERT_TRUE(analyzeAudioFile(path, blob, message)) << message;
    allocations[k] = guard.count();
  }
  // The counts must be equal, not just close: a buffer that grew with 1,920,000 frames instead of
  // 16,000 would show up here.
  EXPECT_EQ(allocations[1], allocations[0]);
}

TEST(SampleImport, ImportedSoundLoadsIntoTheSelectedTracksSlot) {
  TempDataRoot root;
  TempFolder temp;
  HostedTambrel hosted;
  Tambrel& plugin = hosted.plugin();
  plugin.setSelectedTrack(3);
  makeHit(temp.path() + "Kick 1.wav");
  std::ofstream(temp.path() + "text.wav") << "not audio at all";
  // These references look into the engine and show later loads, while aBefore and aName are copies
  // of the state before the import.
  const Blob& a = plugin.engine().tracks[3].sounds.a;
  const Blob& b = plugin.engine().tracks[3].sounds.b;
  const std::vector<uint8_t> aBefore = a.toBytes();
  const std::string aName = a.name;

  ASSERT_TRUE(plugin.importSampleFile(temp.path(), "Kick 1.wav", ImportSlot::kB));
  EXPECT_EQ(b.name, "0 User/Kick 1");
  EXPECT_EQ(b.present, 1);
  EXPECT_EQ(b.toBytes(), readFileBytes(soundsFolderPath() + "0 User/Kick 1.blob"));
  EXPECT_EQ(a.toBytes(), aBefore);  // the other slot is untouched

  // Aimed at slot A, which still has its first sound, so a refused file that cleared or renamed
  // the slot would be noticed.
  EXPECT_FALSE(plugin.importSampleFile(temp.path(), "text.wav", ImportSlot::kA));
  EXPECT_EQ(a.toBytes(), aBefore);
  EXPECT_EQ(a.name, aName);
  for (int t = 0; t < 8; ++t) {
    if (t != 3) {
      EXPECT_NE(plugin.engine().tracks[t].sounds.b.name, "0 User/Kick 1") << t;
    }
  }
}
