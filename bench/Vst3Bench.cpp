// The VST3 path against the offline host for the same 64-voice load, in one run: the real-time
// factor (seconds of compute per second of audio) of host blocks of 512 frames at 48 kHz, through
// the built Orvek.vst3 driven by the ABI-level host, and through the offline host (what
// orvek-render uses). Both get the same state (all eight tracks at polyphony 8, both sends and
// both main slots on) and the same 64 note-ons as MIDI every 5 s, and run the UI timer every 20 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/BandSynth.h"
#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "plugin/Tambrel.h"
#include "tools/user-actions/UserActions.h"
#include "tools/vst3-host/AbiHost.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kRestartBlocks = static_cast<int>(5.0 * kRate / kBlock);
constexpr double kTimerFrames = iplug::IPlugVST3::kTimerIntervalSeconds * kRate;

// The plug-in reads its data root at start-up: an empty temporary one for the whole run.
const std::string& dataRoot() {
  static const std::string root = [] {
    std::string path = (std::filesystem::temp_directory_path() / "orvek-bench-XXXXXX").string();
    if (mkdtemp(path.data()) != nullptr) setenv("ORVEK_DATA_ROOT", path.c_str(), 1);
    return path;
  }();
  return root;
}

int soundingVoices(const BandSynth& synth) {
  int n = 0;
  for (const Track& track : synth.tracks) n += track.activeCount;
  return n;
}

// The 64-voice load as a saved host state: a kit of real recordings from the dice, with
// RenderBench's "full64" polyphony, sends and slots.
std::vector<uint8_t> full64State() {
  dataRoot();
  iplug::OfflineHost host(*GetPluginFactory());
  Tambrel& plugin = static_cast<Tambrel&>(host.plugin());
  // Real recordings (Debian's hydrogen-data), imported as a drop, then the dice draw the kit.
  DropImportReport report;
  importFolderAsDrop(
      plugin, "/usr/share/hydrogen/data/drumkits/GMRockKit",
      [](void* h) { static_cast<iplug::OfflineHost*>(h)->runTimer(); }, &host, report);
  plugin.randomize(DiceMode::kSounds, 7);
  BandSynth& synth = plugin.engine();
  for (int t = 0; t < kTrackCount; ++t) {
    synth.trackParam(t, TrackParam::kPolyphony).setValue(8.0f);
    synth.trackParam(t, TrackParam::kSend1).setValue(0.4f);
    synth.trackParam(t, TrackParam::kSend2).setValue(0.4f);
  }
  for (int s = 0; s < kFxSlotCount; ++s)
    synth.params[size_t(fxSlotParamIndex(s, FxSlotParam::kPower))].setValue(1.0f);
  synth.params[size_t(synthParamIndex(SynthParam::kSynthTrack))].setValue(-1.0f);
  synth.setFx();
  iplug::IByteChunk stream;
  host.saveState(stream);
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Size());
}

// The 64 note-ons: eight per track on channels 0..7 over three octaves.
template <typename Send>
void startNotes(Send send) {
  for (int t = 0; t < kTrackCount; ++t)
    for (int v = 0; v < 8; ++v) send(v, 36 + t + 12 * (v % 3), 108);
}

void setCounters(benchmark::State& state) {
  state.counters["rtf"] = benchmark::Counter(kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}

void BM_OfflineHost64Voices(benchmark::State& state) {
  const std::vector<uint8_t> bytes = full64State();
  iplug::OfflineHost host(*GetPluginFactory());
  iplug::IByteChunk stream;
  stream.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  if (!host.restoreState(stream) || !host.setup(kRate, kBlock, 1)) {
    state.SkipWithError("the offline host refused the state or the set-up");
    return;
  }
  host.setPlaying(true);
  host.runTimer();  // the idle tick hands the restored sounds to the audio thread
  auto notes = [&] {
    startNotes([&](int ch, int note, int velocity) {
      host.queueMidi(iplug::IMidiMsg(0, static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(note),
                                     static_cast<uint8_t>(velocity)));
    });
  };
  notes();
  for (int i = 0; i < 4; ++i) host.processBlock(kBlock);
  const int voices = soundingVoices(static_cast<Tambrel&>(host.plugin()).engine());
  if (voices != 64) {
    state.SkipWithError(("sounding voices: " + std::to_string(voices)).c_str());
    return;
  }
  int blocks = 0;
  for (auto _ : state) {
    host.processBlock(kBlock);
    benchmark::DoNotOptimize(host.channel(0)[0]);
    if (++blocks % kRestartBlocks == 0) notes();
  }
  setCounters(state);
}

void BM_Vst3Module64Voices(benchmark::State& state) {
  const std::vector<uint8_t> bytes = full64State();
  abihost::Module module(ORVEK_VST3_BUNDLE);
  abihost::RunLoop runLoop;
  abihost::HostApplication hostApp(&runLoop);
  if (!module.loaded()) {
    state.SkipWithError(module.error().c_str());
    return;
  }
  {
    abihost::Instance instance(module, hostApp);
    if (!instance.ok() || instance.restoreState(bytes) != vst3::kResultOk ||
        !instance.start(kRate, kBlock, 1)) {
      state.SkipWithError("the module refused the state or the set-up");
      return;
    }
    instance.context.state |= vst3::ProcessContext::kPlaying;
    runLoop.fire();  // the idle tick hands the restored sounds to the audio thread
    auto notes = [&] {
      startNotes([&](int ch, int note, int velocity) {
        instance.events.noteOn(0, note, static_cast<float>(velocity / 127.0), ch);
      });
    };
    double rendered = 0.0;
    double timerDue = kTimerFrames;
    auto block = [&] {
      instance.process(kBlock);
      rendered += kBlock;
      while (rendered >= timerDue) {
        runLoop.fire();
        timerDue += kTimerFrames;
      }
    };
    notes();
    float peak = 0.0f;
    for (int i = 0; i < 4; ++i) {
      block();
      for (int k = 0; k < kBlock; ++k) peak = std::max(peak, std::fabs(instance.channel(0)[k]));
    }
    if (!(peak > 0.0f)) {
      state.SkipWithError("the module renders silence");
      return;
    }
    int blocks = 0;
    for (auto _ : state) {
      block();
      benchmark::DoNotOptimize(instance.channel(0)[0]);
      if (++blocks % kRestartBlocks == 0) notes();
    }
    setCounters(state);
  }
}

// The adapter's own cost: the same calls with the instrument bypassed (the framework then only
// zeroes the outputs), events and all.
void BM_Vst3ModuleBypassed(benchmark::State& state) {
  abihost::Module module(ORVEK_VST3_BUNDLE);
  abihost::HostApplication hostApp;
  if (!module.loaded()) {
    state.SkipWithError(module.error().c_str());
    return;
  }
  abihost::Instance instance(module, hostApp);
  if (!instance.ok() || !instance.start(kRate, kBlock, 1)) {
    state.SkipWithError("the module refused the set-up");
    return;
  }
  instance.context.state |= vst3::ProcessContext::kPlaying;
  int blocks = 0;
  for (auto _ : state) {
    if (blocks == 0) instance.params.add(0x00010000, 0, 1.0);  // the bypass switch
    instance.events.noteOn(blocks % kBlock, 36 + blocks % 8, 0.8f);
    instance.process(kBlock);
    benchmark::DoNotOptimize(instance.channel(0)[0]);
    ++blocks;
  }
  setCounters(state);
}

}  // namespace

BENCHMARK(BM_Vst3ModuleBypassed)->Unit(benchmark::kMicrosecond);
// Alternated, several times, so both see the same machine load.
BENCHMARK(BM_OfflineHost64Voices)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Vst3Module64Voices)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_OfflineHost64Voices)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Vst3Module64Voices)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK_MAIN();
