// BandSynth::render: the audio thread's hop loop. Each piece pulls every track's resynthesised
// samples (synthesised one hop earlier) through the track stage onto its bus and the send buses;
// at a hop end it updates modulation and synthesises every track's next hop; then the send slots
// add their wet signal to the main bus, the main slots process it in place, and meters and heard
// values are published.
//
// Sections: render; track stage; silence sleep; meters and heard values.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/fft/VectorOps.h"
#include "engine/BandSynth.h"

// ---- Render -----------------------------------------------------------------------------------

void BandSynth::render(float** outputs, int frames, int channels, int offset) {  // audio thread
  if (channels < 1) return;
  if (outputs == nullptr) return;
  frames = std::max(frames, 0);
  for (int c = 0; c < channels; ++c) {
    if (outputs[c] != nullptr) std::memset(outputs[c] + offset, 0, sizeof(float) * size_t(frames));
  }
  if (!ready) return;  // nothing is prepared before init

  const int tonalTrack = synthTrack();
  const float hopSeconds = float(kHopFrames) / sampleRate;
  const float beatsPerHop = float(tempo / 60.0) * hopSeconds;
  const double* position = playing ? &songPosition : nullptr;

  if (sleepThrough(frames, hopSeconds, beatsPerHop, position)) {
    if (meterFlag) updateOutputMeters(outputs, channels, offset, frames);
    publishHeardValues();
    return;
  }

  int pos = offset;
  const int end = offset + frames;
  while (pos < end) {
    const int remaining = end - pos;
    const int n = std::min(hopFramesLeft, remaining);
    const bool hopEnds = hopFramesLeft < remaining;
    for (auto& bus : sendBus_) {
      for (float* channel : bus) std::fill(channel, channel + n, 0.0f);
    }
    if (hopEnds) modulation_.advanceGlobal(hopSeconds, beatsPerHop, position);
    for (int t = 0; t < kTrackCount; ++t) {
      // A pass of length 0 (a call that starts on a hop end) only synthesises: an empty pull is
      // no sign that the track went quiet, so it leaves the stage's glide alone.
      if (n > 0) renderTrackStage(t, pos, n, outputs, channels);
      if (hopEnds) {
        voiceRender_.synthesizeTrackHop(t, tracks[t], voices_[t], tonalTrack, hopSeconds, beatsPerHop,
                                        position);
      }
    }
    if (hopEnds) voiceRender_.finishTrackHops(voices_);
    float* const sends[2][2] = {{sendBus_[0][0], sendBus_[0][1]}, {sendBus_[1][0], sendBus_[1][1]}};
    effects_.run(outputs, channels, pos, n, sends, tempo, sampleRate);
    pos += n;
    hopFramesLeft = hopEnds ? kHopFrames : hopFramesLeft - n;
  }
  if (meterFlag) updateOutputMeters(outputs, channels, offset, frames);
  publishHeardValues();
}

// ---- Track stage ------------------------------------------------------------------------------

void BandSynth::renderTrackStage(int t, int pos, int frames, float** outputs, int channels) {
  TrackVoices& track = voices_[t];
  float* mono = trackWork_;
  float* left = trackWork_ + kHopFrames;
  float* right = trackWork_ + 2 * kHopFrames;
  bool silent = true;
  float* const pullTo[1] = {mono};
  const int got = track.resynth().pull(pullTo, 0, frames, 1, &silent);

  const int bus = int(trackParam(t, TrackParam::kOutput).effectiveValue());
  if (silent || got <= 0 || bus < 0 || 2 * bus + 1 >= channels) {
    track.spread().jump = true;  // the next output starts at its settings, without a glide
    return;
  }
  const int solo = soloTrack;
  const bool muted = solo < 0 ? (muteMask & (1u << t)) != 0 : solo != t;
  const Param& amp = trackParam(t, TrackParam::kAmp);
  const float gain = std::clamp((muted ? 0.0f : 1.0f) * amp.effectiveValue(), 0.0f, 4.0f * amp.maximum);
  const float pan = std::clamp(trackParam(t, TrackParam::kPan).effectiveValue() * 0.01f, -1.0f, 1.0f);
  const float width =
      std::clamp(trackParam(t, TrackParam::kWidth).effectiveValue() * 0.01f, 0.0f, 1.0f);
  const Param& clipParam = trackParam(t, TrackParam::kClip);
  const float clip = std::clamp(clipParam.toNormalized(clipParam.effectiveValue()), 0.0f, 1.0f);

  adaptiveClip(track.clip(), mono, got, clip);
  // The glide's chunks are the hops, however the calls cut them (a piece never crosses a hop end).
  static_assert(kStereoSpreadChunk == kHopFrames);
  track.spread().chunkLeft = hopFramesLeft % kHopFrames;
  float* const stereo[2] = {left, right};
  stereoSpread(track.spread(), mono, stereo, got, gain, pan, width);
  if (outputs[2 * bus] != nullptr) vecAdd(outputs[2 * bus] + pos, left, got);
  if (outputs[2 * bus + 1] != nullptr) vecAdd(outputs[2 * bus + 1] + pos, right, got);
  for (int s = 0; s < 2; ++s) {
    const Param& send = trackParam(t, s == 0 ? TrackParam::kSend1 : TrackParam::kSend2);
    const float g = std::clamp(send.effectiveValue(), 0.0f, 4.0f * send.maximum);
    if (!(g > 0.0f)) continue;
    float* busL = sendBus_[s][0];
    float* busR = sendBus_[s][1];
    for (int i = 0; i < got; ++i) {
      busL[i] += g * left[i];
      busR[i] += g * right[i];
    }
  }
}

// ---- Silence sleep ----------------------------------------------------------------------------

// No voice sounds or waits for its first hop, every resynthesiser's ring and rate filter are still,
// and every effect slot is off or resting with no fade to run: a render of silent input would
// change nothing but the clocks and write zeros.
bool BandSynth::nothingCanSound() const {
  for (const TrackVoices& voices : voices_) {
    if (voices.voiceCount() > 0 || !voices.resynth().atRest()) return false;
  }
  return effects_.atRest(sampleRate);
}

// The block's hops as the render loop would run them on silence: global modulation at each hop
// end, every track's pull and hop (both of nothing), the hand-over rings taken; the outputs are
// already zero.
bool BandSynth::sleepThrough(int frames, float hopSeconds, float beatsPerHop,
                             const double* position) {
  if (!silenceSleep || !nothingCanSound()) return false;
  // The global offsets are set whole at each hop end from the sources and the parameters alone, and
  // nothing in a sleeping block reads them between hops (the sources read no target): only the
  // block's last hop end needs them.
  bool modulatedHops = false;
  // The pieces' lengths, handed to the effect slots a batch at a time.
  constexpr int kBatch = 16;
  int pieces[kBatch];
  int pieceCount = 0;
  int pos = 0;
  while (pos < frames) {
    const int remaining = frames - pos;
    const int n = std::min(hopFramesLeft, remaining);
    const bool hopEnds = hopFramesLeft < remaining;
    if (hopEnds) {
      modulation_.advanceGlobalSources(hopSeconds, beatsPerHop, position);
      modulatedHops = true;
    }
    for (int t = 0; t < kTrackCount; ++t) {
      TrackVoices& voices = voices_[t];
      if (n > 0) {
        voices.resynth().skipAtRest(n);
        voices.spread().jump = true;
      }
      if (hopEnds) {
        tracks[t].rings[0].acquire();
        tracks[t].rings[1].acquire();
        tracks[t].activeCount = 0;
        voices.resynth().synthesizeHop(1);
      }
    }
    if (effects_.on() && n > 0) {
      pieces[pieceCount++] = n;
      if (pieceCount == kBatch) {
        effects_.rest(pieces, pieceCount, tempo, sampleRate);
        pieceCount = 0;
      }
    }
    pos += n;
    hopFramesLeft = hopEnds ? kHopFrames : hopFramesLeft - n;
  }
  if (pieceCount > 0) effects_.rest(pieces, pieceCount, tempo, sampleRate);
  if (modulatedHops) {
    modulation_.publishGlobalLfos();
    modulation_.applyGlobal();
  }
  ++sleptBlocks;
  return true;
}

bool BandSynth::sleepsThroughAnyBlock() const {
  if (!ready || !silenceSleep || !nothingCanSound()) return false;
  if (!meterFlag) return true;
  // A sleeping render meters zeros: a meter already at 0 stays there however the block is cut.
  for (const Relaxed<float>& meter : outputMeters) {
    if (meter.load() != 0.0f) return false;
  }
  return true;
}

// ---- Meters and heard values ------------------------------------------------------------------

void BandSynth::updateOutputMeters(float** outputs, int channels, int offset, int frames) {
  const float dt = float(frames) / sampleRate;
  const float release = dt / (dt + 0.1f);
  const int pairs = std::min(channels / 2, int(std::size(outputMeters)) / 2);
  for (int p = 0; p < pairs; ++p) {
    const float* pair[2] = {outputs[2 * p], outputs[2 * p + 1]};
    if (pair[0] == nullptr || pair[1] == nullptr) {
      outputMeters[2 * p] = 0.0f;
      outputMeters[2 * p + 1] = 0.0f;
      continue;
    }
    for (int c = 0; c < 2; ++c) {
      float peak = 0.0f;
      for (int i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(pair[c][offset + i]));
      float meter = outputMeters[2 * p + c];
      meter = peak > meter ? peak : meter + (peak - meter) * release;
      outputMeters[2 * p + c] = meter > 1e-9f ? meter : 0.0f;
    }
  }
}

void BandSynth::publishHeardValues() {
  for (int index : modulation_.matrix().targets) {
    Param& p = params[size_t(index)];
    p.heardValue = p.effectiveValue();
    p.heardFlag = p.modulatedInBlock.load();
  }
}
