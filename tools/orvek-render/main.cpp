// orvek-render: renders the instrument offline to a WAV file, as a DAW would drive it: the
// instance comes from the module factory, the offline host delivers transport, MIDI and blocks.
// It plays the internal sequencer (started by its MIDI start key) or a Standard MIDI File, after
// the instance's start-up choice, a preset or a saved host state; prints progress on long renders
// and a summary of the length and the peak and RMS level per bus.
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

void printUsage(FILE* to) {
  std::fputs(
      "usage: orvek-render [options]\n"
      "  -o, --output FILE   WAV file to write (default out/orvek-render.wav)\n"
      "  --seconds S         length in seconds\n"
      "  --bars N            length in 4/4 bars at the tempo (default: 2 bars; with --midi the\n"
      "                      file's length and 1 s)\n"
      "  --tempo BPM         host tempo (default 120)\n"
      "  --rate HZ           sample rate (default 48000)\n"
      "  --block FRAMES      block size, 1..8192 (default 512)\n"
      "  --buses N           stereo output buses, 1..9 (default 1)\n"
      "  --float             32-bit float samples (default 24-bit integer)\n"
      "  --preset FILE       load a preset file before rendering\n"
      "  --state FILE        restore a saved host state (state and bypass word)\n"
      "  --save-state FILE   after rendering, save the host state (state and bypass word)\n"
      "  --save-preset FILE  after rendering, save the state as a preset file\n"
      "  --midi FILE         play a Standard MIDI File instead of the internal sequencer\n"
      "  --import FOLDER     import the recordings under FOLDER into the sounds folder first,\n"
      "                      as a drop of that folder onto the instrument would (repeatable)\n"
      "  --dice SEED         then roll the dice (kit, pattern, tempo, feel) from SEED\n"
      "  --no-sequencer      do not start the internal sequencer\n"
      "  --list-params       print the host parameters and output buses, then exit\n"
      "  --quiet             no progress lines\n",
      to);
}

bool parseNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == 0 && std::isfinite(value);
}

// False with a message on stderr for bad usage.
bool parseOptions(int argc, char** argv, Options& options, bool& help) {
  help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char*& out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "orvek-render: %s needs a value\n", arg.c_str());
        return false;
      }
      out = argv[++i];
      return true;
    };
    auto number = [&](double& out, double lo, double hi) {
      const char* text = nullptr;
      if (!value(text)) return false;
      if (!parseNumber(text, out) || out < lo || out > hi) {
        std::fprintf(stderr, "orvek-render: %s wants a number from %g to %g, not \"%s\"\n",
                     arg.c_str(), lo, hi, text);
        return false;
      }
      return true;
    };
    const char* text = nullptr;
    double n = 0.0;
    if (arg == "-h" || arg == "--help") {
      help = true;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(text)) return false;
      options.output = text;
    } else if (arg == "--seconds") {
      if (!number(options.seconds, 0.001, 24 * 3600.0)) return false;
    } else if (arg == "--bars") {
      if (!number(options.bars, 0.001, 100000.0)) return false;
    } else if (arg == "--tempo") {
      if (!number(options.tempo, 1.0, 999.0)) return false;
    } else if (arg == "--rate") {
      if (!number(options.rate, 8000.0, 384000.0)) return false;
    } else if (arg == "--block") {
      if (!number(n, 1, 8192) || n != std::floor(n)) return false;
      options.block = static_cast<int>(n);
    } else if (arg == "--buses") {
      if (!number(n, 1, 9) || n != std::floor(n)) return false;
      options.buses = static_cast<int>(n);
    } else if (arg == "--float") {
      options.floatSamples = true;
    } else if (arg == "--preset") {
      if (!value(text)) return false;
      options.preset = text;
    } else if (arg == "--state") {
      if (!value(text)) return false;
      options.state = text;
    } else if (arg == "--save-state") {
      if (!value(text)) return false;
      options.saveState = text;
    } else if (arg == "--save-preset") {
      if (!value(text)) return false;
      options.savePreset = text;
    } else if (arg == "--midi") {
      if (!value(text)) return false;
      options.midi = text;
    } else if (arg == "--import") {
      if (!value(text)) return false;
      options.imports.push_back(text);
    } else if (arg == "--dice") {
      if (!number(n, 0, 4294967295.0) || n != std::floor(n)) return false;
      options.diceSeed = static_cast<int64_t>(n);
    } else if (arg == "--no-sequencer") {
      options.startSequencer = false;
    } else if (arg == "--list-params") {
      options.listParams = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else {
      std::fprintf(stderr, "orvek-render: unknown option %s\n", arg.c_str());
      return false;
    }
  }
  if (!options.preset.empty() && !options.state.empty()) {
    std::fputs("orvek-render: give --preset or --state, not both\n", stderr);
    return false;
  }
  return true;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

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

  // A project's state arrives before processing starts, so the start-up choice does not run.
  if (!options.preset.empty() || !options.state.empty()) {
    const std::string& path = options.preset.empty() ? options.state : options.preset;
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes) || bytes.empty()) {
      std::fprintf(stderr, "orvek-render: cannot read %s\n", path.c_str());
      return 1;
    }
    iplug::IByteChunk stream;
    stream.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    if (!options.preset.empty()) {
      const int32_t notBypassed = 0;  // a preset is the state alone; the host adds its word
      stream.Put(&notBypassed);
    }
    if (!host.restoreState(stream)) {
      std::fprintf(stderr, "orvek-render: the instrument refused %s\n", path.c_str());
      return 1;
    }
  }

  if (!host.setup(options.rate, options.block, options.buses)) {
    std::fprintf(stderr, "orvek-render: %s\n", host.error().c_str());
    return 1;
  }

  // What a user would do in the editor before playing: drop recordings, press the dice.
  for (const std::string& folder : options.imports) {
    std::string message;
    const int found = importFolderAsDrop(
        host.plugin(), folder, [](void* h) { static_cast<iplug::OfflineHost*>(h)->runTimer(); },
        &host, message);
    if (found < 0) {
      std::fputs("orvek-render: the module's instrument does not take dropped files\n", stderr);
      return 1;
    }
    if (!options.quiet) std::printf("imported %d audio files from %s\n", found, folder.c_str());
    if (!message.empty()) std::fprintf(stderr, "orvek-render: %s\n", message.c_str());
  }
  if (options.diceSeed >= 0) {
    if (!rollDice(host.plugin(), DiceRoll::kBoth, static_cast<uint32_t>(options.diceSeed))) {
      std::fputs("orvek-render: the module's instrument has no dice\n", stderr);
      return 1;
    }
    host.runTimer();  // the idle tick hands the new sounds and effects to the audio thread
  }

  MidiFileEvents midi;
  if (!options.midi.empty()) {
    std::string error;
    if (!readMidiFileEvents(options.midi, options.rate, midi, error)) {
      std::fprintf(stderr, "orvek-render: %s\n", error.c_str());
      return 1;
    }
  }

  double seconds = options.seconds;
  if (seconds < 0.0 && options.bars > 0.0) seconds = options.bars * 4.0 * 60.0 / options.tempo;
  if (seconds < 0.0)
    seconds = options.midi.empty() ? 2 * 4.0 * 60.0 / options.tempo
                                   : midi.lengthSeconds + kMidiTailSeconds;
  const int64_t totalFrames = std::max<int64_t>(1, std::llround(seconds * options.rate));

  const int channels = host.outputChannels();
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(options.rate));
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (options.floatSamples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
  std::error_code ignored;
  const std::filesystem::path outputPath(options.output);
  if (outputPath.has_parent_path()) std::filesystem::create_directories(outputPath.parent_path(), ignored);
  SNDFILE* file = sf_open(options.output.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "orvek-render: cannot write %s: %s\n", options.output.c_str(),
                 sf_strerror(nullptr));
    return 1;
  }
  // Clip rather than wrap integer samples; floats are written as they are.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);

  host.setTempo(options.tempo);
  host.setSongPosition(0.0);
  host.setPlaying(true);
  if (options.midi.empty() && options.startSequencer)
    host.queueMidi(iplug::IMidiMsg(0, 0x90, kSequencerStartNote, 100));

  std::vector<double> peak(static_cast<size_t>(channels), 0.0);
  std::vector<double> sumSquares(static_cast<size_t>(channels), 0.0);
  std::vector<float> interleaved(static_cast<size_t>(options.block * channels));
  size_t nextMidi = 0;
  const bool showProgress = !options.quiet && seconds > kProgressAfterSeconds;
  int reportedTenths = 0;
  bool writeFailed = false;

  for (int64_t done = 0; done < totalFrames;) {
    const int frames = static_cast<int>(std::min<int64_t>(options.block, totalFrames - done));
    for (; nextMidi < midi.events.size() && midi.events[nextMidi].frame < done + frames; ++nextMidi) {
      const TimedMidiMsg& m = midi.events[nextMidi];
      host.queueMidi(iplug::IMidiMsg(static_cast<int>(std::max<int64_t>(0, m.frame - done)),
                                     m.status, m.data1, m.data2));
    }
    if (!host.processBlock(frames)) {
      std::fputs("orvek-render: the instrument refused a block\n", stderr);
      writeFailed = true;
      break;
    }
    for (int c = 0; c < channels; ++c) {
      const float* samples = host.channel(c);
      for (int i = 0; i < frames; ++i) {
        const double x = samples[i];
        peak[static_cast<size_t>(c)] = std::max(peak[static_cast<size_t>(c)], std::fabs(x));
        sumSquares[static_cast<size_t>(c)] += x * x;
        interleaved[static_cast<size_t>(i * channels + c)] = samples[i];
      }
    }
    if (sf_writef_float(file, interleaved.data(), frames) != frames) {
      std::fprintf(stderr, "orvek-render: writing %s failed: %s\n", options.output.c_str(),
                   sf_strerror(file));
      writeFailed = true;
      break;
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
  if (sf_close(file) != 0) writeFailed = true;
  if (writeFailed) {
    std::filesystem::remove(outputPath, ignored);  // never leave a file that looks complete
    return 1;
  }

  if (!saveInstance(host, options)) return 1;

  std::printf("%s: %.3f s (%lld frames) at %d Hz, %d bus%s, %s\n", options.output.c_str(),
              static_cast<double>(totalFrames) / options.rate, static_cast<long long>(totalFrames),
              info.samplerate, options.buses, options.buses == 1 ? "" : "es",
              options.floatSamples ? "32-bit float" : "24-bit");
  for (int b = 0; b < options.buses; ++b) {
    std::string name;
    host.plugin().GetBusName(iplug::kOutput, b, options.buses, name);
    const size_t l = static_cast<size_t>(2 * b);
    const double busPeak = std::max(peak[l], peak[l + 1]);
    const double busRms = std::sqrt((sumSquares[l] + sumSquares[l + 1]) / (2.0 * totalFrames));
    std::printf("  %-8s peak %7.1f dBFS   RMS %7.1f dBFS\n", name.c_str(), toDb(busPeak),
                toDb(busRms));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool help = false;
  if (!parseOptions(argc, argv, options, help)) {
    printUsage(stderr);
    return 2;
  }
  if (help) {
    printUsage(stdout);
    return 0;
  }
  return run(options);
}
