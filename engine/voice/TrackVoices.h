// TrackVoices: a track's voices and the audio-side state of its output: the voice slots and their
// count, the resynthesiser the voices feed, the clip and stereo-spread state of the track stage.
// Voice choice and stealing, note-off, key pressure and the polyphony limit live here.
//
// Threads: prepare and reset on the set-up thread while nothing renders; everything else on the
// audio thread only (tests read it while nothing renders).
#pragma once

#include <memory>

#include "core/Lcg.h"
#include "engine/Track.h"
#include "engine/models/RateTables.h"
#include "engine/voice/SpectralSynth.h"
#include "engine/voice/TrackStage.h"
#include "engine/voice/Voice.h"
#include "model/EngineParams.h"

class TrackVoices {
 public:
  // Set-up thread: a new resynthesiser for the rate, band states of bins entries, every voice idle.
  void prepare(float sampleRate, int bins);
  // Set-up thread: silences every voice; each takes the next seed of seeds.
  void reset(Lcg& seeds);

  // Note-on: poly (1..kMaxVoices) voice slots may sound. Voices above a lowered limit stop; the
  // first idle slot, else the one that has sounded longest (the lower index on a tie), takes the
  // note. A held voice continues (legato) when legato is set; otherwise it restarts, its band
  // state cleared unless tonal. Returns the voice, with note, channel, velocity, state and track
  // stored.
  Voice& startNote(int note, float velocity, int channel, int poly, bool legato, bool tonal, int track);
  // Note-off: the held voices of note (channel < 0: any channel) release.
  void releaseNote(int note, int channel);
  // Polyphonic key pressure for the sounding voices of note (channel < 0: any channel).
  void setPressure(float value, int note, int channel);
  // No sound left to play: every voice stops and the count is 0.
  void stopAll();
  // After a hop: the count drops while its last voice is idle.
  void dropIdleTail();
  // The editor's copy of the voices (VoiceView); no allocation.
  void publishTo(TrackView& view) const;

  // Release from the current envelope levels (note-off, tonal hand-off).
  static void release(Voice& voice);
  static void stop(Voice& voice);

  Voice& voice(int i) { return voices_[i]; }
  const Voice& voice(int i) const { return voices_[i]; }
  int voiceCount() const { return voiceCount_; }  // voice slots in use, 0..kMaxVoices
  SpectralSynth& resynth() { return *resynth_; }
  const SpectralSynth& resynth() const { return *resynth_; }
  StereoSpreadState& spread() { return spread_; }
  const StereoSpreadState& spread() const { return spread_; }
  ClipState& clip() { return clip_; }

 private:
  Voice voices_[kMaxVoices];
  int voiceCount_ = 0;
  std::unique_ptr<SpectralSynth> resynth_;  // created by prepare
  StereoSpreadState spread_;
  ClipState clip_;
};
