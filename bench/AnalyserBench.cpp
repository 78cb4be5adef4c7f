// Cost of importing one recording: decoding it and analysing it into a blob, as the sample import
// does on the UI thread, for 1 s and 10 s files at 44.1 and 48 kHz (16-bit stereo WAV, a noise
// hit with a long ringing tail). The frame limit keeps the analysis itself the same for any
// length; what grows is the decoding, which reads the file twice. The import queue spreads that
// over idle ticks: importTick is the work of one tick (opening the file and reading
// kImportFramesPerTick frames of a long WAV or FLAC file), which the 20 ms UI timer waits for.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/blob/Blob.h"
#include "plugin/SampleImport.h"

namespace {

std::string benchFile(int rate, int seconds, const char* extension = ".wav") {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "orvek-bench";
  std::filesystem::create_directories(folder);
  const std::string path =
      (folder / ("hit-" + std::to_string(rate) + "-" + std::to_string(seconds) + extension))
          .string();
  if (!std::filesystem::exists(path)) {
    const std::string command = "sox -D -n -r " + std::to_string(rate) + " -c 2 -b 16 " + path +
                                " synth " + std::to_string(seconds) +
                                " pinknoise sine 180 fade 0 " + std::to_string(seconds) + " " +
                                std::to_string(seconds) + " 2>&1";
    if (std::system(command.c_str()) != 0) return "";
  }
  return path;
}

void importRecording(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int seconds = static_cast<int>(state.range(1));
  const std::string path = benchFile(rate, seconds);
  if (path.empty()) {
    state.SkipWithError("sox could not make the test file");
    return;
  }
  std::string message;
  for (auto _ : state) {
    Blob blob;
    if (!analyzeAudioFile(path, blob, message)) {
      state.SkipWithError(message.c_str());
      return;
    }
    benchmark::DoNotOptimize(blob.timeCurves[0][1]);
  }
}

void importTick(benchmark::State& state) {
  const std::string path = benchFile(44100, 60, state.range(0) == 0 ? ".wav" : ".flac");
  if (path.empty()) {
    state.SkipWithError("sox could not make the test file");
    return;
  }
  std::string message;
  for (auto _ : state) {
    AudioFileAnalysis analysis(path);
    Blob blob;
    if (analysis.step(kImportFramesPerTick, blob, message) != AudioFileAnalysis::State::kReading) {
      state.SkipWithError("the file ended within one tick");
      return;
    }
    benchmark::DoNotOptimize(analysis.framesRead());
  }
}

}  // namespace

BENCHMARK(importTick)->Arg(0)->Arg(1)->ArgNames({"flac"})->Unit(benchmark::kMillisecond);
BENCHMARK(importRecording)
    ->ArgsProduct({{44100, 48000}, {1, 10}})
    ->ArgNames({"rate", "seconds"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
