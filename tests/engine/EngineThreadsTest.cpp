// The engine under two threads, as a host runs it: the audio thread renders small blocks and plays
// notes while the UI thread edits blobs, runs setFx every few milliseconds and flips effect types
// and powers. Run under ThreadSanitizer by `make test-tsan`; here it also checks that the last
// published form of every sound reaches the voices and that the effect slots settle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "engine/BandSynth.h"

TEST(EngineThreads, RenderWhileTheUiEditsBlobsAndSwapsEffects) {
  BandSynth synth;
  synth.init(48000.0f, 7);
  for (int t = 0; t < kTrackCount; ++t) {
    Track& track = synth.tracks[t];
    track.sounds.a.present = 1;
    track.sounds.b.present = t % 2;  // some tracks with B, some without
    track.sounds.a.update();
    track.sounds.b.update();
    synth.trackParam(t, TrackParam::kPolyphony).setValue(3.0f);
    synth.trackParam(t, TrackParam::kSend1).setValue(0.3f);
    synth.trackParam(t, TrackParam::kSend2).setValue(0.3f);
    synth.trackParam(t, TrackParam::kTransform).setValue(40.0f);
  }
  synth.setFx();

  std::atomic<bool> stop{false};
  std::atomic<int> heard[kTrackCount];  // change count of sound A that track t's voices read
  for (auto& h : heard) h.store(-1);
  std::atomic<int> nonFinite{0};
  std::atomic<long> blocks{0};

  std::thread audio([&] {
    float left[37], right[37];
    float* outputs[2] = {left, right};
    long n = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      if (n % 40 == 0) {
        for (int t = 0; t < kTrackCount; ++t) synth.noteOn(36 + t, 0.8f, 0, 0);
      }
      if (n % 40 == 20) {
        for (int t = 0; t < kTrackCount; ++t) synth.noteOn(36 + t, 0.0f, 0, 0);
      }
      synth.render(outputs, 37, 2, 0);
      for (int i = 0; i < 37; ++i) {
        if (!std::isfinite(left[i]) || !std::isfinite(right[i])) nonFinite.fetch_add(1);
      }
      for (int t = 0; t < kTrackCount; ++t) {
        const TrackVoices& track = synth.trackVoices(t);
        for (int v = 0; v < track.voiceCount(); ++v) {
          const ModelState& ms = track.voice(v).modelState;
          if (track.voice(v).state != Voice::kIdle && ms.blobA != nullptr) {
            heard[t].store(ms.blobA->changeCount, std::memory_order_relaxed);
          }
        }
      }
      ++n;
      blocks.store(n, std::memory_order_relaxed);
    }
  });

  std::mt19937 rng(11);
  std::uniform_real_distribution<float> nudge(-0.2f, 0.2f);
  auto edit = [&](int t) {
    Blob& blob = synth.tracks[t].sounds.a;
    const int curve = int(rng() % kTimeCurveCount);
    const int point = 1 + int(rng() % (kTimePointCount - 2));
    blob.timeCurves[size_t(curve)][size_t(point)] += nudge(rng);
    blob.update();
  };
  // At least 1.5 s and 400 rendered blocks (sanitizers slow the audio thread down), at most 30 s.
  const auto start = std::chrono::steady_clock::now();
  auto running = [&] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return elapsed < std::chrono::seconds(30) &&
           (elapsed < std::chrono::milliseconds(1500) || blocks.load(std::memory_order_relaxed) < 400);
  };
  for (int tick = 0; running(); ++tick) {
    for (int t = 0; t < kTrackCount; ++t) {
      edit(t);
      if (tick % 3 == 0) edit(t);  // two edits between ticks: only the latest travels
    }
    if (tick % 5 == 0) {
      const int s = int(rng() % kFxSlotCount);
      const int types = s < 2 ? 8 : 6;
      synth.params[size_t(fxSlotParamIndex(s, FxSlotParam::kType))].setValue(float(rng() % types));
    }
    if (tick % 7 == 0) {
      const int s = int(rng() % kFxSlotCount);
      synth.params[size_t(fxSlotParamIndex(s, FxSlotParam::kPower))].setValue(float(rng() % 2));
    }
    synth.setFx();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }

  // Settle: no more edits; the idle ticks go on until every track's voices read the last form and
  // every slot has its type installed.
  for (int s = 0; s < kFxSlotCount; ++s) {
    synth.params[size_t(fxSlotParamIndex(s, FxSlotParam::kPower))].setValue(1.0f);
  }
  auto settled = [&] {
    for (int t = 0; t < kTrackCount; ++t) {
      if (heard[t].load(std::memory_order_relaxed) != synth.tracks[t].sounds.a.changeCount) return false;
    }
    for (int s = 0; s < kFxSlotCount; ++s) {
      const int wanted = int(synth.params[size_t(fxSlotParamIndex(s, FxSlotParam::kType))].value);
      if (synth.fxSlots[s].type.load() != wanted) return false;
    }
    return true;
  };
  for (int i = 0; i < 2000 && !settled(); ++i) {
    synth.setFx();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  const bool done = settled();
  stop.store(true);
  audio.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(nonFinite.load(), 0);
  EXPECT_GE(blocks.load(), 400);
}
