// Note handling: track choice, voice choice and stealing, polyphony lowering, legato, note-off by
// channel, key pressure; reset's chained voice seeds; the shared random state under several
// threads; no allocation on the audio-thread entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/BandSynth.h"
#include "tests/support/TestSupport.h"

namespace {

// One step of a scripted performance, played in list order by runEvents. The fields change meaning
// with the kind: for kPolyphony, note carries the track index and value the voice limit.
struct Event {
  enum Kind { kOn, kOff, kHop, kPolyphony, kPressure } kind;
  int note = 0;
  float value = 0;  // velocity, pressure or polyphony
  int channel = 0;
};
Event on(int note, int channel = 0, float velocity = 0.8f) { return {Event::kOn, note, velocity, channel}; }
// A note-off carries no velocity, since runEvents sends it as noteOn with velocity 0. Channel -1
// releases the note on whichever channel it was started.
Event off(int note, int channel = 0) { return {Event::kOff, note, 0, channel}; }
Event hop() { return {Event::kHop}; }
Event polyphony(int track, int voices) { return {Event::kPolyphony, track, static_cast<float>(voices), 0}; }
Event pressure(int note, float value, int channel) { return {Event::kPressure, note, value, channel}; }

// What one voice slot must hold after the events. Pressure is compared for every listed voice, so
// a row that leaves it out asserts 0.
struct Expect {
  int track, voice, state, note, channel;
  float pressure = 0;
};

// One table row. voiceCounts may be shorter than the number of tracks: {3} checks track 0 only,
// and the tracks after the last entry have their counts left unchecked. A lastTrack of -1 means
// that no note started.
struct Case {
  const char* what;
  int synthTrack;
  int polyphony;  // for every track
  int legato;
  std::vector<Event> events;
  std::vector<Expect> voices;  // every other voice slot of every track is idle
  std::vector<int> voiceCounts; // per track, when given
  int lastTrack;
};

void runEvents(BandSynth& synth, const std::vector<Event>& events) {
  float buffer[64];
  // Both pointers share one buffer because the samples are discarded; rendering here only moves
  // time forward.
  float* outputs[2] = {buffer, buffer};
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::kOn: synth.noteOn(e.note, e.value, 0, e.channel); break;
      case Event::kOff: synth.noteOn(e.note, 0.0f, 0, e.channel); break;
      // Renders exactly up to the next hop end: a full 64 frames when none are pending, otherwise
      // the remainder. Voice ages advance this way, and the stealing rows depend on them.
      case Event::kHop: synth.render(outputs, synth.hopFramesLeft == 0 ? 64 : synth.hopFramesLeft, 1, 0); break;
      case Event::kPolyphony: synth.trackParam(e.note, TrackParam::kPolyphony).setValue(e.value); break;
      case Event::kPressure: synth.setNotePressure(e.value, e.note, e.channel); break;
    }
  }
}

// Fills slot A of all tracks. The order matters: update must finish before setFx, because notes go
// by the sounds last handed over, not by the edited ones.
void giveEveryTrackASound(BandSynth& synth) {
  for (Track& track : synth.tracks) {
    track.sounds.a.present = 1;
    track.sounds.a.update();  // an evenly spaced sound that lasts (endPosition 97)
  }
  synth.setFx();  // hands the sounds to the audio side
}

}  // namespace

TEST(NoteHandling, Table) {
  // In kit mode the track is note modulo 12: 38 gives 2 and 43 gives 7, while 44 gives 8, which
  // has no track. Notes 36, 48, 60 and 72 all give 0, so they compete for track 0's voices. With a
  // hop after each of the first three, 36 has sounded for three hops, 48 for two and 60 for one,
  // so 72 takes slot 0.
  const Case cases[] = {
      {"kit mode: the pitch class picks the track", -1, 1, 0, {on(38), on(43, 2)},
       {{2, 0, Voice::kHeld, 38, 0}, {7, 0, Voice::kHeld, 43, 2}}, {0, 0, 1, 0, 0, 0, 0, 1}, 7},
      {"kit mode: pitch classes 8 to 11 start nothing", -1, 1, 0, {on(44), on(45), on(46), on(47), on(59)},
       {}, {0, 0, 0, 0, 0, 0, 0, 0}, -1},
      {"polyphony 1: a second note steals the voice", -1, 1, 0, {on(36), hop(), on(48, 1)},
       {{0, 0, Voice::kHeld, 48, 1}}, {1}, 0},
      {"polyphony 3: the longest-sounding voice is stolen", -1, 3, 0,
       {on(36), hop(), on(48), hop(), on(60), hop(), on(72)},
       {{0, 0, Voice::kHeld, 72, 0}, {0, 1, Voice::kHeld, 48, 0}, {0, 2, Voice::kHeld, 60, 0}}, {3}, 0},
      {"polyphony 3: on equal times the lower index is stolen", -1, 3, 0, {on(36), on(48), on(60), hop(), on(72)},
       {{0, 0, Voice::kHeld, 72, 0}, {0, 1, Voice::kHeld, 48, 0}, {0, 2, Voice::kHeld, 60, 0}}, {3}, 0},
      {"polyphony 3: an idle slot is taken before stealing", -1, 3, 0, {on(36), on(48), polyphony(0, 3), on(60)},
       {{0, 0, Voice::kHeld, 36, 0}, {0, 1, Voice::kHeld, 48, 0}, {0, 2, Voice::kHeld, 60, 0}}, {3}, 0},
      {"lowering polyphony stops the voices above it", -1, 3, 0,
       {on(36), hop(), on(48), on(60), polyphony(0, 1), on(72)},
       {{0, 0, Voice::kHeld, 72, 0}}, {3}, 0},
      {"the voice count drops after the next hop", -1, 3, 0,
       {on(36), hop(), on(48), on(60), polyphony(0, 1), on(72), hop()},
       {{0, 0, Voice::kHeld, 72, 0}}, {1}, 0},
      {"note-off matches note and channel", -1, 3, 0, {on(36, 1), on(48, 2), off(36, 2), off(48, 2), off(60, 1)},
       {{0, 0, Voice::kHeld, 36, 1}, {0, 1, Voice::kReleasing, 48, 2}}, {2}, 0},
      {"note-off on any channel", -1, 3, 0, {on(36, 1), on(36, 2), off(36, -1)},
       {{0, 0, Voice::kReleasing, 36, 1}, {0, 1, Voice::kReleasing, 36, 2}}, {2}, 0},
      {"tonal mode: every key plays the SynthTrack", 3, 2, 0, {on(44), on(23, 5)},
       {{3, 0, Voice::kHeld, 44, 0}, {3, 1, Voice::kHeld, 23, 5}}, {0, 0, 0, 2, 0, 0, 0, 0}, 3},
      {"tonal mode: note-off of a releasing note changes nothing", 3, 1, 0, {on(60), off(60), on(60), off(60), off(60)},
       {{3, 0, Voice::kReleasing, 60, 0}}, {0, 0, 0, 1}, 3},
      {"pressure reaches matching voices only", -1, 3, 0,
       {on(36, 0), on(48, 0), on(48, 5), pressure(48, 0.7f, 0), pressure(36, 0.4f, 6), pressure(60, 0.9f, 0)},
       {{0, 0, Voice::kHeld, 36, 0, 0.0f}, {0, 1, Voice::kHeld, 48, 0, 0.7f}, {0, 2, Voice::kHeld, 48, 5, 0.0f}},
       {3}, 0},
      {"pressure on any channel", -1, 3, 0, {on(48, 0), on(48, 5), pressure(48, 0.5f, -1)},
       {{0, 0, Voice::kHeld, 48, 0, 0.5f}, {0, 1, Voice::kHeld, 48, 5, 0.5f}}, {2}, 0},
      {"tonal mode: pressure goes to the SynthTrack's voice", 2, 1, 0, {on(61), pressure(61, 0.3f, 0)},
       {{2, 0, Voice::kHeld, 61, 0, 0.3f}}, {0, 0, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BandSynth synth;
    synth.init(48000.0f, 1);
    giveEveryTrackASound(synth);
    // -1 selects kit mode; 0 or above names the track that every key plays.
    synth.params[synthParamIndex(SynthParam::kSynthTrack)].setValue(static_cast<float>(c.synthTrack));
    synth.params[synthParamIndex(SynthParam::kLegato)].setValue(static_cast<float>(c.legato));
    for (int t = 0; t < kTrackCount; ++t) {
      synth.trackParam(t, TrackParam::kPolyphony).setValue(static_cast<float>(c.polyphony));
    }
    runEvents(synth, c.events);

    for (int t = 0; t < kTrackCount; ++t) {
      // Walks all the slots rather than stopping at voiceCount, so a voice left running above a
      // lowered polyphony would be caught.
      for (int v = 0; v < kMaxVoices; ++v) {
        const Voice& voice = synth.trackVoices(t).voice(v);
        const auto expected = std::find_if(c.voices.begin(), c.voices.end(),
                                           [&](const Expect& e) { return e.track == t && e.voice == v; });
        // A slot without a row has to be idle. Its note and channel are not compared, as they may
        // be left over from an earlier note.
        if (expected == c.voices.end()) {
          EXPECT_EQ(voice.state, Voice::kIdle) << "track " << t << " voice " << v;
          continue;
        }
        EXPECT_EQ(voice.state, expected->state) << "track " << t << " voice " << v;
        EXPECT_EQ(voice.note, expected->note) << "track " << t << " voice " << v;
        EXPECT_EQ(voice.channel, expected->channel) << "track " << t << " voice " << v;
        EXPECT_EQ(voice.track, t);
        EXPECT_FLOAT_EQ(voice.pressure, expected->pressure) << "track " << t << " voice " << v;
      }
    }
    for (size_t t = 0; t < c.voiceCounts.size(); ++t) {
      EXPECT_EQ(synth.trackVoices(t).voiceCount(), c.voiceCounts[t]) << "track " << t;
    }
    EXPECT_EQ(synth.lastTrack, c.lastTrack);
  }
}

TEST(NoteHandling, RestartAndLegato) {
  struct Case {
    const char* what;
    int synthTrack;
    int legato;
    bool restarted;
    float glideFrom;  // glided pitch right after the second note
  } cases[] = {
      {"tonal legato keeps the voice running", 1, 1, false, 60},
      {"tonal without legato restarts and glides from the old pitch", 1, 0, true, 60},
      {"kit mode never plays legato", -1, 1, true, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BandSynth synth;
    synth.init(44100.0f, 1);
    giveEveryTrackASound(synth);
    synth.params[synthParamIndex(SynthParam::kSynthTrack)].setValue(static_cast<float>(c.synthTrack));
    synth.params[synthParamIndex(SynthParam::kLegato)].setValue(static_cast<float>(c.legato));
    // In the tonal rows the same key plays track 1, so both modes begin with a voice at pitch 60.
    synth.noteOn(60, 1.0f, 0, 0);  // kit mode: pitch class 0, track 0
    runEvents(synth, {hop(), hop()});
    const int t = c.synthTrack < 0 ? 0 : c.synthTrack;
    Voice& voice = synth.trackVoices(t).voice(0);
    // Forces a stage other than 0, so that the final check can tell a restarted envelope from one
    // that was left alone.
    voice.sources.envelopes[0].stage = 2.0f;  // sustaining
    const float time = voice.time;
    // Without elapsed time, a kept voice and a restarted one would both read 0 and the comparison
    // below would prove nothing.
    ASSERT_GT(time, 0.0f);
    // Kit mode needs 72 to return to track 0, since 64 modulo 12 is 4 and would start a voice on
    // another track. The new channel and velocity must reach the voice even when legato keeps it
    // running.
    synth.noteOn(c.synthTrack < 0 ? 72 : 64, 0.5f, 0, 3);
    EXPECT_EQ(voice.state, Voice::kHeld);
    EXPECT_EQ(voice.newNote, c.restarted ? 1 : 0);
    EXPECT_EQ(voice.time, c.restarted ? 0.0f : time);
    EXPECT_EQ(voice.glidedPitch, c.glideFrom);
    EXPECT_EQ(voice.channel, 3);
    EXPECT_EQ(voice.velocity, 0.5f);
    EXPECT_EQ(synth.tracks[t].lastVelocity, 0.5f);
    EXPECT_EQ(voice.sources.envelopes[0].stage, 0.0f);  // envelopes start again either way
  }
}

TEST(NoteHandling, TrackWithoutSoundIgnoresNotes) {
  BandSynth synth;
  synth.init(48000.0f, 1);
  for (Track& track : synth.tracks) track.sounds.a.present = track.sounds.b.present = 0;
  synth.tracks[1].sounds.b.present = 1;
  synth.noteOn(37, 1.0f, 0, 0);  // not handed to the audio thread yet: still the old sounds
  EXPECT_EQ(synth.trackVoices(1).voiceCount(), 1);
  synth.noteOn(37, 0.0f, 0, 0);
  synth.setFx();                 // the idle tick hands the sounds over
  synth.noteOn(36, 1.0f, 0, 0);  // track 0: empty
  synth.noteOn(37, 1.0f, 0, 0);  // track 1: sound B only
  EXPECT_EQ(synth.trackVoices(0).voiceCount(), 0);
  EXPECT_EQ(synth.trackVoices(1).voice(0).state, Voice::kHeld);
  EXPECT_EQ(synth.lastTrack, 1);
}

TEST(NoteHandling, NoteOffReleasesEveryEnvelopeFromItsCurrentOutput) {
  BandSynth synth;
  synth.init(48000.0f, 1);
  giveEveryTrackASound(synth);
  synth.noteOn(36, 1.0f, 0, 0);
  // Three hops lift the envelope outputs above 0; a release starting from 0 would also match a
  // releaseStart that was never set.
  runEvents(synth, {hop(), hop(), hop()});
  Voice& voice = synth.trackVoices(0).voice(0);
  float outputs[kEnvelopeCount];
  // Copied before the note-off, with no hop rendered in between, so these are the levels from
  // which the release must start.
  for (int e = 0; e < kEnvelopeCount; ++e) outputs[e] = voice.sources.envelopes[e].output;
  synth.noteOn(36, 0.0f, 0, 0);
  for (int e = 0; e < kEnvelopeCount; ++e) {
    EXPECT_EQ(voice.sources.envelopes[e].stage, 3.0f);
    EXPECT_EQ(voice.sources.envelopes[e].releaseStart, outputs[e]);
    EXPECT_GT(outputs[e], 0.0f);
  }
}

TEST(Reset, VoiceSeedsContinueOneGeneratorSequence) {
  // The generator, independently: 64 voices, tracks in order, voices in order.
  const std::string expected = testing_support::runPython(
      "x = 4000000000\n"
      "for i in range(64):\n"
      "    print(x); x = (x * 1664525 + 1013904223) % 2**32\n");
  BandSynth synth;
  synth.init(48000.0f, 1);
  giveEveryTrackASound(synth);
  // Puts a voice in use first, so the idle and velocity checks show that reset really clears it.
  synth.noteOn(36, 1.0f, 0, 0);
  // The second pass starts from the state the first one left, and must still give the same seeds.
  for (int pass = 0; pass < 2; ++pass) {
    // The seed exceeds the int range and is passed as -294967296, the same 32 bits. The script
    // prints x before stepping it, so the first voice gets the seed itself.
    synth.reset(static_cast<int>(4000000000u));
    std::ostringstream seeds;
    for (int t = 0; t < kTrackCount; ++t) {
      for (int v = 0; v < kMaxVoices; ++v) {
        const Voice& voice = synth.trackVoices(t).voice(v);
        seeds << voice.seed << "\n";
        EXPECT_EQ(voice.state, Voice::kIdle);
        EXPECT_EQ(voice.velocity, 0.0f);
      }
    }
    EXPECT_EQ(seeds.str(), expected) << "pass " << pass;
  }
  EXPECT_EQ(synth.hopFramesLeft, 0);
}

TEST(EngineRandom, DrawsFromSeveralThreadsLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kDraws = 20000;
  setEngineRandomState(12345u);
  std::vector<std::vector<uint32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes only to its own vector, so the generator is the only state they share.
    threads.emplace_back([&drawn, i] {
      drawn[i].reserve(kDraws);
      for (int k = 0; k < kDraws; ++k) drawn[i].push_back(nextEngineRandom());
    });
  }
  // All threads must have finished before their vectors are read.
  for (std::thread& t : threads) t.join();
  // Together the threads took exactly the first kThreads x kDraws values of the sequence.
  std::vector<uint32_t> all;
  for (const auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
  std::vector<uint32_t> sequence;
  uint32_t x = 12345u;
  // The assignment steps x before storing it, so the sequence begins with the value after 12345,
  // not with 12345 itself.
  for (int k = 0; k < kThreads * kDraws; ++k) sequence.push_back(x = x * 1664525u + 1013904223u);
  // How the threads interleave is arbitrary, so both lists are sorted. A draw lost or handed out
  // twice would still leave a difference among the 80000 values.
  std::sort(all.begin(), all.end());
  std::sort(sequence.begin(), sequence.end());
  EXPECT_EQ(all, sequence);
  // The generator is shared by the whole process, so it is left in a known state.
  setEngineRandomState(12345u);
}

TEST(AudioThread, NotesControllersAndRenderDoNotAllocate) {
  BandSynth synth;
  synth.init(48000.0f, 1);
  giveEveryTrackASound(synth);
  for (int t = 0; t < kTrackCount; ++t) synth.trackParam(t, TrackParam::kPolyphony).setValue(8);
  // Two active modulation slots, an LFO and a velocity-scaled envelope that runs per voice, bring
  // the routing code under the allocation check too.
  synth.params[modSlotParamIndex(0, ModSlotParam::kSource)].setValue(ModSource::kLfo1);
  synth.params[modSlotParamIndex(0, ModSlotParam::kAmount)].setValue(0.3f);
  synth.params[modSlotParamIndex(1, ModSlotParam::kSource)].setValue(ModSource::kEnvelope1);
  synth.params[modSlotParamIndex(1, ModSlotParam::kAmount)].setValue(-0.3f);
  synth.params[modSlotParamIndex(1, ModSlotParam::kScaler)].setValue(ModScaler::kVelocity);
  synth.params[modSlotParamIndex(1, ModSlotParam::kTarget)].setValue(3);
  float left[64];
  float right[64];
  float* outputs[2] = {left, right};
  // Created only after the set-up, so that allocations made there are not counted.
  testing_support::AllocationGuard guard;
  for (int k = 0; k < 200; ++k) {
    // Runs through two octaves, so pitch classes 8 to 11, which start nothing in kit mode, are
    // covered as well.
    synth.noteOn(36 + k % 24, 0.7f, 0, k % 16);
    synth.setController(BandSynth::kControllerModWheel, 0.5f, k % 16);
    synth.setNotePressure(0.5f, 36 + k % 24, k % 16);
    synth.render(outputs, 64, 2, 0);
    // Releases the note started twelve rounds earlier: at k = 12 this is 36, played at k = 0.
    // Channel -1 is needed because the channel has moved on since.
    synth.noteOn(36 + (k + 12) % 24, 0.0f, 0, -1);
  }
  // Still under the guard, so reset must not allocate either.
  synth.reset(3);
  EXPECT_EQ(guard.count(), 0);
}
