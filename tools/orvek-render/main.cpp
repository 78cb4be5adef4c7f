// orvek-render: renders the instrument offline to a WAV file, as a DAW would drive it: the
// instance comes from the module factory, the offline host delivers transport, MIDI and blocks.
// It plays the internal sequencer (started by its MIDI start key) or a Standard MIDI File, after
// the instance's start-up choice, a preset or a saved host state; prints progress on long renders
// and a summary of the length and the peak and RMS level per bus.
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
constexpr double kMidiTailSeconds = 1.0;
constexpr double kProgressAfterSeconds = 10.0;  // renders longer than this report progress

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
                 "length in 4/4 bars at the tempo (default: 2 bars; with --midi the file's length "
                 "and 1 s)")
      ->type_name("N")
      ->check(numberFrom(0.001, 100000.0));
  app.add_option("--tempo", options.tempo, "host tempo (default 120)")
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
                 "play a Standard MIDI File instead of the internal sequencer")
      ->type_name("FILE");
  // One folder per --import, repeatable; the values after it are never taken as more folders.
  app.add_option("--import", options.imports,
                 "import the recordings under FOLDER into the sounds folder first, as a drop of "
                 "that folder onto the instrument would (repeatable)")
      ->type_name("FOLDER")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--dice", given.dice, "then roll the dice (kit, pattern, tempo, feel) from SEED")
      ->type_name("SEED")
      ->check(numberFrom(0, 4294967295.0, true));
  app.add_flag("--no-sequencer", given.noSequencer, "do not start the internal sequencer");
  app.add_flag("--list-params", options.listParams,
               "print the host parameters and output buses, then exit");
  app.add_flag("--quiet", options.quiet, "no progress lines");
}

// True when the options are good; else false with the exit code for main (after --help 0, for
// bad usage 2, with the message and the help on stderr).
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
    std::fprintf(stderr, "orvek-render: %s\n\n%s", e.what(), app.help().c_str());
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

bool writeWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::error_code ignored;
  const std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  return !out.fail();
}

// The host's state stream into saveState and, without its 4-byte bypass word, into savePreset.
bool saveInstance(const iplug::OfflineHost& host, const Options& options) {
  constexpr int kBypassWordSize = 4;
  if (options.saveState.empty() && options.savePreset.empty()) return true;
  iplug::IByteChunk stream;
  if (!host.saveState(stream) || stream.Size() < kBypassWordSize) {
    std::fputs("orvek-render: the instrument gave no state\n", stderr);
    return false;
  }
  const auto size = static_cast<size_t>(stream.Size());
  for (const auto& [path, length] : {std::pair{options.saveState, size},
                                     std::pair{options.savePreset, size - kBypassWordSize}}) {
    if (path.empty()) continue;
    if (!writeWholeFile(path, stream.GetData(), length)) {
      std::fprintf(stderr, "orvek-render: cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

void listParams(iplug::OfflineHost& host) {
  iplug::IPlugVST3& plugin = host.plugin();
  std::printf("%d host parameters\n", plugin.NParams());
  for (int i = 0; i < plugin.NParams(); ++i) {
    const iplug::IParam* p = plugin.GetParam(i);
    std::printf("%4d  %-28s %s  %g .. %g  default %s\n", i, p->GetName(),
                p->Type() == iplug::IParam::kTypeInt ? "int   " : "double", p->GetMin(),
                p->GetMax(), p->GetDisplay(p->GetDefault()).c_str());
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

// What a user would do in the editor before playing: drop recordings, press the dice; and a word
// when nothing will sound for want of sounds.
bool actAsTheUser(iplug::OfflineHost& host, const Options& options) {
  for (const std::string& folder : options.imports) {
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
  }
  // Without a sound in the library the start-up choice and the dice find nothing to load and no
  // pattern to play (a preset or a state brings its own sounds).
  std::string library;
  if (options.preset.empty() && options.state.empty() &&
      librarySoundCount(host.plugin(), library) == 0) {
    std::fprintf(stderr,
                 "orvek-render: there are no sounds in %s, so the render will be silent.\n"
                 "  Import recordings (WAV, AIFF or FLAC files) with --import FOLDER; the dice\n"
                 "  then draw a kit from them, e.g.: orvek-render --import ~/samples --dice 1\n",
                 library.c_str());
  }
  return true;
}

// The render's length: --seconds, else --bars at the tempo, else two bars or the MIDI file and a
// tail.
int64_t renderFrames(const Options& options, const MidiFileEvents& midi, double& seconds) {
  seconds = options.seconds;
  if (seconds < 0.0 && options.bars > 0.0) seconds = options.bars * 4.0 * 60.0 / options.tempo;
  if (seconds < 0.0)
    seconds = options.midi.empty() ? 2 * 4.0 * 60.0 / options.tempo
                                   : midi.lengthSeconds + kMidiTailSeconds;
  return std::max<int64_t>(1, std::llround(seconds * options.rate));
}

struct Levels {
  std::vector<double> peak;        // per channel
  std::vector<double> sumSquares;  // per channel
};

// The output file (folders made); null with a message when it cannot be written.
SNDFILE* openOutput(const Options& options, int channels) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(options.rate));
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (options.floatSamples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
  std::error_code ignored;
  const std::filesystem::path outputPath(options.output);
  if (outputPath.has_parent_path())
    std::filesystem::create_directories(outputPath.parent_path(), ignored);
  SNDFILE* file = sf_open(options.output.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "orvek-render: cannot write %s: %s\n", options.output.c_str(),
                 sf_strerror(nullptr));
    return nullptr;
  }
  // Clip rather than wrap integer samples; floats are written as they are.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return file;
}

// Plays the transport from the song's start block by block into file, measuring every channel;
// false with a message when the instrument or the file fails.
bool renderBlocks(iplug::OfflineHost& host, const Options& options, const MidiFileEvents& midi,
                  int64_t totalFrames, double seconds, SNDFILE* file, Levels& levels) {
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
  const bool showProgress = !options.quiet && seconds > kProgressAfterSeconds;
  int reportedTenths = 0;
  for (int64_t done = 0; done < totalFrames;) {
    const int frames = static_cast<int>(std::min<int64_t>(options.block, totalFrames - done));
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
    for (int c = 0; c < channels; ++c) {
      const float* samples = host.channel(c);
      const auto at = static_cast<size_t>(c);
      for (int i = 0; i < frames; ++i) {
        const double x = samples[i];
        levels.peak[at] = std::max(levels.peak[at], std::fabs(x));
        levels.sumSquares[at] += x * x;
        interleaved[static_cast<size_t>(i * channels + c)] = samples[i];
      }
    }
    if (sf_writef_float(file, interleaved.data(), frames) != frames) {
      std::fprintf(stderr, "orvek-render: writing %s failed: %s\n", options.output.c_str(),
                   sf_strerror(file));
      return false;
    }
    done += frames;
    if (showProgress) {
      const int tenths = static_cast<int>(done * 10 / totalFrames);
      if (tenths > reportedTenths) {
        reportedTenths = tenths;
        std::fprintf(stderr, "  %3d%%  %.1f s of %.1f s\n", tenths * 10,
                     static_cast<double>(done) / options.rate, seconds);
      }
    }
  }
  return true;
}

// The WAV file whole, or none: a failed render never leaves a file that looks complete.
bool renderToFile(iplug::OfflineHost& host, const Options& options, const MidiFileEvents& midi,
                  int64_t totalFrames, double seconds, Levels& levels) {
  SNDFILE* file = openOutput(options, host.outputChannels());
  if (file == nullptr) return false;
  bool ok = renderBlocks(host, options, midi, totalFrames, seconds, file, levels);
  if (sf_close(file) != 0) ok = false;
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(options.output, ignored);
  }
  return ok;
}

void printSummary(iplug::OfflineHost& host, const Options& options, int64_t totalFrames,
                  const Levels& levels) {
  std::printf("%s: %.3f s (%lld frames) at %ld Hz, %d bus%s, %s\n", options.output.c_str(),
              static_cast<double>(totalFrames) / options.rate, static_cast<long long>(totalFrames),
              std::lround(options.rate), options.buses, options.buses == 1 ? "" : "es",
              options.floatSamples ? "32-bit float" : "24-bit");
  for (int b = 0; b < options.buses; ++b) {
    std::string name;
    host.plugin().GetBusName(iplug::kOutput, b, options.buses, name);
    const size_t l = static_cast<size_t>(2 * b);
    const double busPeak = std::max(levels.peak[l], levels.peak[l + 1]);
    const double busRms =
        std::sqrt((levels.sumSquares[l] + levels.sumSquares[l + 1]) / (2.0 * totalFrames));
    std::printf("  %-8s peak %7.1f dBFS   RMS %7.1f dBFS\n", name.c_str(), toDb(busPeak),
                toDb(busRms));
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
  double seconds = 0.0;
  const int64_t totalFrames = renderFrames(options, midi, seconds);
  Levels levels;
  if (!renderToFile(host, options, midi, totalFrames, seconds, levels)) return 1;
  if (!saveInstance(host, options)) return 1;
  printSummary(host, options, totalFrames, levels);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int exitCode = 0;
  if (!parseOptions(argc, argv, options, exitCode)) return exitCode;
  return run(options);
}
