// The first block after a restored state or the start-up preset: a note at its first frame sounds
// as the same note does once idle ticks have run, whatever the order of the host's set-up and
// state calls, through the offline host.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/Files.h"
#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "plugin/Paths.h"
#include "plugin/Tambrel.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kIdleFrames = 4096;  // 85 ms: four idle ticks, a whole number of hops
constexpr int kFrames = 8192;
// Effect types of the state, none of them the slot's default.
constexpr int kStateFxTypes[kFxSlotCount] = {2, 3, 4, 2};

std::unique_ptr<iplug::OfflineHost> makeHost() {
  iplug::PluginFactory* factory = GetPluginFactory();
  auto host = std::make_unique<iplug::OfflineHost>(*factory);
  factory->release();
  EXPECT_TRUE(host->loaded());
  return host;
}

Tambrel& plugin(iplug::OfflineHost& host) { return static_cast<Tambrel&>(host.plugin()); }

// A host state in which tracks 0 to 2 have a sound and every effect slot holds another type than
// its default, switched off: an effect starts from its creation state (a compressor's gain at
// 0 dB, a chorus's phase), which an effect that ran through idle ticks has left, so only without
// effects can the two renders agree sample for sample.
std::vector<uint8_t> soundingState() {
  auto host = makeHost();
  EXPECT_TRUE(host->setup(kRate, kBlock, 1));
  Tambrel& t = plugin(*host);
  for (int track = 0; track < 3; ++track) {
    t.engine().tracks[track].sounds.a.present = 1;
    t.engine().tracks[track].sounds.a.update();
  }
  for (int slot = 0; slot < kFxSlotCount; ++slot) {
    t.engine().params[static_cast<size_t>(fxSlotParamIndex(slot, FxSlotParam::kPower))].setValue(0.0f);
    t.engine().params[static_cast<size_t>(fxSlotParamIndex(slot, FxSlotParam::kType))].setValue(
        static_cast<float>(kStateFxTypes[slot]));
  }
  host->runTimer();
  iplug::IByteChunk stream;
  EXPECT_TRUE(host->saveState(stream));
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Size());
}

// Renders kFrames after `silence` frames in blocks of kBlock, with note 36 (track 0) and note 38
// (track 2) at the first frame after the silence; returns the main pair from the note on.
std::vector<std::vector<float>> playNote(iplug::OfflineHost& host, int silence) {
  std::vector<std::vector<float>> out(2);
  int pos = 0;
  while (pos < silence + kFrames) {
    if (pos == silence) {
      host.queueMidi(iplug::IMidiMsg(0, 0x90, 36, 100));
      host.queueMidi(iplug::IMidiMsg(0, 0x90, 38, 90));
    }
    const int n = std::min(kBlock, (pos < silence ? silence : silence + kFrames) - pos);
    EXPECT_TRUE(host.processBlock(n));
    if (pos >= silence)
      for (int c = 0; c < 2; ++c) out[c].insert(out[c].end(), host.channel(c), host.channel(c) + n);
    pos += n;
  }
  return out;
}

double energy(const std::vector<float>& x, size_t from, size_t to) {
  double e = 0.0;
  for (size_t i = from; i < std::min(to, x.size()); ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

}  // namespace

TEST(FirstBlock, ANoteAtTheFirstFrameSoundsAsAfterIdleTicks) {
  testing_support::TempDataRoot root;
  const std::vector<uint8_t> state = soundingState();
  iplug::IByteChunk stream;
  stream.PutBytes(state.data(), static_cast<int>(state.size()));

  enum Order { kRestoreThenSetUp, kSetUpThenRestore, kStartupPreset };
  const struct {
    const char* what;
    Order order;
  } cases[] = {
      {"state restored before the set-up (orvek-render)", kRestoreThenSetUp},
      {"state restored after the set-up (a host's setState before process)", kSetUpThenRestore},
      {"start-up preset chosen at the first reset", kStartupPreset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The preset file is the state without the host's bypass word; until it is written the
    // library is empty and the start-up choice draws nothing that sounds.
    if (c.order == kStartupPreset) {
      ASSERT_TRUE(writeFile(state.data(), state.size() - 4,
                            presetsFolderPath() + "My start kit.orvek", true));
    }
    std::vector<std::vector<float>> renders[2];
    for (const int silence : {0, kIdleFrames}) {
      auto host = makeHost();
      setEngineRandomState(12345u);  // the noise spectrum init draws, and the voices' draws
      if (c.order == kRestoreThenSetUp) {
        ASSERT_TRUE(host->restoreState(stream));
      }
      ASSERT_TRUE(host->setup(kRate, kBlock, 1));
      if (c.order == kSetUpThenRestore) {
        ASSERT_TRUE(host->restoreState(stream));
      }
      if (c.order == kStartupPreset) {
        ASSERT_EQ(plugin(*host).presetName(), "My start kit");
      }
      // The state's effects are installed before the first block, as idle ticks would install them.
      for (int slot = 0; slot < kFxSlotCount; ++slot)
        EXPECT_EQ(plugin(*host).engine().fxSlots[slot].type.load(), kStateFxTypes[slot]) << slot;
      renders[silence == 0 ? 0 : 1] = playNote(*host, silence);
    }
    const auto& first = renders[0];
    const auto& later = renders[1];
    // The note sounds within the first idle tick's 20 ms, and then exactly as the later one.
    const size_t tick = static_cast<size_t>(iplug::IPlugVST3::kTimerIntervalSeconds * kRate);
    ASSERT_GT(energy(later[0], 0, tick), 0.0) << "the note after idle ticks is silent";
    EXPECT_GT(energy(first[0], 0, tick), 0.0);
    for (int ch = 0; ch < 2; ++ch) {
      for (size_t i = 0; i < first[ch].size(); ++i) {
        if (first[ch][i] != later[ch][i]) {
          ADD_FAILURE() << "channel " << ch << " frame " << i << ": " << first[ch][i]
                        << " instead of " << later[ch][i];
          break;
        }
      }
    }
  }
}
