// VoiceRender: preparation for a rate (tables, noise spectrum) and each track's next hop. Each
// sounding voice takes its modulation, walks its blob pair (the newest hand-over entries) by one hop
// of band frames, and adds its bins (kit mode) or partials (tonal mode) to the track's spectrum;
// finishTrackHops, once every track has had its turn, runs the kit voices' last kernels and has
// each resynthesiser turn its spectrum into the samples of the following hop.
#include <algorithm>
#include <cmath>

#include "engine/voice/VoiceRender.h"

#include "core/fft/Fft.h"
#include "engine/EngineRandom.h"
#include "model/blob/CurveMath.h"

namespace {

// Values of a track's "Model": 1 to 3 let the note's curved velocity push one shaping parameter,
// and from 4 on each value picks a drum model (0 is none).
enum ModelValue : int {
  kModelVelocityTransform = 1,
  kModelVelocityTimescale = 2,
  kModelVelocityContrast = 3,
  kFirstDrumModelValue = 4,
};
// Where the longer sound of a pair ends, in warped time, when neither slot says (no sound ends
// before it, so the voice stops at once).
constexpr float kNoSoundEnd = -999.0f;
// A sound that ends at or past this warped time is not cut by its end position: its tail decides.
constexpr float kOpenEndedSoundAt = 95.0f;
// Below this warped time (the note's first frames) the frame step is one hop at any rate.
constexpr float kAttackWarpedTime = 0.9f;
// Blob time counts hops of this rate: other rates step through it in proportion.
constexpr float kBlobTimeRate = 44100.0f;
constexpr int kNoiseBlockBins = kSpectrumBins;  // complex values per generated noise block

// The voice's blob pair follows the newest ring entries; the cursors keep their position and only
// read the new entries' curves (every entry has the record's shape).
void followBlobs(ModelState& ms, const Blob* a, const Blob* b) {
  ms.blobA = a;
  ms.blobB = b ? b : a;
  for (int c = 0; c < kTimeCurveCount; ++c) {
    ms.cursors[c].knotsA = ms.blobA->timeCurves[size_t(c)].data();
    ms.cursors[c].knotsB = ms.blobB->timeCurves[size_t(c)].data();
  }
}

float* frameSlot(Voice& voice, int back) {  // back 1 = newest
  return voice.frames[(voice.ringIndex - back + Voice::kFrameRingSize) % Voice::kFrameRingSize];
}

}  // namespace

// A track's sound pair as this hop's voices see it: the newest hand-over entries, an absent slot
// passed as absent (the pair is A and B, A alone or B alone).
struct VoiceRender::HopPair {
  bool hasA;
  bool hasB;
  const Blob* first;
  const Blob* second;  // null unless both are present
  float soundEnd;      // warped time where the longer sound ends
};

// One voice's shaping for this hop, read from its track's parameters after its modulation.
struct VoiceRender::VoiceHopShape {
  float mix;          // weight of sound B
  float contrast;     // -1..1
  float releaseGain;  // (1 - release)^2
  int model;          // integer part of the effective "Model"
  float timescale;    // > 0
  float shift;        // bands
  float density;      // -1..1
  float filter;       // effective Filter / 100
  float sustainAt;    // warped time a held tonal note rests at; 1e30 for none
};

// ---- Preparation ------------------------------------------------------------------------------

void VoiceRender::prepare(float sampleRate) {  // set-up thread
  sampleRate_ = sampleRate;
  buildRateTables(rateTables_, sampleRate);
  buildNoiseSpectrum();
}

// Random complex values shaped by a smooth 128-point window, transformed in blocks of 128 bins until
// every synthesis bin has its own value.
void VoiceRender::buildNoiseSpectrum() {
  static const std::array<float, kNoiseBlockBins> magnitude = [] {
    std::array<float, kNoiseBlockBins> m{};
    double sumSquares = 0.0;
    for (int i = 0; i < kNoiseBlockBins; ++i) {
      const double s = std::sin(M_PI * (i + 0.5) / kNoiseBlockBins);
      m[size_t(i)] = float(s * s);
      sumSquares += double(m[size_t(i)]) * m[size_t(i)];
    }
    const float norm = float(std::sqrt(12.0 / sumSquares));  // uniform draws have variance 1/12
    for (float& v : m) v *= norm;
    return m;
  }();
  Fft fft(log2OfPowerOfTwo(kSynthFftSize), kFftSplit);
  float frame[kSynthFftSize];
  float spectrum[kSynthFftSize];
  const int bins = rateTables_.totalBins;
  for (int first = 0; first < bins; first += kNoiseBlockBins) {
    for (int i = 0; i < kNoiseBlockBins; ++i) {
      frame[2 * i] = magnitude[size_t(i)] * (float(nextEngineRandom()) * 2.3283e-10f - 0.5f);
      frame[2 * i + 1] = magnitude[size_t(i)] * (float(nextEngineRandom()) * 2.3283e-10f - 0.5f);
    }
    fft.forward(frame, spectrum, kSynthFftSize);
    const int count = std::min(kNoiseBlockBins, bins - first);
    for (int k = 0; k < count; ++k) {
      noiseSpectrum_[2 * (first + k)] = spectrum[k];
      noiseSpectrum_[2 * (first + k) + 1] = spectrum[kSynthFftSize / 2 + k];
    }
  }
}

// ---- One track's hop ----------------------------------------------------------------------------

void VoiceRender::synthesizeTrackHop(int t, Track& track, TrackVoices& voices, int tonalTrack,
                                     float hopSeconds, float beatsPerHop, const double* position) {
  const Blob& ringA = track.rings[0].acquire();
  const Blob& ringB = track.rings[1].acquire();
  HopPair pair{ringA.present != 0, ringB.present != 0, nullptr, nullptr, kNoSoundEnd};
  if (!pair.hasA && !pair.hasB) {
    voices.stopAll();
    track.activeCount = 0;
    track.viewCount = 0;
    return;
  }
  pair.first = pair.hasA ? &ringA : &ringB;
  pair.second = pair.hasA && pair.hasB ? &ringB : nullptr;
  if (pair.hasA) pair.soundEnd = std::max(pair.soundEnd, ringA.endPosition);
  if (pair.hasB) pair.soundEnd = std::max(pair.soundEnd, ringB.endPosition);

  const bool tonalMode = tonalTrack >= 0;
  std::fill(buffers_.sparseSum[t], buffers_.sparseSum[t] + 2 * rateTables_.sparseCount, 0.0f);
  std::fill(buffers_.rangeSum[t], buffers_.rangeSum[t] + 2 * rateTables_.rangeCount, 0.0f);
  int processed = 0;

  for (int i = 0; i < voices.voiceCount(); ++i) {
    Voice& voice = voices.voice(i);
    if (voice.state == Voice::kIdle || voice.track < 0 || voice.track >= kTrackCount) continue;
    ++processed;
    if (tonalMode && tonalTrack != t && voice.state == Voice::kHeld) TrackVoices::release(voice);
    const bool firstHop = voice.newNote != 0;
    modulation_->advanceVoice(voice, hopSeconds, beatsPerHop, position, firstHop);
    modulation_->applyVoice(voice);
    advanceRelease(voice, t, hopSeconds);

    VoiceHopShape shape = voiceHopShape(voice, t, pair, tonalMode);
    ModelState& ms = voice.modelState;
    if (firstHop) {
      startNote(voice, t, track.velocityCurve, pair, shape, tonalMode);
    } else {
      followBlobs(ms, pair.first, pair.second);
    }
    // The sound is over once the voice has passed its end (or there is none).
    if ((pair.soundEnd < kOpenEndedSoundAt && pair.soundEnd + 1.0f < ms.warpedTime) ||
        pair.soundEnd < 1.0f) {
      voice.state = Voice::kIdle;
      continue;
    }
    applyVelocityModel(shape, voice.curvedVelocity);
    walkFrames(voice, shape);
    if (tonalMode) {
      tonalHop(voice, voices.resynth(), shape.density, hopSeconds);
    } else {
      kitHop(voice, t, shape.density, firstHop);
    }

    voice.time += hopSeconds;
    if (voice.release > 1.0f || shape.releaseGain * ms.tailLevel < 1e-5f) voice.state = Voice::kIdle;
  }

  voices.dropIdleTail();
  track.activeCount = processed;
  voices.publishTo(track);
}

// Release: the voice's release progress and damping grow by one hop.
void VoiceRender::advanceRelease(Voice& voice, int t, float hopSeconds) {
  if (voice.state != Voice::kReleasing) return;
  const float inc = hopSeconds / (params_[trackParamIndex(t, TrackParam::kRelease)].effectiveValue() + 1e-5f);
  const float damp = params_[trackParamIndex(t, TrackParam::kDamping)].effectiveValue() * 0.01f;
  voice.release += inc;
  voice.damping += damp * damp * inc;
}

VoiceRender::VoiceHopShape VoiceRender::voiceHopShape(const Voice& voice, int t, const HopPair& pair,
                                                  bool tonalMode) const {
  auto value = [&](int offset) { return params_[trackParamIndex(t, offset)].effectiveValue(); };
  VoiceHopShape s{};
  const float T = std::clamp(value(TrackParam::kTransform) * 0.01f, 0.0f, 1.0f);
  s.mix = (1.0f - std::fabs(T - 1.0f) * (pair.hasA ? 1.0f : 0.0f)) * (pair.hasB ? 1.0f : 0.0f);
  s.contrast = std::clamp(value(TrackParam::kContrast) * 0.01f, -1.0f, 1.0f);
  const float fade = 1.0f - std::min(voice.release, 1.0f);
  s.releaseGain = fade * fade;
  s.model = int(value(TrackParam::kModel));
  s.timescale = value(TrackParam::kTimescale);
  s.shift = std::clamp(value(TrackParam::kFrequency) / 40.0f, -64.0f, 64.0f);
  s.density = std::clamp(value(TrackParam::kDensity) * 0.01f, -1.0f, 1.0f);
  s.filter = value(TrackParam::kFilter) / 100.0f;
  s.sustainAt = tonalMode && voice.state == Voice::kHeld
                    ? secondsToWarpedTime(params_[size_t(synthParamIndex(SynthParam::kSustainPos))]
                                              .effectiveValue())
                    : 1e30f;
  return s;
}

// Note start: the model and the note's level and gain, the walk from the pair's beginning, the
// seed and, in tonal mode, the partial phases.
void VoiceRender::startNote(Voice& voice, int t, const WaveShape& velocityCurve, const HopPair& pair,
                            const VoiceHopShape& shape, bool tonalMode) {
  ModelState& ms = voice.modelState;
  ms.setModel(shape.model - kFirstDrumModelValue);
  const float vc = velocityCurve.eval(voice.velocity);
  voice.curvedVelocity = vc;
  voice.dynamicsGain = std::pow(voice.velocity * 127.0f / 100.0f,
                                params_[trackParamIndex(t, TrackParam::kDynamics)].effectiveValue() / 100.0f);
  ms.setBlobPair(pair.first, pair.second, shape.mix, vc, voice.dynamicsGain);
  voice.newNote = 0;
  const Param& seedMode = params_[trackParamIndex(t, TrackParam::kSeedMode)];
  const Param& seedParam = params_[trackParamIndex(t, TrackParam::kSeed)];
  if (seedMode.effectiveValue() > 0.0f) voice.seed = uint32_t(int(seedParam.effectiveValue()));
  if (!tonalMode) return;
  std::fill(voice.partialPhases[0], voice.partialPhases[0] + Voice::kPartialCount, 0.0f);
  if (seedMode.effectiveValue() > 0.5f) {
    const float s = seedParam.toNormalized(seedParam.effectiveValue());
    const float spread = 0.5f * std::max(s - 0.5f, 0.0f) * std::max(s - 0.5f, 0.0f);
    for (int k = 0; k < Voice::kPartialCount; ++k) {
      voice.partialPhases[1][k] = (float(k) * spread + s / (s + 1.0f)) * float(k);
    }
  }
}

// "Model" 1 to 3: the curved velocity moves the blend, the timescale or the contrast.
void VoiceRender::applyVelocityModel(VoiceHopShape& shape, float vc) {
  if (shape.model == kModelVelocityTransform) shape.mix = std::clamp(shape.mix + 2.0f * vc - 1.0f, 0.0f, 1.0f);
  if (shape.model == kModelVelocityTimescale) shape.timescale *= 2.0f * vc;
  if (shape.model == kModelVelocityContrast) {
    shape.contrast = std::clamp(shape.contrast + 2.0f * vc - 1.0f, -1.0f, 1.0f);
  }
  shape.timescale = std::max(shape.timescale, 0.01f);
}

// Frame walk: band frames into the voice's ring until it holds three (a new note makes all three
// in its first hop), each stepping the blob time by one hop at the blob's rate, scaled by the
// timescale once past the attack.
void VoiceRender::walkFrames(Voice& voice, const VoiceHopShape& shape) {
  ModelState& ms = voice.modelState;
  do {
    const float w = ms.warpedTime;
    float step = w < kAttackWarpedTime ? 1.0f : kBlobTimeRate / sampleRate_;
    const float x = std::clamp((w - 5.0f) * 0.1f, 0.0f, 1.0f);
    step = std::max(((1.0f / shape.timescale - 1.0f) * x + 1.0f) * step, 0.001f);
    if (!(shape.sustainAt > w)) step = 0.0f;  // a held tonal note rests at its sustain position
    ms.mix = shape.mix;
    ms.bandShift = shape.shift;
    ms.contrast = shape.contrast;
    float* frame = voice.frames[voice.ringIndex];
    ms.nextFrame(step, frame + 1);
    shapeBandFrame(frame, shape.releaseGain, voice.damping, shape.filter);
    voice.frameCount = std::min(voice.frameCount + 1, Voice::kFrameRingSize);
    voice.ringIndex = (voice.ringIndex + 1) % Voice::kFrameRingSize;
  } while (voice.frameCount < 3);
}

// Kit hop: the voice is prepared now, right after its own modulation; its kernel runs once a batch
// of voices (of this or the following tracks: four, eight on the AVX2 path) is waiting, and its
// output enters the track's sums in voice order.
void VoiceRender::kitHop(Voice& voice, int t, float density, bool firstHop) {
  const KitVoiceHop hop{{frameSlot(voice, 3), frameSlot(voice, 2), frameSlot(voice, 1)}, density,
                        firstHop};
  const int slot = buffers_.kitPending;
  RenderBuffers::KitInFlight& k = buffers_.inFlight[slot];
  k.bandA = reinterpret_cast<float*>(voice.bandStateA.data());
  k.bandB = reinterpret_cast<float*>(voice.bandStateB.data());
  k.track = t;
  k.q = prepareKitVoice(hop, rateTables_, noiseSpectrum_, voice.seed, k.bandA, k.bandB,
                        buffers_.kit[slot]);
  buffers_.kitPending = slot + 1;
  if (buffers_.kitPending >= kitKernelBatch()) runPendingKitKernels();
  buffers_.trackHasKit[t] = true;
}

// Tonal hop: the glided pitch with its bend, then the partials of the newest-but-one frame.
void VoiceRender::tonalHop(Voice& voice, SpectralSynth& resynth, float density, float hopSeconds) {
  auto synth = [&](int offset) { return params_[size_t(synthParamIndex(offset))].effectiveValue(); };
  const float glide = synth(SynthParam::kGlideTime) / 1000.0f;
  voice.glidedPitch += hopSeconds / std::max(glide, hopSeconds) * (float(voice.note) - voice.glidedPitch);
  const float bend = modulation_->pitchbend(voice);
  const float bendSemitones =
      std::fabs(bend) * synth(bend > 0.0f ? SynthParam::kPitchbendUp : SynthParam::kPitchbendDown);
  const float s = synth(SynthParam::kStretch) / 100.0f;
  TonalVoiceHop hop{};
  hop.frame = frameSlot(voice, 2);
  hop.stretch = 0.1f * s * std::fabs(s);
  hop.f0Hz = tonalFundamentalHz(voice.glidedPitch, bendSemitones, synth(SynthParam::kDetune), hop.stretch);
  hop.envelopeRefHz = tonalEnvelopeRefHz(hop.f0Hz, synth(SynthParam::kKeyTrack) / 100.0f);
  hop.oscillator = int(synth(SynthParam::kOscillator));
  hop.density = density;
  hop.unisonCents = synth(SynthParam::kUnison);
  hop.randomDraw = nextEngineRandom();
  hop.sampleRate = sampleRate_;
  const int count = synthesizeTonalPartials(hop, voice.partialPhases[0], voice.partialPhases[1],
                                            buffers_.partialHz, buffers_.partialValues);
  resynth.addPartials(buffers_.partialHz, buffers_.partialValues, count, 0);
}

void VoiceRender::runPendingKitKernels() {
  RenderBuffers& rb = buffers_;
  const int count = rb.kitPending;
  if (count == 0) return;
  float* bandA[RenderBuffers::kKitInFlight] = {};
  KitWork* work[RenderBuffers::kKitInFlight] = {};
  for (int k = 0; k < count; ++k) {
    bandA[k] = rb.inFlight[k].bandA;
    work[k] = &rb.kit[k];
  }
  runKitKernels(bandA, work, count, rateTables_.totalBins, rb.kernelLanes, rb.kernelLanes8);
  for (int k = 0; k < count; ++k) {
    const RenderBuffers::KitInFlight& f = rb.inFlight[k];
    finishKitVoice(rateTables_, f.q, f.bandA, f.bandB, rb.kit[k], rb.sparseSum[f.track],
                   rb.rangeSum[f.track]);
  }
  rb.kitPending = 0;
}

void VoiceRender::finishTrackHops(TrackVoices (&voices)[kTrackCount]) {
  runPendingKitKernels();
  const int S = rateTables_.sparseCount;
  const int K = rateTables_.rangeCount;
  for (int t = 0; t < kTrackCount; ++t) {
    SpectralSynth& resynth = voices[t].resynth();
    if (buffers_.trackHasKit[t]) {
      float* sparseSum = buffers_.sparseSum[t];
      float* rangeSum = buffers_.rangeSum[t];
      // Every voice enters with the same weight, that of a single voice (2).
      for (int i = 0; i < 2 * S; ++i) sparseSum[i] *= 2.0f;
      for (int i = 0; i < 2 * K; ++i) rangeSum[i] *= 2.0f;
      resynth.addSparseBins(rateTables_.sparseBins[0], sparseSum, rateTables_.sparseWeights[0], S, 1);
      resynth.addSparseBins(rateTables_.sparseBins[1], sparseSum, rateTables_.sparseWeights[1], S, 1);
      resynth.addBinRange(rangeSum, rateTables_.firstBin, K, 1);
      buffers_.trackHasKit[t] = false;
    }
    resynth.synthesizeHop(1);
  }
}
