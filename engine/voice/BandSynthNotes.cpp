// Track records and note handling: track choice, voice choice and stealing, polyphony lowering,
// legato, note-off, controllers and key pressure. Audio thread, between render pieces.
#include <algorithm>
#include <cmath>

#include "engine/BandSynth.h"

Track::Track() : velocityCurve(2) {
  // The identity curve: curved velocity = velocity until the user draws another.
  velocityCurve.setPoint(0, 0.0f, 0.0f, 0.0f);
  velocityCurve.setPoint(1, 1.0f, 1.0f, 0.0f);
  velocityCurve.closeLoop();
}

// Audio thread: judged by what the render will play (the rings), never by the UI-side sounds.
bool Track::hasSound() const { return rings[0].newestPresent() || rings[1].newestPresent(); }

int BandSynth::synthTrack() const {
  return static_cast<int>(params[synthParamIndex(SynthParam::kSynthTrack)].effectiveValue());
}

int BandSynth::trackForNote(int note) const {
  const int tonal = synthTrack();
  const int track = tonal < 0 ? ((note % 12) + 12) % 12 : tonal;
  // Kit-mode pitch classes 8 to 11 steer the sequencer, not a track.
  return track < kTrackCount ? track : -1;
}

void BandSynth::releaseVoice(Voice& voice) {
  for (EnvelopeState& e : voice.sources.envelopes) {
    e.stage = 3.0f;
    e.releaseStart = e.output;
  }
  voice.state = Voice::kReleasing;
}

void BandSynth::stopVoice(Voice& voice) {
  voice.state = Voice::kIdle;
  voice.time = 0.0f;
  voice.velocity = 0.0f;
  voice.pressure = 0.0f;
  voice.clearBandState();
}

void BandSynth::noteOn(int note, float velocity, int /*offset*/, int channel) {  // audio thread
  const int t = trackForNote(note);
  if (t < 0) return;
  Track& track = tracks[t];

  if (!(velocity > 0.0f)) {  // note-off (also for NaN)
    for (Voice& voice : track.voices) {
      if (voice.state == Voice::kHeld && voice.note == note && (channel < 0 || voice.channel == channel)) {
        releaseVoice(voice);
      }
    }
    return;
  }
  if (!track.hasSound()) return;
  velocity = std::min(velocity, 1.0f);

  const int poly = std::clamp(static_cast<int>(trackParam(t, TrackParam::kPolyphony).effectiveValue()), 1, kMaxVoices);
  // A lowered limit stops the voices above it; the count drops once they are idle after a hop.
  for (int i = poly; i < track.voiceCount; ++i) stopVoice(track.voices[i]);

  int chosen = -1;
  for (int i = 0; i < poly && chosen < 0; ++i) {
    if (track.voices[i].state == Voice::kIdle) chosen = i;
  }
  if (chosen < 0) {  // steal the one that has sounded longest, the lower index on a tie
    chosen = 0;
    for (int i = 1; i < poly; ++i) {
      if (track.voices[i].time > track.voices[chosen].time) chosen = i;
    }
  }
  track.voiceCount = std::max(track.voiceCount, chosen + 1);

  Voice& voice = track.voices[chosen];
  const bool tonal = synthTrack() >= 0;
  const bool legato = voice.state == Voice::kHeld && tonal &&
                      params[synthParamIndex(SynthParam::kLegato)].effectiveValue() > 0.0f;
  if (legato) {
    voice.note = note;  // time, frames, band state and glide carry on
  } else {
    const bool wasIdle = voice.state == Voice::kIdle;
    voice.time = 0.0f;
    voice.release = 0.0f;
    voice.damping = 0.0f;
    voice.frameCount = 0;
    if (!tonal) voice.clearBandState();
    voice.newNote = 1;
    voice.note = note;
    if (wasIdle) voice.glidedPitch = static_cast<float>(note);
  }
  voice.channel = channel;
  voice.velocity = velocity;
  voice.state = Voice::kHeld;
  voice.track = t;
  lastTrack = t;
  track.lastVelocity = velocity;
  modMatrix.noteOn(voice.sources, false);
  modMatrix.noteOn(globalSources, true);
}

void BandSynth::setController(int id, float value, int channel) {  // audio thread
  if (channel < 0 || channel >= kMidiChannelCount || std::isnan(value)) return;
  float* c = controllers[channel];
  switch (id) {
    case kControllerPitchbend:
      c[Controller::kPitchbend] = value;
      break;
    case kControllerChannelPressure:
      c[Controller::kChannelPressure] = value;
      break;
    case kControllerModWheel:
      c[Controller::kModWheel] = value;
      break;
    case kControllerSustain:
      c[Controller::kSustain] = value;
      break;
    default:
      break;
  }
}

void BandSynth::setNotePressure(float value, int note, int channel) {  // audio thread
  const int t = trackForNote(note);
  if (t < 0 || std::isnan(value)) return;
  Track& track = tracks[t];
  for (int i = 0; i < track.voiceCount; ++i) {
    Voice& voice = track.voices[i];
    if (voice.state != Voice::kIdle && voice.note == note && (channel < 0 || voice.channel == channel)) {
      voice.pressure = value;
    }
  }
}
