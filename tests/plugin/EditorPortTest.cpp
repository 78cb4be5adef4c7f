// The editor's port: the display snapshot copies what the audio thread published (sounding voices
// only, in slot order) without allocating, and the mute and solo operations keep the other tracks.
#include <gtest/gtest.h>

#include "plugin/EditorPort.h"
#include "plugin/Tambrel.h"
#include "tests/support/TestSupport.h"

using testing_support::AllocationGuard;
using testing_support::TempDataRoot;

namespace {

// Publishes a voice slot as the audio thread does after a hop; its fields derived from seed.
void publish(VoiceView& v, bool active, float seed) {
  v.active = active ? 1 : 0;
  v.position = seed;
  v.release = seed / 100.f;
  v.gain = 1.f - seed / 200.f;
  v.velocity = seed / 96.f;
  for (int k = 0; k < kLfoCount; ++k) {
    v.lfoPhase[k] = seed / 96.f + 0.01f * static_cast<float>(k);
    v.lfoValue[k] = -seed / 96.f + 0.02f * static_cast<float>(k);
  }
  for (int k = 0; k < kEnvelopeCount; ++k) v.envelope[k] = 0.5f * static_cast<float>(k) + seed / 1000.f;
}

}  // namespace

TEST(EditorPort, SnapshotHoldsTheSoundingVoicesInSlotOrderAndAllocatesNothing) {
  TempDataRoot root;
  Tambrel plugin;
  BandSynth& engine = plugin.engine();
  // Track 2 published five slots; slots 1 and 3 are idle. Slot 6 lies past the published count.
  Track& track = engine.tracks[2];
  for (int i = 0; i < kMaxVoices; ++i) publish(track.voiceViews[i], i != 1 && i != 3, 10.f * static_cast<float>(i + 1));
  track.viewCount = 5;
  engine.tracks[5].viewCount = 2;  // published, but nothing sounds
  publish(engine.tracks[5].voiceViews[0], false, 3.f);
  engine.tracks[7].viewCount = 99;  // more than the slots: only the slots are read
  for (int i = 0; i < kMaxVoices; ++i) publish(engine.tracks[7].voiceViews[i], true, static_cast<float>(i));
  engine.lastTrack = 2;
  engine.muteMask = 0x0a;
  engine.soloTrack = 4;
  engine.globalLfoPhase[3] = 0.75f;
  engine.globalLfoValue[3] = -0.5f;
  plugin.setSequencerRunning(Tambrel::SequencerRun::kStart);

  EditorPort& port = plugin.editorPort();
  DisplaySnapshot shown;
  {
    AllocationGuard guard;
    port.readDisplay(shown);
    EXPECT_EQ(guard.count(), 0);
  }
  const DisplaySnapshot::TrackVoices& two = shown.tracks[2];
  EXPECT_EQ(two.published, 5);
  ASSERT_EQ(two.active, 3);
  const int slots[3] = {0, 2, 4};
  for (int k = 0; k < 3; ++k) {
    const VoiceView& v = track.voiceViews[slots[k]];
    const VoiceDisplay& d = two.voices[k];
    EXPECT_EQ(d.position, v.position.load());
    EXPECT_EQ(d.release, v.release.load());
    EXPECT_EQ(d.gain, v.gain.load());
    EXPECT_EQ(d.velocity, v.velocity.load());
    EXPECT_EQ(d.level(), (1.f - v.release.load()) * v.gain.load());
    for (int j = 0; j < kLfoCount; ++j) {
      EXPECT_EQ(d.lfoPhase[j], v.lfoPhase[j].load());
      EXPECT_EQ(d.lfoValue[j], v.lfoValue[j].load());
    }
    for (int j = 0; j < kEnvelopeCount; ++j) EXPECT_EQ(d.envelope[j], v.envelope[j].load());
  }
  EXPECT_EQ(shown.tracks[5].published, 2);
  EXPECT_EQ(shown.tracks[5].active, 0);
  EXPECT_EQ(shown.tracks[7].active, kMaxVoices);
  EXPECT_EQ(shown.tracks[0].published, 0);
  EXPECT_EQ(shown.lastTrack, 2);
  EXPECT_EQ(shown.muteMask, 0x0a);
  EXPECT_EQ(shown.soloTrack, 4);
  EXPECT_EQ(shown.globalLfoPhase[3], 0.75f);
  EXPECT_EQ(shown.globalLfoValue[3], -0.5f);
  EXPECT_TRUE(shown.sequencerRunning);

  // A second read after the voices fell silent forgets them.
  track.viewCount = 0;
  port.readDisplay(shown);
  EXPECT_EQ(shown.tracks[2].active, 0);
}

TEST(EditorPort, MuteAndSoloChangeOnlyTheirTrack) {
  TempDataRoot root;
  Tambrel plugin;
  EditorPort& port = plugin.editorPort();
  EXPECT_EQ(&port, &plugin.editorPort());  // one port per plug-in
  port.setTrackMuted(1, true);
  port.setTrackMuted(6, true);
  port.setTrackMuted(1, true);  // again: no toggle
  EXPECT_EQ(plugin.engine().muteMask.load(), 0x42);
  port.setTrackMuted(6, false);
  EXPECT_EQ(port.muteMask(), 0x02);
  port.setTrackMuted(8, true);  // no such track
  port.setTrackMuted(-1, true);
  EXPECT_EQ(port.muteMask(), 0x02);
  port.setSoloTrack(3);
  EXPECT_EQ(plugin.engine().soloTrack.load(), 3);
  port.setSoloTrack(-1);
  EXPECT_EQ(port.soloTrack(), -1);
  EXPECT_EQ(port.muteMask(), 0x02);  // solo leaves the mutes alone
}
