// TrackVoices: preparation and reset of a track's voices, voice choice and stealing, polyphony
// lowering, legato, note-off, key pressure and the voices' published view.
#include "engine/voice/TrackVoices.h"

#include <algorithm>
#include <complex>

void TrackVoices::prepare(float sampleRate, int bins) {
  constexpr float kRateFilterHz = 140.0f;  // the resynthesiser's low shelf
  constexpr float kRateFilterGain = 10.0f;
  resynth_ = std::make_unique<SpectralSynth>(kSynthFftSize, 1, kHopFrames);
  resynth_->setRate(sampleRate, kRateFilterHz, kRateFilterGain);
  resynth_->setWindow(engineSynthesisWindow().data());
  for (Voice& voice : voices_) {
    voice.bandStateA.assign(size_t(bins), std::complex<float>{});
    voice.bandStateB.assign(size_t(bins), std::complex<float>{});
    voice.state = Voice::kIdle;
    voice.time = 0.0f;
    voice.release = 0.0f;
    voice.damping = 0.0f;
  }
  voiceCount_ = 0;
  clip_.sampleRate = sampleRate;
}

void TrackVoices::reset(Lcg& seeds) {
  // Release, damping, note, curved velocity and dynamics gain wait for the next note-on.
  for (Voice& voice : voices_) {
    stop(voice);
    voice.seed = seeds.state;
    seeds.next();
  }
  if (resynth_) resynth_->resetOla();
}

void TrackVoices::release(Voice& voice) {
  for (EnvelopeState& e : voice.sources.envelopes) {
    e.stage = 3.0f;
    e.releaseStart = e.output;
  }
  voice.state = Voice::kReleasing;
}

void TrackVoices::stop(Voice& voice) {
  voice.state = Voice::kIdle;
  voice.time = 0.0f;
  voice.velocity = 0.0f;
  voice.pressure = 0.0f;
  voice.clearBandState();
}

Voice& TrackVoices::startNote(int note, float velocity, int channel, int poly, bool legato, bool tonal,
                              int track) {
  // A lowered limit stops the voices above it; the count drops once they are idle after a hop.
  for (int i = poly; i < voiceCount_; ++i) stop(voices_[i]);

  int chosen = -1;
  for (int i = 0; i < poly && chosen < 0; ++i) {
    if (voices_[i].state == Voice::kIdle) chosen = i;
  }
  if (chosen < 0) {  // steal the one that has sounded longest, the lower index on a tie
    chosen = 0;
    for (int i = 1; i < poly; ++i) {
      if (voices_[i].time > voices_[chosen].time) chosen = i;
    }
  }
  voiceCount_ = std::max(voiceCount_, chosen + 1);

  Voice& voice = voices_[chosen];
  if (voice.state == Voice::kHeld && tonal && legato) {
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
  voice.track = track;
  return voice;
}

void TrackVoices::releaseNote(int note, int channel) {
  for (Voice& voice : voices_) {
    if (voice.state == Voice::kHeld && voice.note == note && (channel < 0 || voice.channel == channel)) {
      release(voice);
    }
  }
}

void TrackVoices::setPressure(float value, int note, int channel) {
  for (int i = 0; i < voiceCount_; ++i) {
    Voice& voice = voices_[i];
    if (voice.state != Voice::kIdle && voice.note == note && (channel < 0 || voice.channel == channel)) {
      voice.pressure = value;
    }
  }
}

void TrackVoices::stopAll() {
  for (int i = 0; i < voiceCount_; ++i) {
    if (voices_[i].state != Voice::kIdle) stop(voices_[i]);
  }
  voiceCount_ = 0;
}

void TrackVoices::dropIdleTail() {
  while (voiceCount_ > 0 && voices_[voiceCount_ - 1].state == Voice::kIdle) --voiceCount_;
}

void TrackVoices::publishTo(TrackView& view) const {
  for (int i = 0; i < voiceCount_; ++i) {
    const Voice& voice = voices_[i];
    VoiceView& out = view.voiceViews[i];
    out.active = voice.state != Voice::kIdle && voice.track >= 0 ? 1 : 0;
    out.position = voice.modelState.warpedTime;
    out.release = voice.release;
    out.gain = voice.modelState.gain;
    out.velocity = voice.velocity;
    for (int k = 0; k < kLfoCount; ++k) {
      out.lfoPhase[k] = voice.sources.lfos[k].phase;
      out.lfoValue[k] = voice.sources.lfos[k].value;
    }
    for (int k = 0; k < kEnvelopeCount; ++k) out.envelope[k] = voice.sources.envelopes[k].stage;
  }
  view.viewCount = voiceCount_;
}
