// BandSynth::synthesizeTrackHop: one track's next hop. Each sounding voice takes its modulation,
// walks its blob pair (the newest hand-over entries) by one hop of band frames, and adds its bins
// (kit mode) or partials (tonal mode) to the track's spectrum; BandSynth::finishTrackHops, once
// every track has had its turn, runs the kit voices' last kernels and has each resynthesiser turn
// its spectrum into the samples of the following hop. Audio thread.
#include <algorithm>
#include <cmath>

#include "engine/BandSynth.h"
#include "engine/blob/CurveMath.h"

namespace {

// The voice's blob pair follows the newest ring entries; the cursors keep their position and only
// read the new entries' curves (every entry has the record's shape).
void followBlobs(ModelState& ms, const Blob* a, const Blob* b) {
  ms.blobA = a;
  // With one sound present b is null and both sides point at the same blob, so whatever reads
  // blobB needs no null test.
  ms.blobB = b ? b : a;
  for (int c = 0; c < kTimeCurveCount; ++c) {
    ms.cursors[c].knotsA = ms.blobA->timeCurves[size_t(c)].data();
    ms.cursors[c].knotsB = ms.blobB->timeCurves[size_t(c)].data();
  }
}

// ringIndex is the slot written next, so back 1 is the frame written last. Adding the ring size
// before the modulo keeps the dividend from going negative: ringIndex 0 with back 1 gives slot
// kFrameRingSize - 1. Holds for back 1 to kFrameRingSize.
float* frameSlot(Voice& voice, int back) {  // back 1 = newest
  return voice.frames[(voice.ringIndex - back + Voice::kFrameRingSize) % Voice::kFrameRingSize];
}

}  // namespace

void BandSynth::synthesizeTrackHop(int t, int tonalTrack, float hopSeconds, float beatsPerHop,
                                   const double* position) {
  Track& track = tracks[t];
  SpectralSynth& resynth = *track.resynth;
  // Each ring is acquired once per hop, so all voices of the track read the same pair during this
  // hop.
  const Blob& ringA = track.rings[0].acquire();
  const Blob& ringB = track.rings[1].acquire();
  const bool hasA = ringA.present != 0;
  const bool hasB = ringB.present != 0;
  // With neither sound present the voices stop at once, without a release. Returning before the
  // sums are cleared does no harm, because finishTrackHops reads them only where a kit voice has
  // set trackHasKit.
  if (!hasA && !hasB) {
    for (int i = 0; i < track.voiceCount; ++i) {
      if (track.voices[i].state != Voice::kIdle) stopVoice(track.voices[i]);
    }
    track.voiceCount = 0;
    track.activeCount = 0;
    return;
  }
  // An absent slot is passed as absent: the pair is A and B, A alone or B alone.
  const Blob* first = hasA ? &ringA : &ringB;
  const Blob* second = hasA && hasB ? &ringB : nullptr;
  float soundEnd = -999.0f;  // warped time where the longer sound ends
  if (hasA) soundEnd = std::max(soundEnd, ringA.endPosition);
  if (hasB) soundEnd = std::max(soundEnd, ringB.endPosition);

  const bool tonalMode = tonalTrack >= 0;
  const int S = rateTables.sparseCount;
  const int K = rateTables.rangeCount;
  // The kit voices add into these sums, which hold interleaved complex values, hence 2 * S and 2 *
  // K. They must be cleared before the first voice is queued, since a full batch can run in the
  // middle of the loop below.
  std::fill(renderBuffers.sparseSum[t], renderBuffers.sparseSum[t] + 2 * S, 0.0f);
  std::fill(renderBuffers.rangeSum[t], renderBuffers.rangeSum[t] + 2 * K, 0.0f);
  int processed = 0;

  for (int i = 0; i < track.voiceCount; ++i) {
    Voice& voice = track.voices[i];
    // Idle voices below voiceCount are gaps left by finished notes; they are skipped, not closed
    // up.
    if (voice.state == Voice::kIdle || voice.track < 0 || voice.track >= kTrackCount) continue;
    ++processed;
    // In tonal mode only the chosen track keeps held notes. Voices still held on another track, as
    // after a change of mode, are released here and fade out.
    if (tonalMode && tonalTrack != t && voice.state == Voice::kHeld) releaseVoice(voice);
    // Read before the flag is cleared further down, as both the modulation sources and the model
    // set-up need it in this hop.
    const bool newNote = voice.newNote != 0;
    modMatrix.updateSources(voice.sources, hopSeconds, beatsPerHop, position, &globalSources, newNote);
    applyVoiceModulation(voice);
    auto value = [&](int offset) { return trackParam(t, offset).effectiveValue(); };
    auto synth = [&](int offset) { return params[size_t(synthParamIndex(offset))].effectiveValue(); };

    if (voice.state == Voice::kReleasing) {
      // release runs from 0 to 1 over the release time: 0.5 s with a 5 ms hop adds 0.01 per hop,
      // so the fade lasts about 100 hops. The small constant avoids a division by zero. Damping
      // grows with the square of its setting, so 50 % advances at a quarter of the release speed.
      const float inc = hopSeconds / (value(TrackParam::kRelease) + 1e-5f);
      const float damp = value(TrackParam::kDamping) * 0.01f;
      voice.release += inc;
      voice.damping += damp * damp * inc;
    }
    const float T = std::clamp(value(TrackParam::kTransform) * 0.01f, 0.0f, 1.0f);
    // With both sounds this is T itself (T = 0.3 gives 1 - 0.7 = 0.3). With A alone it is 0 and
    // with B alone 1, whatever the transform setting says.
    float mix = (1.0f - std::fabs(T - 1.0f) * (hasA ? 1.0f : 0.0f)) * (hasB ? 1.0f : 0.0f);
    float contrast = std::clamp(value(TrackParam::kContrast) * 0.01f, -1.0f, 1.0f);
    const float fade = 1.0f - std::min(voice.release, 1.0f);
    const float releaseGain = fade * fade;
    const int model = int(value(TrackParam::kModel));

    ModelState& ms = voice.modelState;
    bool firstHop = false;
    if (!newNote) {
      followBlobs(ms, first, second);
    } else {
      // Models 1 to 3 reach setModel as -3 to -1; their effect is the velocity routing applied
      // further down.
      ms.setModel(model - 4);
      const float vc = track.velocityCurve.eval(voice.velocity);
      voice.curvedVelocity = vc;
      // Velocity 100/127 gives a gain of 1 at any dynamics setting, and dynamics 0 gives 1 at any
      // velocity. Full velocity at dynamics 100 gives 1.27.
      voice.dynamicsGain =
          std::pow(voice.velocity * 127.0f / 100.0f, value(TrackParam::kDynamics) / 100.0f);
      ms.setBlobPair(first, second, mix, vc, voice.dynamicsGain);
      voice.newNote = 0;
      firstHop = true;
      const Param& seedMode = trackParam(t, TrackParam::kSeedMode);
      const Param& seedParam = trackParam(t, TrackParam::kSeed);
      // With the seed mode at 0 the voice keeps the seed it has. The conversion goes through int
      // because casting a negative float straight to unsigned is undefined.
      if (seedMode.effectiveValue() > 0.0f) voice.seed = uint32_t(int(seedParam.effectiveValue()));
      if (tonalMode) {
        std::fill(voice.partialPhases[0], voice.partialPhases[0] + Voice::kPartialCount, 0.0f);
        if (seedMode.effectiveValue() > 0.5f) {
          const float s = seedParam.toNormalized(seedParam.effectiveValue());
          // spread stays 0 up to s = 0.5, where the start phases grow linearly with k; above that
          // a quadratic term joins in. For s = 1, spread is 0.125 and partial 2 starts at (0.25 +
          // 0.5) * 2 = 1.5.
          const float spread = 0.5f * std::max(s - 0.5f, 0.0f) * std::max(s - 0.5f, 0.0f);
          for (int k = 0; k < Voice::kPartialCount; ++k) {
            voice.partialPhases[1][k] = (float(k) * spread + s / (s + 1.0f)) * float(k);
          }
        }
      }
    }

    // The sound is over once the voice has passed its end (or there is none).
    if ((soundEnd < 95.0f && soundEnd + 1.0f < ms.warpedTime) || soundEnd < 1.0f) {
      // A sound ending at 40 lets the voice run until its warped time passes 41. Ends at 95 or
      // later never stop a voice here, and an end below 1 stops it at once.
      voice.state = Voice::kIdle;
      continue;
    }

    const float vc = voice.curvedVelocity;
    float timescale = value(TrackParam::kTimescale);
    // Models 1 to 3 route the curved velocity to mix, timescale or contrast. Velocity 0.5 is
    // neutral in all three; velocity 1 adds 1 to mix or contrast before the clamp, or doubles the
    // timescale.
    if (model == 1) mix = std::clamp(mix + 2.0f * vc - 1.0f, 0.0f, 1.0f);
    if (model == 2) timescale *= 2.0f * vc;
    if (model == 3) contrast = std::clamp(contrast + 2.0f * vc - 1.0f, -1.0f, 1.0f);
    const float ts = std::max(timescale, 0.01f);
    const float shift = std::clamp(value(TrackParam::kFrequency) / 40.0f, -64.0f, 64.0f);
    const float density = std::clamp(value(TrackParam::kDensity) * 0.01f, -1.0f, 1.0f);
    const float filter = value(TrackParam::kFilter) / 100.0f;
    // Only a held tonal voice has a resting point. Once released it gets 1e30, so it moves on from
    // where it rested.
    const float sustainAt = tonalMode && voice.state == Voice::kHeld
                                ? secondsToWarpedTime(synth(SynthParam::kSustainPos))
                                : 1e30f;

    // A new note starts with frameCount 0 and makes three frames here, enough for the three slots
    // the kit path reads. A voice that already has them makes one frame per hop.
    do {
      const float w = ms.warpedTime;
      float step = w < 0.9f ? 1.0f : 44100.0f / sampleRate;
      // The timescale fades in between warped times 5 and 15, so the onset keeps its own speed.
      // With ts = 2 at w = 10, x is 0.5 and the step is scaled by 0.75.
      const float x = std::clamp((w - 5.0f) * 0.1f, 0.0f, 1.0f);
      step = std::max(((1.0f / ts - 1.0f) * x + 1.0f) * step, 0.001f);
      if (!(sustainAt > w)) step = 0.0f;  // a held tonal note rests at its sustain position
      ms.mix = mix;
      ms.bandShift = shift;
      ms.contrast = contrast;
      float* frame = voice.frames[voice.ringIndex];
      ms.nextFrame(step, frame + 1);
      shapeBandFrame(frame, releaseGain, voice.damping, filter);
      voice.frameCount = std::min(voice.frameCount + 1, Voice::kFrameRingSize);
      voice.ringIndex = (voice.ringIndex + 1) % Voice::kFrameRingSize;
    } while (voice.frameCount < 3);

    if (!tonalMode) {
      // The three newest frames, oldest first.
      const KitVoiceHop hop{{frameSlot(voice, 3), frameSlot(voice, 2), frameSlot(voice, 1)},
                            density, firstHop};
      // Prepared now, right after its own modulation; its kernel runs once four voices (of this or
      // the following tracks) are waiting, and its output enters the track's sums in voice order.
      const int slot = renderBuffers.kitPending;
      // The entry keeps pointers into the voice's band state until the batch has run, so that
      // state must not be moved or cleared before then. inFlight[slot] and kit[slot] belong
      // together.
      RenderBuffers::KitInFlight& k = renderBuffers.inFlight[slot];
      k.bandA = reinterpret_cast<float*>(voice.bandStateA.data());
      k.bandB = reinterpret_cast<float*>(voice.bandStateB.data());
      k.track = t;
      k.q = prepareKitVoice(hop, rateTables, noiseSpectrum, voice.seed, k.bandA, k.bandB,
                            renderBuffers.kit[slot]);
      renderBuffers.kitPending = slot + 1;
      // A full batch runs at once and resets kitPending, which keeps slot within the arrays for
      // the next voice.
      if (renderBuffers.kitPending == RenderBuffers::kKitInFlight) runPendingKitKernels();
      renderBuffers.trackHasKit[t] = true;
    } else {
      const float glide = synth(SynthParam::kGlideTime) / 1000.0f;
      // Each hop covers a fixed share of the remaining distance: 5 % for a 100 ms glide and a 5 ms
      // hop. A glide shorter than the hop is raised to the hop, so the share is 1 and the pitch
      // lands at once instead of overshooting.
      voice.glidedPitch += hopSeconds / std::max(glide, hopSeconds) * (float(voice.note) - voice.glidedPitch);
      const float bend = voice.channel >= 0 && voice.channel < kMidiChannelCount
                             ? controllers[voice.channel][Controller::kPitchbend]
                             : 0.0f;
      // Only the size of the bend is used; its direction comes from the sign of the chosen range
      // parameter.
      const float bendSemitones =
          std::fabs(bend) * synth(bend > 0.0f ? SynthParam::kPitchbendUp : SynthParam::kPitchbendDown);
      const float s = synth(SynthParam::kStretch) / 100.0f;
      TonalVoiceHop hop{};
      hop.frame = frameSlot(voice, 2);
      // s * |s| gives fine control near zero and keeps the sign: -50 % becomes -0.025.
      hop.stretch = 0.1f * s * std::fabs(s);
      hop.f0Hz = tonalFundamentalHz(voice.glidedPitch, bendSemitones, synth(SynthParam::kDetune),
                                    hop.stretch);
      hop.envelopeRefHz = tonalEnvelopeRefHz(hop.f0Hz, synth(SynthParam::kKeyTrack) / 100.0f);
      hop.oscillator = int(synth(SynthParam::kOscillator));
      hop.density = density;
      hop.unisonCents = synth(SynthParam::kUnison);
      hop.randomDraw = nextEngineRandom();
      hop.sampleRate = sampleRate;
      const int count = synthesizeTonalPartials(hop, voice.partialPhases[0], voice.partialPhases[1],
                                                renderBuffers.partialHz,
                                                renderBuffers.partialValues);
      resynth.addPartials(renderBuffers.partialHz, renderBuffers.partialValues, count, 0);
    }

    voice.time += hopSeconds;
    // A voice ends when its release has run out, or earlier when gain times tail level is too
    // small to matter.
    if (voice.release > 1.0f || releaseGain * ms.tailLevel < 1e-5f) voice.state = Voice::kIdle;
  }

  // Only idle voices at the end are dropped. A gap in the middle stays for noteOn to fill, as
  // sounding voices keep their index.
  while (track.voiceCount > 0 && track.voices[track.voiceCount - 1].state == Voice::kIdle) {
    --track.voiceCount;
  }
  track.activeCount = processed;
}

// Runs the waiting kit voices as one batch, which may span several tracks; each entry's track says
// whose sums take its result. Finishing in queue order keeps the order of the additions, and so
// their rounding, independent of how the batches fall.
void BandSynth::runPendingKitKernels() {
  RenderBuffers& rb = renderBuffers;
  const int count = rb.kitPending;
  if (count == 0) return;
  float* bandA[RenderBuffers::kKitInFlight] = {};
  KitWork* work[RenderBuffers::kKitInFlight] = {};
  for (int k = 0; k < count; ++k) {
    bandA[k] = rb.inFlight[k].bandA;
    work[k] = &rb.kit[k];
  }
  runKitKernels(bandA, work, count, rateTables.totalBins, rb.kernelLanes);
  for (int k = 0; k < count; ++k) {
    const RenderBuffers::KitInFlight& f = rb.inFlight[k];
    finishKitVoice(rateTables, f.q, f.bandA, f.bandB, rb.kit[k], rb.sparseSum[f.track],
                   rb.rangeSum[f.track]);
  }
  rb.kitPending = 0;
}

// Call once per hop, after synthesizeTrackHop has run for all tracks: the last, partly filled
// batch is still waiting, and the sums are incomplete until it has run.
void BandSynth::finishTrackHops() {
  runPendingKitKernels();
  const int S = rateTables.sparseCount;
  const int K = rateTables.rangeCount;
  for (int t = 0; t < kTrackCount; ++t) {
    SpectralSynth& resynth = *tracks[t].resynth;
    if (renderBuffers.trackHasKit[t]) {
      float* sparseSum = renderBuffers.sparseSum[t];
      float* rangeSum = renderBuffers.rangeSum[t];
      // Every voice enters with the same weight, that of a single voice (2).
      for (int i = 0; i < 2 * S; ++i) sparseSum[i] *= 2.0f;
      for (int i = 0; i < 2 * K; ++i) rangeSum[i] *= 2.0f;
      // Each sparse sum goes into two bins, one from each list, with its own weight for each.
      resynth.addSparseBins(rateTables.sparseBins[0], sparseSum, rateTables.sparseWeights[0], S, 1);
      resynth.addSparseBins(rateTables.sparseBins[1], sparseSum, rateTables.sparseWeights[1], S, 1);
      resynth.addBinRange(rangeSum, rateTables.firstBin, K, 1);
      renderBuffers.trackHasKit[t] = false;
    }
    // Runs for tracks without voices too, so each resynthesiser moves on by one hop.
    resynth.synthesizeHop(1);
  }
}
