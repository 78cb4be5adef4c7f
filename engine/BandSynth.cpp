// BandSynth: construction, preparation for a rate and reset, the idle tick's hand-over, note and
// controller routing, and parameter look-up. (The index of the parts is at the top of
// engine/BandSynth.h.)
#include "engine/BandSynth.h"

#include <algorithm>
#include <cmath>

#include "core/Lcg.h"

BandSynth::BandSynth() {
  table_.build(modulation_);
  effects_.bind(params.data());
  voiceRender_.bind(params.data(), &modulation_);
}

void BandSynth::init(float rate, int seed) {  // set-up thread
  if (!(rate > 0.0f) || !std::isfinite(rate)) return;  // keeps the previous preparation, if any
  sampleRate = rate;
  tempo = 120.0;
  modMatrix.tempo = 120.0f;
  songPosition = -100.0;
  playing = 0;

  voiceRender_.prepare(rate);
  const int bins = voiceRender_.rateTables().totalBins;
  for (TrackVoices& voices : voices_) voices.prepare(rate, bins);
  // The effect slots keep their effects; the render fades out a slot prepared for another rate and
  // setFx re-creates its effect at this one.
  reset(seed);
  ready = 1;
}

void BandSynth::reset(int seed) {  // set-up thread
  Lcg seeds{static_cast<uint32_t>(seed)};
  for (TrackVoices& voices : voices_) voices.reset(seeds);
  hopFramesLeft = 0;
}

void BandSynth::setFx() {  // UI thread
  modulation_.syncLfoLoops();
  if (!ready) return;
  effects_.service(sampleRate);
  for (Track& track : tracks) track.publishSounds();
}

// ---- Notes and controllers (audio thread, between render pieces) -------------------------------

int BandSynth::synthTrack() const {
  return static_cast<int>(params[synthParamIndex(SynthParam::kSynthTrack)].effectiveValue());
}

int BandSynth::trackForNote(int note) const {
  const int tonal = synthTrack();
  const int track = tonal < 0 ? ((note % 12) + 12) % 12 : tonal;
  // Kit-mode pitch classes 8 to 11 steer the sequencer, not a track.
  return track < kTrackCount ? track : -1;
}

void BandSynth::noteOn(int note, float velocity, int /*offset*/, int channel) {  // audio thread
  const int t = trackForNote(note);
  if (t < 0) return;
  if (!(velocity > 0.0f)) {  // note-off (also for NaN)
    voices_[t].releaseNote(note, channel);
    return;
  }
  if (!tracks[t].hasSound()) return;
  velocity = std::min(velocity, 1.0f);

  const int poly = std::clamp(static_cast<int>(trackParam(t, TrackParam::kPolyphony).effectiveValue()), 1, kMaxVoices);
  const bool tonal = synthTrack() >= 0;
  const bool legato = params[synthParamIndex(SynthParam::kLegato)].effectiveValue() > 0.0f;
  Voice& voice = voices_[t].startNote(note, velocity, channel, poly, legato, tonal, t);
  lastTrack = t;
  tracks[t].lastVelocity = velocity;
  modulation_.noteOn(voice);
}

void BandSynth::setController(int id, float value, int channel) {  // audio thread
  if (channel < 0 || channel >= kMidiChannelCount || std::isnan(value)) return;
  switch (id) {
    case kControllerPitchbend:
      modulation_.setController(channel, Controller::kPitchbend, value);
      break;
    case kControllerChannelPressure:
      modulation_.setController(channel, Controller::kChannelPressure, value);
      break;
    case kControllerModWheel:
      modulation_.setController(channel, Controller::kModWheel, value);
      break;
    case kControllerSustain:
      modulation_.setController(channel, Controller::kSustain, value);
      break;
    default:
      break;
  }
}

void BandSynth::setNotePressure(float value, int note, int channel) {  // audio thread
  const int t = trackForNote(note);
  if (t < 0 || std::isnan(value)) return;
  voices_[t].setPressure(value, note, channel);
}

// ---- Parameter look-up ------------------------------------------------------------------------

Param* BandSynth::findParam(const char* group, const char* name) {
  const int i = findParamIndex(group, name);
  // The pointer refers into params and holds only while that vector is not resized.
  return i < 0 ? nullptr : &params[static_cast<size_t>(i)];
}
