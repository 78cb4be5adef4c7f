// Render cost of the engine at 48 kHz with flush-to-zero: the real-time factor (seconds of compute
// per second of audio) and nanoseconds per 64-frame hop, straight through BandSynth::render in hop
// pieces and through the plug-in's ProcessBlock in host blocks of 512.
//
// Loads: "kit8": the eight tracks with one voice each (the built-in sound with its drum model);
// "full64": all eight tracks at polyphony 8 with 64 voices sounding and both send and both main
// slots on. Mode: kit, or tonal (SynthTrack 0; the other tracks' voices sound on while releasing).
// BM_VoiceCost: kit mode with 1, 8 or 64 voices (the 64 on the full load), and the cost per voice
// and hop, on each SIMD path (0 scalar, 1 SSE2, 2 AVX2; the other benchmarks take the best). BM_Silence: the full load's slots and sends with no notes, once every tail has passed
// (the engine sleeps), through ProcessBlock.
#include <benchmark/benchmark.h>
#include <pmmintrin.h>
#include <stdlib.h>
#include <xmmintrin.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/fft/SimdPath.h"
#include "engine/BandSynth.h"
#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "plugin/Tambrel.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kHop = 64;
constexpr int kHostBlock = 512;
// Notes start again every 5 s of audio, so the load stays the same however long the run.
constexpr int kRestartHops = int(5.0f * kRate / kHop);

enum Load : int { kKit8 = 0, kFull64 = 1 };

class FlushToZero {
 public:
  FlushToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON); }
  ~FlushToZero() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
};

// UI-thread set-up: a sound in every track, polyphony and sends for the load, effect slots.
void configure(BandSynth& synth, Load load) {
  for (int t = 0; t < kTrackCount; ++t) {
    Track& track = synth.tracks[t];
    track.sounds.a.present = 1;
    track.sounds.b.present = 1;
    // B a little denser early on, so the pair really blends.
    for (int c = 0; c < kTimeCurveCount; ++c) {
      for (int i = 1; i < kTimePointCount - 1; ++i) track.sounds.b.timeCurves[size_t(c)][size_t(i)] *= 0.9f;
    }
    track.sounds.a.update();
    track.sounds.b.update();
    synth.trackParam(t, TrackParam::kModel).setValue(float(4 + t % 7));
    synth.trackParam(t, TrackParam::kTransform).setValue(30.0f);
    synth.trackParam(t, TrackParam::kPolyphony).setValue(load == kFull64 ? 8.0f : 1.0f);
    if (load == kFull64) {
      synth.trackParam(t, TrackParam::kSend1).setValue(0.4f);
      synth.trackParam(t, TrackParam::kSend2).setValue(0.4f);
    }
  }
  if (load == kFull64) {
    for (int s = 0; s < kFxSlotCount; ++s) synth.params[size_t(fxSlotParamIndex(s, FxSlotParam::kPower))].setValue(1.0f);
  }
  synth.setFx();
}

int expectedVoices(Load load) { return load == kFull64 ? 64 : 8; }

// Audio thread: every voice slot the load wants, started (or restarted) now.
void startNotes(BandSynth& synth, Load load, bool tonal) {
  Param& synthTrack = synth.params[size_t(synthParamIndex(SynthParam::kSynthTrack))];
  synthTrack.setValue(-1.0f);
  const int perTrack = expectedVoices(load) / kTrackCount;
  for (int t = 0; t < kTrackCount; ++t) {
    for (int v = 0; v < perTrack; ++v) synth.noteOn(36 + t + 12 * (v % 3), 0.85f, 0, v);
  }
  // In tonal mode the held voices of the other tracks release and keep sounding, now tonally.
  if (tonal) synthTrack.setValue(0.0f);
}

int soundingVoices(const BandSynth& synth) {
  int n = 0;
  for (const Track& track : synth.tracks) n += track.activeCount;
  return n;
}

void setCounters(benchmark::State& state, int framesPerIteration) {
  state.counters["rtf"] = benchmark::Counter(double(framesPerIteration) / kRate,
                                             benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
  state.counters["ns_per_hop"] = benchmark::Counter(double(framesPerIteration) / kHop * 1e-9,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_EngineRender(benchmark::State& state) {
  const Load load = Load(state.range(0));
  const bool tonal = state.range(1) != 0;
  setEngineRandomState(12345u);
  auto synth = std::make_unique<BandSynth>();
  synth->init(kRate, 1);
  configure(*synth, load);
  FlushToZero ftz;
  float left[kHop], right[kHop];
  float* outputs[2] = {left, right};
  startNotes(*synth, load, tonal);
  for (int i = 0; i < 16; ++i) synth->render(outputs, kHop, 2, 0);  // effects faded in
  if (soundingVoices(*synth) != expectedVoices(load)) {
    state.SkipWithError(("sounding voices: " + std::to_string(soundingVoices(*synth))).c_str());
    return;
  }
  int hops = 0;
  for (auto _ : state) {
    synth->render(outputs, kHop, 2, 0);
    benchmark::DoNotOptimize(left[0]);
    if (++hops % kRestartHops == 0) startNotes(*synth, load, tonal);
  }
  if (soundingVoices(*synth) != expectedVoices(load)) {
    state.SkipWithError(("sounding voices at the end: " + std::to_string(soundingVoices(*synth))).c_str());
  }
  setCounters(state, kHop);
}

void BM_ProcessBlock(benchmark::State& state) {
  const Load load = Load(state.range(0));
  const bool tonal = state.range(1) != 0;
  // The plug-in reads its data root at start-up: give it an empty temporary one.
  std::string root = (std::filesystem::temp_directory_path() / "orvek-bench-XXXXXX").string();
  if (mkdtemp(root.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  setenv("ORVEK_DATA_ROOT", root.c_str(), 1);
  setEngineRandomState(12345u);
  {
    iplug::OfflineHost host(*GetPluginFactory());
    if (!host.setup(kRate, kHostBlock, 1)) {
      state.SkipWithError(host.error().c_str());
      return;
    }
    Tambrel& plugin = static_cast<Tambrel&>(host.plugin());
    BandSynth& synth = plugin.engine();
    configure(synth, load);
    startNotes(synth, load, tonal);
    for (int i = 0; i < 4; ++i) host.processBlock(kHostBlock);
    if (soundingVoices(synth) != expectedVoices(load)) {
      state.SkipWithError(("sounding voices: " + std::to_string(soundingVoices(synth))).c_str());
    } else {
      int blocks = 0;
      for (auto _ : state) {
        host.processBlock(kHostBlock);
        if (++blocks % (kRestartHops * kHop / kHostBlock) == 0) startNotes(synth, load, tonal);
      }
      setCounters(state, kHostBlock);
    }
  }
  std::filesystem::remove_all(root);
}

void loads(benchmark::internal::Benchmark* b) {
  b->ArgNames({"full64", "tonal"});
  b->Args({kKit8, 0})->Args({kFull64, 0})->Args({kKit8, 1})->Args({kFull64, 1});
  b->Unit(benchmark::kMicrosecond);
}

}  // namespace

// Kit mode at 1, 8 and 64 voices: ns per hop and per voice and hop.
void BM_VoiceCost(benchmark::State& state) {
  const int voices = int(state.range(0));
  const SimdPath path = SimdPath(state.range(1));
  if (!setSimdPath(path)) {
    state.SkipWithError("this CPU lacks the path");
    return;
  }
  const Load load = voices > kTrackCount ? kFull64 : kKit8;
  setEngineRandomState(12345u);
  auto synth = std::make_unique<BandSynth>();
  synth->init(kRate, 1);
  configure(*synth, load);
  FlushToZero ftz;
  float left[kHop], right[kHop];
  float* outputs[2] = {left, right};
  auto start = [&] {
    for (int t = 0; t < std::min(voices, kTrackCount); ++t) {
      for (int v = 0; v < std::max(voices / kTrackCount, 1); ++v) synth->noteOn(36 + t + 12 * (v % 3), 0.85f, 0, v);
    }
  };
  start();
  for (int i = 0; i < 16; ++i) synth->render(outputs, kHop, 2, 0);
  if (soundingVoices(*synth) != voices) {
    state.SkipWithError(("sounding voices: " + std::to_string(soundingVoices(*synth))).c_str());
    return;
  }
  int hops = 0;
  for (auto _ : state) {
    synth->render(outputs, kHop, 2, 0);
    benchmark::DoNotOptimize(left[0]);
    if (++hops % kRestartHops == 0) start();
  }
  setCounters(state, kHop);
  state.counters["ns_per_voice_hop"] =
      benchmark::Counter(double(voices) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
  setSimdPath(bestSimdPath());
}

// No notes, every slot and send on, tails long passed: what silence costs through ProcessBlock.
void BM_Silence(benchmark::State& state) {
  std::string root = (std::filesystem::temp_directory_path() / "orvek-bench-XXXXXX").string();
  if (mkdtemp(root.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  setenv("ORVEK_DATA_ROOT", root.c_str(), 1);
  setEngineRandomState(12345u);
  {
    iplug::OfflineHost host(*GetPluginFactory());
    if (!host.setup(kRate, kHostBlock, 1)) {
      state.SkipWithError(host.error().c_str());
      return;
    }
    Tambrel& plugin = static_cast<Tambrel&>(host.plugin());
    BandSynth& synth = plugin.engine();
    configure(synth, kFull64);
    synth.silenceSleep = state.range(0) != 0;
    // Twenty seconds of silence: the slots fade in, the effects' tails pass, the engine sleeps.
    for (int i = 0; i < int(20.0f * kRate) / kHostBlock; ++i) host.processBlock(kHostBlock);
    const uint64_t sleptBefore = synth.sleptBlocks;
    for (auto _ : state) host.processBlock(kHostBlock);
    state.counters["slept"] = double(synth.sleptBlocks - sleptBefore) /
                              double(std::max<int64_t>(state.iterations(), 1));
    setCounters(state, kHostBlock);
  }
  std::filesystem::remove_all(root);
}

BENCHMARK(BM_EngineRender)->Apply(loads);
BENCHMARK(BM_VoiceCost)
    ->ArgNames({"voices", "simd"})
    ->ArgsProduct({{1, 8, 64}, {int(SimdPath::kScalar), int(SimdPath::kSse2), int(SimdPath::kAvx2)}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Silence)->ArgName("sleep")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessBlock)->Apply(loads);

BENCHMARK_MAIN();
