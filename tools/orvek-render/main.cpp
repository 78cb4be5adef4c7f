// orvek-render: renders the instrument offline to a WAV file, as a DAW would drive it: the
// instance comes from the module factory, the offline host delivers transport, MIDI and blocks.
// It plays the internal sequencer (started by its MIDI start key, for a number of bars at its own
// tempo and then the tail) or a Standard MIDI File, after the instance's start-up choice, a preset
// or a saved host state; says beforehand when the render will be silent and why; prints progress
// on long renders and a summary of the length and the peak and RMS level per bus.
//
// Sections: the command line | files and the instance | the steps of a render (restore the
// project, act as the user, render to the file, the summary) | run and main.
#include <CLI/CLI.hpp>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tools/orvek-render/MidiFileEvents.h"
#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "tools/user-actions/UserActions.h"

namespace {

constexpr int kSequencerStartNote = 46;  // pitch class 10: starts the internal sequencer in kit mode
constexpr int kFirstSequencerKey = 8;    // kit mode: pitch classes 8 to 11 steer the sequencer
constexpr double kMidiTailSeconds = 1.0;
constexpr double kProgressAfterSeconds = 10.0;  // renders longer than this report progress
constexpr double kDefaultBars = 2.0;
// After the last bar the render goes on until every channel has stayed below kTailFloor (peak,
// linear; -90 dBFS) for kQuietSeconds, and for kMaxTailSeconds at most.
constexpr double kTailFloor = 3.1623e-5;
constexpr double kQuietSeconds = 0.1;
constexpr double kMaxTailSeconds = 30.0;

// ---- The command line

struct Options {
  std::string output = "out/orvek-render.wav";
  double seconds = -1.0;
  double bars = -1.0;
  double tempo = 120.0;
  double rate = 48000.0;
  int block = 512;
  int buses = 1;
  bool floatSamples = false;
  std::string preset;
  std::string state;
  std::string saveState;   // after rendering: the host's state stream (state and bypass word)
  std::string savePreset;  // after rendering: the state alone, as a preset file holds it
  std::string midi;
  std::vector<std::string> imports;  // folders of recordings dropped onto the instrument
  int64_t diceSeed = -1;             // >= 0: the dice (kit, pattern, tempo, feel) from this seed
  bool startSequencer = true;
  bool listParams = false;
  bool quiet = false;
};

bool parseNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == 0 && std::isfinite(value);
}

// A finite number (whole when asked) from lo to hi, as the option's value check.
CLI::Validator numberFrom(double lo, double hi, bool whole = false) {
  char range[64];
  std::snprintf(range, sizeof range, "%g to %g", lo, hi);
  const std::string wanted = std::string(whole ? "a whole number" : "a number") + " from " + range;
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double value = 0.0;
        if (parseNumber(text, value) && value >= lo && value <= hi &&
            (!whole || value == std::floor(value)))
          return "";
        return "wants " + wanted + ", not \"" + text + "\"";
      },
      "");  // the help text of each option already says what it takes
}

// Whole-number options are read as numbers ("512", "5.12e2") and converted once checked; flags
// that say "no" are read as given and turned round.
struct ReadAsGiven {
  double block = 512, buses = 1, dice = -1;
  bool noSequencer = false;
};

void defineOptions(CLI::App& app, Options& options, ReadAsGiven& given) {
  app.description(
      "Renders the instrument offline to a WAV file, as a DAW would drive it: the internal\n"
      "sequencer (started by its MIDI key) or a Standard MIDI File, after the instance's start-up\n"
      "choice, a preset or a saved host state.");
  // An option given twice takes its last value.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("-o,--output", options.output, "WAV file to write (default out/orvek-render.wav)")
      ->type_name("FILE");
  app.add_option("--seconds", options.seconds, "length in seconds")
      ->type_name("S")
      ->check(numberFrom(0.001, 24 * 3600.0));
  app.add_option("--bars", options.bars,
                 "length in 4/4 bars: bars the internal sequencer plays at its own tempo (the BPM "
                 "of the preset, state or dice; the host's with Host Sync on), then the sound's "
                 "tail; with --midi, bars at --tempo (default: 2 bars; with --midi the file's "
                 "length and 1 s)")
      ->type_name("N")
      ->check(numberFrom(0.001, 100000.0));
  app.add_option("--tempo", options.tempo,
                 "host tempo (default 120): the MIDI file's bars and Host Sync follow it")
      ->type_name("BPM")
      ->check(numberFrom(1.0, 999.0));
  app.add_option("--rate", options.rate, "sample rate (default 48000)")
      ->type_name("HZ")
      ->check(numberFrom(8000.0, 384000.0));
  app.add_option("--block", given.block, "block size, 1..8192 (default 512)")
      ->type_name("FRAMES")
      ->check(numberFrom(1, 8192, true));
  app.add_option("--buses", given.buses, "stereo output buses, 1..9 (default 1)")
      ->type_name("N")
      ->check(numberFrom(1, 9, true));
  app.add_flag("--float", options.floatSamples, "32-bit float samples (default 24-bit integer)");
  CLI::Option* preset = app.add_option("--preset", options.preset,
                                       "load a preset file before rendering")
                            ->type_name("FILE");
  CLI::Option* state = app.add_option("--state", options.state,
                                      "restore a saved host state (state and bypass word)")
                           ->type_name("FILE");
  preset->excludes(state);
  app.add_option("--save-state", options.saveState,
                 "after rendering, save the host state (state and bypass word)")
      ->type_name("FILE");
  app.add_option("--save-preset", options.savePreset,
                 "after rendering, save the state as a preset file")
      ->type_name("FILE");
  app.add_option("--midi", options.midi,
                 "play a Standard MIDI File (formats 0 and 1) instead of the internal sequencer; "
                 "see the note map below")
      ->type_name("FILE");
  // One folder per --import, repeatable; the values after it are never taken as more folders.
  app.add_option("--import", options.imports,
                 "import the recordings under FOLDER into the sounds folder first, as a drop of "
                 "that folder onto the instrument would (repeatable)")
      ->type_name("FOLDER")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--dice", given.dice,
                 "then roll the dice (kit, pattern, tempo, feel) from SEED: the same seed and "
                 "sounds give the same render")
      ->type_name("SEED")
      ->check(numberFrom(0, 4294967295.0, true));
  app.add_flag("--no-sequencer", given.noSequencer, "do not start the internal sequencer");
  app.add_flag("--list-params", options.listParams,
               "print the host parameters (short titles, ranges and defaults as the editor shows "
               "them, with units) and output buses, then exit");
  app.add_flag("--quiet", options.quiet, "no progress lines");
  app.footer(
      "MIDI notes (the internal sequencer plays notes 36 to 43):\n"
      "  In kit mode (\"SynthTrack\" off) a note plays a track by its pitch class: 36 + n, and every\n"
      "  octave of it, plays track n + 1 (36 track 1, 37 track 2, ..., 43 track 8). Pitch classes\n"
      "  8 to 11 play no track: they steer the internal sequencer. 45 (A) runs it while held,\n"
      "  46 (A#) starts it, 47 (B) stops it, 44 (G#) does nothing; so a General MIDI file's\n"
      "  hi-hats and toms there start or stop the pattern. With a synth track chosen every note\n"
      "  plays that track at its pitch.\n"
      "\n"
      "The same render twice: without --preset, --state or --dice a new instance makes the\n"
      "start-up choice (a preset whose path holds \"start\", else a random preset, else the dice\n"
      "from the clock), which differs from run to run. --dice SEED, --preset FILE or --state FILE\n"
      "give the same file every time (with the same sounds and options).\n"
      "\n"
      "Files: sounds, presets and settings live under $ORVEK_DATA_ROOT when it is set, else\n"
      "$XDG_DATA_HOME/Quillmoor/, else ~/.local/share/Quillmoor/ (\"Orvek Sounds/\",\n"
      "\"Orvek Presets/\", \"Orvek Data/\"); --import writes there.");
}

// True when the options are good; else false with the exit code for main (after --help 0, for
// bad usage 2, with the message and where the help is on stderr).
bool parseOptions(int argc, char** argv, Options& options, int& exitCode) {
  CLI::App app("", "orvek-render");
  ReadAsGiven given;
  defineOptions(app, options, given);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    exitCode = 0;
    return false;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "orvek-render: %s\nRun orvek-render --help for the options.\n",
                 e.what());
    exitCode = 2;
    return false;
  }
  options.block = static_cast<int>(given.block);
  options.buses = static_cast<int>(given.buses);
  options.diceSeed = static_cast<int64_t>(given.dice);
  options.startSequencer = !given.noSequencer;
  return true;
}

// ---- Files and the instance

// Makes the folders that path is written into; a folder made is said (a mistyped -o should not
// go unseen). False with a message when they cannot be made.
bool makeFoldersFor(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code error;
  if (parent.empty() || std::filesystem::is_directory(parent, error)) return true;
  if (!std::filesystem::create_directories(parent, error) || error) {
    std::fprintf(stderr, "orvek-render: cannot make the folder %s for %s: %s\n",
                 parent.c_str(), path.c_str(), error ? error.message().c_str() : "not a folder");
    return false;
  }
  std::printf("made the folder %s for %s\n", parent.c_str(), path.c_str());
  return true;
}

bool writeWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  if (!makeFoldersFor(path)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  return !out.fail();
}

// The state alone into savePreset, as the editor's Save Preset writes it (so the preset shows its
// file's name when loaded), then the host's state stream (state and bypass word) into saveState.
bool saveInstance(iplug::OfflineHost& host, const Options& options) {
  if (!options.savePreset.empty()) {
    if (!makeFoldersFor(options.savePreset)) return false;
    if (!savePresetFile(host.plugin(), options.savePreset)) {
      std::fprintf(stderr, "orvek-render: cannot write %s\n", options.savePreset.c_str());
      return false;
    }
  }
  if (options.saveState.empty()) return true;
  iplug::IByteChunk stream;
  if (!host.saveState(stream)) {
    std::fputs("orvek-render: the instrument gave no state\n", stderr);
    return false;
  }
  if (!writeWholeFile(options.saveState, stream.GetData(), static_cast<size_t>(stream.Size()))) {
    std::fprintf(stderr, "orvek-render: cannot write %s\n", options.saveState.c_str());
    return false;
  }
  return true;
}

// Ranges and defaults as the editor shows them (units and value names included).
void listParams(iplug::OfflineHost& host) {
  iplug::IPlugVST3& plugin = host.plugin();
  std::printf("%d host parameters (index, name, short title, type, range, default)\n",
              plugin.NParams());
  for (int i = 0; i < plugin.NParams(); ++i) {
    const iplug::IParam* p = plugin.GetParam(i);
    std::printf("%4d  %-22s  %-8s  %s  %s .. %s  default %s\n", i, p->GetName(), p->GetShortName(),
                p->Type() == iplug::IParam::kTypeInt ? "int   " : "double",
                p->GetDisplay(p->GetMin()).c_str(), p->GetDisplay(p->GetMax()).c_str(),
                p->GetDisplay(p->GetDefault()).c_str());
  }
  int maxBuses = 0;
  for (const iplug::IOConfig& config : plugin.GetIOConfigs())
    maxBuses = std::max(maxBuses, static_cast<int>(config.outputBuses.size()));
  std::printf("output buses:");
  for (int b = 0; b < maxBuses; ++b) {
    std::string name;
    plugin.GetBusName(iplug::kOutput, b, maxBuses, name);
    std::printf("%s \"%s\"", b == 0 ? "" : ",", name.c_str());
  }
  std::printf("\nlatency %d frames, tail %s\n", plugin.GetLatency(),
              plugin.GetTailIsInfinite() ? "infinite" : std::to_string(plugin.GetTailSize()).c_str());
}

double toDb(double level) { return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY; }

// ---- The steps of a render

void runHostTimer(void* host) { static_cast<iplug::OfflineHost*>(host)->runTimer(); }

// What a user would do in the editor before playing: drop recordings, press the dice. False, with
// a message, for a folder that is not there or an instrument without those actions.
bool actAsTheUser(iplug::OfflineHost& host, const Options& options) {
  std::string library;
  const int soundsAtStartUp = librarySoundCount(host.plugin(), library);
  for (const std::string& folder : options.imports) {
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) {
      std::fprintf(stderr, "orvek-render: --import %s: no such folder\n", folder.c_str());
      return false;
    }
    DropImportReport report;
    if (!importFolderAsDrop(host.plugin(), folder, runHostTimer, &host, report)) {
      std::fputs("orvek-render: the module's instrument does not take dropped files\n", stderr);
      return false;
    }
    if (report.found == 0) {
      std::fprintf(stderr, "orvek-render: found no audio files (WAV, AIFF or FLAC) in %s\n",
                   folder.c_str());
    } else if (!options.quiet) {
      if (report.imported == report.found) {
        std::printf("imported %d audio files from %s\n", report.imported, folder.c_str());
      } else {
        std::printf("imported %d of %d audio files from %s\n", report.imported, report.found,
                    folder.c_str());
      }
    }
    for (const std::string& refusal : report.refusals)
      std::fprintf(stderr, "orvek-render: not imported: %s\n", refusal.c_str());
  }
  if (options.diceSeed >= 0) {
    if (!rollDice(host.plugin(), DiceRoll::kBoth, static_cast<uint32_t>(options.diceSeed))) {
      std::fputs("orvek-render: the module's instrument has no dice\n", stderr);
      return false;
    }
    host.runTimer();  // the idle tick hands the new sounds and effects to the audio thread
  } else if (options.preset.empty() && options.state.empty() && soundsAtStartUp == 0 &&
             presetName(host.plugin()).empty() &&
             librarySoundCount(host.plugin(), library) > 0) {
    // The start-up choice ran when the library was still empty and drew nothing; a user who
    // drops recordings onto such an instance presses the dice next, as this does.
    rollDice(host.plugin(), DiceRoll::kBoth);
    host.runTimer();
    if (!options.quiet)
      std::puts("the dice drew a kit and a pattern from the imported sounds (from the clock: "
                "give --dice SEED for the same render every time)");
  }
  return true;
}

// Sequencer-control notes of a MIDI file (kit mode): how many, and the first one's number.
struct SequencerKeys {
  int count = 0;
  int firstNote = -1;
  int trackNotes = 0;  // note-ons that play a track
};

SequencerKeys countSequencerKeys(const MidiFileEvents& midi, bool kitMode) {
  SequencerKeys keys;
  for (const TimedMidiMsg& m : midi.events) {
    if ((m.status & 0xF0) != 0x90 || m.data2 == 0) continue;
    if (kitMode && m.data1 % 12 >= kFirstSequencerKey) {
      if (keys.count++ == 0) keys.firstNote = m.data1;
    } else {
      ++keys.trackNotes;
    }
  }
  return keys;
}

// A word before rendering when nothing will sound, saying why and what to add; and one word on a
// MIDI file's notes that steer the sequencer rather than play.
void warnOfSilence(iplug::OfflineHost& host, const Options& options, const MidiFileEvents& midi) {
  PlayInfo info;
  if (!playInfo(host.plugin(), info)) return;
  const SequencerKeys keys = countSequencerKeys(midi, info.kitMode);
  if (keys.count > 0) {
    std::fprintf(stderr,
                 "orvek-render: %s holds %d note%s of pitch classes 8 to 11 (the first is note "
                 "%d):\n"
                 "  in kit mode these play no track but steer the internal sequencer (45 runs it "
                 "while held,\n"
                 "  46 starts it, 47 stops it); see the note map in --help\n",
                 options.midi.c_str(), keys.count, keys.count == 1 ? "" : "s", keys.firstNote);
  }
  std::string library;
  const int librarySounds = librarySoundCount(host.plugin(), library);
  if (options.preset.empty() && options.state.empty() && librarySounds == 0) {
    // Without a sound in the library the start-up choice and the dice find nothing to load and
    // no pattern to play (a preset or a state brings its own sounds).
    std::fprintf(stderr,
                 "orvek-render: there are no sounds in %s, so the render will be silent.\n"
                 "  Import recordings (WAV, AIFF or FLAC files) with --import FOLDER; the dice\n"
                 "  then draw a kit from them, e.g.: orvek-render --import ~/samples --dice 1\n",
                 library.c_str());
    return;
  }
  if (info.tracksWithSound == 0) {
    std::fprintf(stderr,
                 "orvek-render: no track has a sound (the sounds %s names are not in %s?), so the "
                 "render will be silent.\n"
                 "  Import the recordings with --import FOLDER, or draw a kit with --dice SEED.\n",
                 !options.preset.empty() ? options.preset.c_str()
                 : !options.state.empty() ? options.state.c_str() : "the instrument",
                 library.c_str());
  } else if (options.midi.empty() && !options.startSequencer) {
    std::fputs("orvek-render: with --no-sequencer and no --midi nothing plays the instrument, so "
               "the render will be silent.\n  Give --midi FILE, or leave --no-sequencer out.\n",
               stderr);
  } else if (options.midi.empty() && info.steps == 0) {
    std::fputs("orvek-render: the pattern has no steps, so the render will be silent.\n"
               "  Draw one with --dice SEED, or play notes with --midi FILE.\n",
               stderr);
  } else if (!options.midi.empty() && keys.trackNotes == 0 && keys.count == 0) {
    std::fprintf(stderr,
                 "orvek-render: %s holds no notes, so the render will be silent.\n", 
                 options.midi.c_str());
  }
}

// How long to render: a body of frames and, for the internal sequencer, the tail after it.
struct RenderPlan {
  int64_t bodyFrames = 0;
  bool tail = false;       // stop the sequencer after the body and render until the sound ends
  double bars = 0.0;       // with tail: the bars of the body and their tempo
  double tempo = 0.0;
};

// --seconds as it stands; --midi: --bars at --tempo, else the file and a second; the internal
// sequencer: --bars (default 2) at the tempo the sequencer plays, then its tail.
RenderPlan planRender(iplug::OfflineHost& host, const Options& options, const MidiFileEvents& midi) {
  RenderPlan plan;
  double seconds = options.seconds;
  if (seconds < 0.0 && options.midi.empty()) {
    PlayInfo info;
    plan.tempo = options.tempo;
    if (playInfo(host.plugin(), info) && !info.hostSync) plan.tempo = info.tempo;
    plan.bars = options.bars > 0.0 ? options.bars : kDefaultBars;
    plan.tail = true;
    seconds = plan.bars * 4.0 * 60.0 / plan.tempo;
  } else if (seconds < 0.0) {
    seconds = options.bars > 0.0 ? options.bars * 4.0 * 60.0 / options.tempo
                                 : midi.lengthSeconds + kMidiTailSeconds;
  }
  plan.bodyFrames = std::max<int64_t>(1, std::llround(seconds * options.rate));
  return plan;
}

struct Levels {
  std::vector<double> peak;        // per channel
  std::vector<double> sumSquares;  // per channel
};

// The output file (folders made and said); null with a message when it cannot be written.
SNDFILE* openOutput(const Options& options, int channels) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(options.rate));
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (options.floatSamples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
  if (!makeFoldersFor(options.output)) return nullptr;
  SNDFILE* file = sf_open(options.output.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "orvek-render: cannot write %s: %s\n", options.output.c_str(),
                 sf_strerror(nullptr));
    return nullptr;
  }
  // A float file's PEAK chunk carries the time of writing, so equal renders would differ in it;
  // the summary gives the peaks instead. Must be set before the first sample is written.
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // Clip rather than wrap integer samples; floats are written as they are.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return file;
}

// What the render came to.
struct Rendered {
  int64_t frames = 0;
  int64_t tailFrames = 0;  // after the body (the sequencer stopped)
  bool tailCut = false;    // the tail still sounded at its longest
  double tailLevel = 0.0;  // peak of the tail's last quiet window when cut
};

// Plays the transport from the song's start block by block into file, measuring every channel:
// the plan's body, then (with a tail) the sequencer stopped as the play button stops it and the
// blocks until every channel stayed below the floor for a while. False with a message when the
// instrument or the file fails.
bool renderBlocks(iplug::OfflineHost& host, const Options& options, const MidiFileEvents& midi,
                  const RenderPlan& plan, SNDFILE* file, Levels& levels, Rendered& rendered) {
  host.setTempo(options.tempo);
  host.setSongPosition(0.0);
  host.setPlaying(true);
  if (options.midi.empty() && options.startSequencer)
    host.queueMidi(iplug::IMidiMsg(0, 0x90, kSequencerStartNote, 100));

  const int channels = host.outputChannels();
  levels.peak.assign(static_cast<size_t>(channels), 0.0);
  levels.sumSquares.assign(static_cast<size_t>(channels), 0.0);
  std::vector<float> interleaved(static_cast<size_t>(options.block * channels));
  size_t nextMidi = 0;
  const double bodySeconds = static_cast<double>(plan.bodyFrames) / options.rate;
  const bool showProgress = !options.quiet && bodySeconds > kProgressAfterSeconds;
  const auto quietFrames = static_cast<int64_t>(std::llround(kQuietSeconds * options.rate));
  const auto maxTailFrames = static_cast<int64_t>(std::llround(kMaxTailSeconds * options.rate));
  int64_t lastLoud = -1;  // the last frame of the tail with a sample above the floor
  double windowPeak = 0.0;
  int reportedTenths = 0;
  int64_t done = 0;
  for (;;) {
    int64_t wanted = plan.bodyFrames - done;
    if (wanted <= 0) {
      if (!plan.tail) break;
      const int64_t tailDone = done - plan.bodyFrames;
      if (tailDone == 0) stopSequencer(host.plugin());  // the first step of the next bar never plays
      if (done - std::max(lastLoud, plan.bodyFrames - 1) > quietFrames) break;
      if (tailDone >= maxTailFrames) {
        rendered.tailCut = true;
        rendered.tailLevel = windowPeak;
        break;
      }
      wanted = options.block;
    }
    const int frames = static_cast<int>(std::min<int64_t>(options.block, wanted));
    for (; nextMidi < midi.events.size() && midi.events[nextMidi].frame < done + frames;
         ++nextMidi) {
      const TimedMidiMsg& m = midi.events[nextMidi];
      host.queueMidi(iplug::IMidiMsg(static_cast<int>(std::max<int64_t>(0, m.frame - done)),
                                     m.status, m.data1, m.data2));
    }
    if (!host.processBlock(frames)) {
      std::fputs("orvek-render: the instrument refused a block\n", stderr);
      return false;
    }
    double blockPeak = 0.0;
    int64_t blockLastLoud = -1;
    for (int c = 0; c < channels; ++c) {
      const float* samples = host.channel(c);
      const auto at = static_cast<size_t>(c);
      for (int i = 0; i < frames; ++i) {
        const double x = samples[i];
        const double magnitude = std::fabs(x);
        levels.peak[at] = std::max(levels.peak[at], magnitude);
        levels.sumSquares[at] += x * x;
        blockPeak = std::max(blockPeak, magnitude);
        if (magnitude > kTailFloor) blockLastLoud = std::max<int64_t>(blockLastLoud, done + i);
        interleaved[static_cast<size_t>(i * channels + c)] = samples[i];
      }
    }
    if (blockLastLoud >= 0) lastLoud = blockLastLoud;
    windowPeak = blockPeak;
    if (sf_writef_float(file, interleaved.data(), frames) != frames) {
      std::fprintf(stderr, "orvek-render: writing %s failed: %s\n", options.output.c_str(),
                   sf_strerror(file));
      return false;
    }
    done += frames;
    if (showProgress && done <= plan.bodyFrames) {
      const int tenths = static_cast<int>(done * 10 / plan.bodyFrames);
      if (tenths > reportedTenths) {
        reportedTenths = tenths;
        std::fprintf(stderr, "  %3d%%  %.1f s of %.1f s\n", tenths * 10,
                     static_cast<double>(done) / options.rate, bodySeconds);
      }
    }
  }
  rendered.frames = done;
  rendered.tailFrames = done - plan.bodyFrames;
  return true;
}

// The WAV file whole, or none: a failed render never leaves a file that looks complete.
bool renderToFile(iplug::OfflineHost& host, const Options& options, const MidiFileEvents& midi,
                  const RenderPlan& plan, Levels& levels, Rendered& rendered) {
  SNDFILE* file = openOutput(options, host.outputChannels());
  if (file == nullptr) return false;
  bool ok = renderBlocks(host, options, midi, plan, file, levels, rendered);
  if (sf_close(file) != 0) ok = false;
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(options.output, ignored);
  }
  return ok;
}

void printSummary(iplug::OfflineHost& host, const Options& options, const RenderPlan& plan,
                  const Rendered& rendered, const Levels& levels) {
  std::printf("%s: %.3f s (%lld frames) at %ld Hz, %d bus%s, %s\n", options.output.c_str(),
              static_cast<double>(rendered.frames) / options.rate,
              static_cast<long long>(rendered.frames), std::lround(options.rate), options.buses,
              options.buses == 1 ? "" : "es", options.floatSamples ? "32-bit float" : "24-bit");
  if (plan.tail) {
    std::printf("  %g bar%s at %g BPM (%.3f s), then %.3f s of tail\n", plan.bars,
                plan.bars == 1.0 ? "" : "s", plan.tempo,
                static_cast<double>(plan.bodyFrames) / options.rate,
                static_cast<double>(rendered.tailFrames) / options.rate);
  }
  for (int b = 0; b < options.buses; ++b) {
    std::string name;
    host.plugin().GetBusName(iplug::kOutput, b, options.buses, name);
    const size_t l = static_cast<size_t>(2 * b);
    const double busPeak = std::max(levels.peak[l], levels.peak[l + 1]);
    const double busRms = std::sqrt((levels.sumSquares[l] + levels.sumSquares[l + 1]) /
                                    (2.0 * static_cast<double>(rendered.frames)));
    std::printf("  %-8s peak %7.1f dBFS   RMS %7.1f dBFS\n", name.c_str(), toDb(busPeak),
                toDb(busRms));
  }
  if (rendered.tailCut) {
    std::fprintf(stderr,
                 "orvek-render: cut the tail %g s after the last bar, at %.3f s, still at %.1f "
                 "dBFS; give --seconds for a longer render\n",
                 kMaxTailSeconds, static_cast<double>(rendered.frames) / options.rate,
                 toDb(rendered.tailLevel));
  }
}

// ---- Run and main

int run(const Options& options) {
  iplug::PluginFactory* factory = GetPluginFactory();
  iplug::OfflineHost host(*factory, "orvek-render (offline host)");
  factory->release();  // the host holds its own reference
  if (!host.loaded()) {
    std::fprintf(stderr, "orvek-render: %s\n", host.error().c_str());
    return 1;
  }
  if (options.listParams) {
    listParams(host);
    return 0;
  }
  if (!restoreProject(host, options.preset, options.state, "orvek-render")) return 1;
  if (!host.setup(options.rate, options.block, options.buses)) {
    std::fprintf(stderr, "orvek-render: %s\n", host.error().c_str());
    return 1;
  }
  if (!actAsTheUser(host, options)) return 1;

  MidiFileEvents midi;
  if (!options.midi.empty()) {
    std::string error;
    if (!readMidiFileEvents(options.midi, options.rate, midi, error)) {
      std::fprintf(stderr, "orvek-render: %s\n", error.c_str());
      return 1;
    }
  }
  warnOfSilence(host, options, midi);
  const RenderPlan plan = planRender(host, options, midi);
  Levels levels;
  Rendered rendered;
  if (!renderToFile(host, options, midi, plan, levels, rendered)) return 1;
  if (!saveInstance(host, options)) return 1;
  printSummary(host, options, plan, rendered, levels);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int exitCode = 0;
  if (!parseOptions(argc, argv, options, exitCode)) return exitCode;
  return run(options);
}
