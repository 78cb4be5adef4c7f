// Modulation: routing selection, envelope stages and their display shape, LFO rate over rendered
// hops, beat sync against the song position, the Global parameters' offsets, per-voice routings
// and the noise sources.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/BandSynth.h"

namespace {

void setSlot(BandSynth& synth, int slot, float source, float amount, float scaler, float target) {
  synth.params[modSlotParamIndex(slot, ModSlotParam::kSource)].setValue(source);
  synth.params[modSlotParamIndex(slot, ModSlotParam::kAmount)].setValue(amount);
  synth.params[modSlotParamIndex(slot, ModSlotParam::kScaler)].setValue(scaler);
  synth.params[modSlotParamIndex(slot, ModSlotParam::kTarget)].setValue(target);
}

// Renders frames of silence in host-like pieces of at most 64 frames, cut at hop boundaries.
void renderFrames(BandSynth& synth, int frames) {
  float left[64];
  float right[64];
  float* outputs[2] = {left, right};
  while (frames > 0) {
    const int hop = synth.hopFramesLeft == 0 ? BandSynth::kHopFrames : synth.hopFramesLeft;
    const int n = std::min(hop, frames);
    synth.render(outputs, n, 2, 0);
    frames -= n;
  }
}

Param* envelope(BandSynth& synth, int e) { return &synth.params[envelopeParamIndex(e, 0)]; }

}  // namespace

TEST(ModMatrixRouting, SelectsGlobalAndPerVoiceSlots) {
  struct Case {
    const char* what;
    float source, amount, scaler, perVoiceLfo;
    int expectGlobal, expectVoice;
  } cases[] = {
      {"source none", 0, 0.5f, 0, 0, 0, 0},
      {"amount zero", 5, 0.0f, 0, 0, 0, 0},
      {"amount below a thousandth", 5, 0.0005f, 0, 0, 0, 0},
      {"negative amount still counts", 5, -0.5f, 0, 0, 1, 0},
      {"global LFO", 5, 0.5f, 0, 0, 1, 0},
      {"LFO with a velocity scaler runs per voice", 5, 0.5f, 1, 0, 0, 1},
      {"per-voice LFO", 5, 0.5f, 0, 1, 0, 1},
      {"envelope", 1, 0.5f, 0, 0, 0, 1},
      {"white noise", 11, 0.5f, 0, 0, 0, 1},
      {"hold noise", 14, 0.5f, 0, 0, 0, 1},
      {"constant", 9, 0.5f, 0, 0, 1, 0},
      {"BPM octave", 10, 0.5f, 0, 0, 1, 0},
      {"constant with mod wheel", 9, 0.5f, 2, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BandSynth synth;
    synth.params[lfoParamIndex(0, LfoParam::kPerVoice)].setValue(c.perVoiceLfo);
    setSlot(synth, 3, c.source, c.amount, c.scaler, 108);
    const auto global = synth.modMatrix.collectRoutings(-1);
    EXPECT_EQ(static_cast<int>(global.size()), c.expectGlobal);
    const auto voice = synth.modMatrix.collectRoutings(0);
    EXPECT_EQ(static_cast<int>(voice.size()), c.expectVoice);
    for (const auto& r : voice) EXPECT_EQ(r.target, synthParamIndex(SynthParam::kDetune));
  }
}

TEST(ModMatrixRouting, GlobalRoutingAndGlobalParametersOffsetTheTargets) {
  BandSynth synth;
  synth.init(48000.0f, 1);
  // Constant x 0.5 on "Track 1|Pan": half the normalised range, from centre to fully right.
  setSlot(synth, 0, ModSource::kConstant, 0.5f, 0, 11 + 1);
  synth.modulation().applyGlobal();
  EXPECT_FLOAT_EQ(synth.trackParam(0, TrackParam::kPan).effectiveValue(), 100.0f);
  EXPECT_EQ(synth.trackParam(0, TrackParam::kPan).value, 0.0f);  // modulation never sets the value
  EXPECT_FALSE(synth.trackParam(1, TrackParam::kPan).modulated);

  // Global parameter -> the same-named parameter of every track; Transform's offset is doubled.
  struct Case {
    int global;
    float value;
    int trackParam;
    float expected;
  } cases[] = {
      {GlobalParam::kTransform, 50.0f, TrackParam::kTransform, 50.0f},
      {GlobalParam::kTransform, -50.0f, TrackParam::kTransform, -50.0f},
      {GlobalParam::kTimescale, 2.0f, TrackParam::kTimescale, 2.0f},
      {GlobalParam::kFrequency, 400.0f, TrackParam::kFrequency, 400.0f},
      {GlobalParam::kContrast, -50.0f, TrackParam::kContrast, -50.0f},
      {GlobalParam::kDensity, 25.0f, TrackParam::kDensity, 25.0f},
      {GlobalParam::kAmp, 51.0f, TrackParam::kAmp, 2.25f},  // 0.5 + 0.25 normalised, squared x 4
  };
  for (const Case& c : cases) {
    BandSynth fresh;
    fresh.params[kFirstGlobalParam + c.global].setValue(c.value);
    fresh.modulation().applyGlobal();
    for (int t = 0; t < kTrackCount; ++t) {
      EXPECT_NEAR(fresh.trackParam(t, c.trackParam).effectiveValue(), c.expected, 1e-3f) << c.global << " " << t;
    }
  }
  // At their defaults the Global parameters change nothing.
  BandSynth neutral;
  neutral.modulation().applyGlobal();
  for (int i = 0; i < kEngineParamCount; ++i) EXPECT_FALSE(neutral.params[static_cast<size_t>(i)].modulated) << i;
}

TEST(ModMatrixRouting, PerVoiceRoutingToAGlobalTargetLandsOnTheVoicesTrack) {
  BandSynth synth;
  synth.init(48000.0f, 1);
  // Constant x velocity x 0.25 on "Global|Frequency" (target 2).
  setSlot(synth, 5, ModSource::kConstant, 0.25f, ModScaler::kVelocity, 2);
  Voice& voice = synth.trackVoices(2).voice(0);
  voice.track = 2;
  voice.velocity = 1.0f;
  synth.modulation().applyGlobal();
  synth.modulation().applyVoice(voice);
  EXPECT_NEAR(synth.trackParam(2, TrackParam::kFrequency).effectiveValue(), 400.0f, 1e-3f);
  EXPECT_FALSE(synth.trackParam(1, TrackParam::kFrequency).modulated);
  EXPECT_FALSE(synth.params[kFirstGlobalParam + GlobalParam::kFrequency].modulated);
  // A second pass replaces the voice's offset instead of adding to it.
  voice.velocity = 0.5f;
  synth.modulation().applyVoice(voice);
  EXPECT_NEAR(synth.trackParam(2, TrackParam::kFrequency).effectiveValue(), 200.0f, 1e-3f);
}

TEST(ModMatrixScalers, ReadTheVoicesChannelAndNote) {
  BandSynth synth;
  Voice voice;
  voice.track = 0;
  voice.channel = 3;
  voice.velocity = 0.8f;
  voice.pressure = 0.25f;
  voice.note = 62;
  synth.setController(BandSynth::kControllerModWheel, 0.5f, 3);
  synth.setController(BandSynth::kControllerPitchbend, -1.0f, 3);
  synth.setController(BandSynth::kControllerChannelPressure, 0.5f, 3);
  synth.setController(BandSynth::kControllerModWheel, 0.9f, 4);  // another channel
  synth.setController(7 + 1000, 0.9f, 3);                         // volume: not kept
  synth.setController(BandSynth::kControllerModWheel, 0.9f, 16);  // no such channel
  EXPECT_EQ(synth.modulation().scalerValue(voice, ModScaler::kNone), 1.0f);
  EXPECT_EQ(synth.modulation().scalerValue(voice, ModScaler::kVelocity), 0.8f);
  EXPECT_EQ(synth.modulation().scalerValue(voice, ModScaler::kModWheel), 0.5f);
  EXPECT_EQ(synth.modulation().scalerValue(voice, ModScaler::kPitchbend), -1.0f);
  EXPECT_EQ(synth.modulation().scalerValue(voice, ModScaler::kAftertouch), 0.75f);
  EXPECT_EQ(synth.modulation().scalerValue(voice, ModScaler::kNoteOctave), (5 - 2) * 0.25f);  // kit: whole octaves
  synth.params[synthParamIndex(SynthParam::kSynthTrack)].setValue(0);
  EXPECT_FLOAT_EQ(synth.modulation().scalerValue(voice, ModScaler::kNoteOctave), (62.0f / 12.0f - 3.0f) * 0.5f);
}

TEST(Envelope, AttackZeroReachesOneInTheFirstHopAndDecays) {
  BandSynth synth;
  Param* env = envelope(synth, 0);
  env[EnvelopeParam::kAttack].setValue(0);
  env[EnvelopeParam::kDecay].setValue(1.0f);
  env[EnvelopeParam::kDecayShape].setValue(0);  // straight line: 1 -> sustain over one second
  env[EnvelopeParam::kSustain].setValue(0.5f);
  EnvelopeState state;
  state.stage = 0;
  const float hop = 64.0f / 48000.0f;
  envelopeStep(state, hop, env);
  EXPECT_GT(state.stage, 1.0f);
  EXPECT_LT(state.stage, 1.01f);
  EXPECT_NEAR(state.level, 1.0f - 0.5f * hop, 1e-5f);
  EXPECT_NEAR(state.output, 1.0f - 0.25f * hop, 1e-5f);  // mean over the hop
}

TEST(Envelope, StagesFollowTheirTimesAndTheMeanIsTheIntegral) {
  BandSynth synth;
  Param* env = envelope(synth, 1);
  env[EnvelopeParam::kInitial].setValue(0.2f);
  env[EnvelopeParam::kAttack].setValue(100.0f);
  env[EnvelopeParam::kDecay].setValue(0.5f);
  env[EnvelopeParam::kSustain].setValue(0.4f);
  env[EnvelopeParam::kRelease].setValue(0.25f);
  for (int k = EnvelopeParam::kAttackShape; k <= EnvelopeParam::kReleaseShape; ++k) env[k].setValue(0);
  // Linear segments: the exact level at time t, written from the envelope's description.
  const auto exact = [](double t) {
    if (t < 0.1) return 0.2 + 0.8 * t / 0.1;
    if (t < 0.6) return 1.0 - 0.6 * (t - 0.1) / 0.5;
    return 0.4;
  };
  EnvelopeState state;
  state.stage = 0;
  const double hop = 64.0 / 44100.0;
  double t = 0;
  for (int h = 0; h < 1000; ++h) {  // 1.45 s: attack, decay and sustain
    const double mean = (exact(t) + exact(t + hop)) / 2;  // the segments are straight
    envelopeStep(state, static_cast<float>(hop), env);
    t += hop;
    // Hops that hold a corner are not straight, so allow for the trapezoid there.
    EXPECT_NEAR(state.output, mean, 2e-3) << "hop " << h;
    EXPECT_NEAR(state.level, exact(t), 1e-3) << "hop " << h;
  }
  EXPECT_EQ(static_cast<int>(state.stage), 2);
  // Note-off: release from the current output to 0 in 0.25 s, then finished.
  state.stage = 3;
  state.releaseStart = state.output;
  int hops = 0;
  while (state.stage < 4.0f && hops < 10000) {
    envelopeStep(state, static_cast<float>(hop), env);
    ++hops;
  }
  EXPECT_EQ(hops, static_cast<int>(std::ceil(0.25 / hop)));
  envelopeStep(state, static_cast<float>(hop), env);
  EXPECT_EQ(state.level, 0.0f);
  EXPECT_EQ(state.output, 0.0f);
}

TEST(Envelope, DisplayShapeMatchesTheStages) {
  BandSynth synth;
  Param* env = envelope(synth, 0);
  env[EnvelopeParam::kInitial].setValue(0.2f);
  env[EnvelopeParam::kSustain].setValue(0.6f);
  for (int k = EnvelopeParam::kAttackShape; k <= EnvelopeParam::kReleaseShape; ++k) env[k].setValue(0);
  const float xs[] = {-1.0f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.7f, 3.0f, 3.5f, 4.0f, 9.0f};
  const float ys[] = {0.2f, 0.2f, 0.6f, 1.0f, 0.8f, 0.6f, 0.6f, 0.6f, 0.3f, 0.0f, 0.0f};
  for (size_t i = 0; i < std::size(xs); ++i) EXPECT_NEAR(evalEnvelopeShape(xs[i], env), ys[i], 1e-5f) << xs[i];
  // A bent attack stays between its ends and differs from the straight one.
  env[EnvelopeParam::kAttackShape].setValue(-0.5f);
  const float bent = evalEnvelopeShape(0.5f, env);
  EXPECT_GT(bent, 0.2f);
  EXPECT_LT(bent, 1.0f);
  EXPECT_GT(std::fabs(bent - 0.6f), 0.05f);
}

TEST(Lfo, OneHertzCompletesOneCyclePerSecondAtAnyRate) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    SCOPED_TRACE(rate);
    BandSynth synth;
    synth.init(rate, 7);
    synth.params[lfoParamIndex(0, LfoParam::kRate)].setValue(1.0f);
    int wraps = 0;
    int hops = 0;
    float last = synth.modulation().globalSources().lfos[0].phase;
    const int frames = static_cast<int>(rate * 10.5f);
    for (int done = 0; done < frames; done += 64) {
      renderFrames(synth, 64);
      const float phase = synth.modulation().globalSources().lfos[0].phase;
      if (phase < last) ++wraps;
      last = phase;
      ++hops;
      EXPECT_GE(synth.modulation().globalSources().lfos[0].value, -1.0f);
      EXPECT_LE(synth.modulation().globalSources().lfos[0].value, 1.0f);
    }
    EXPECT_EQ(wraps, 10);
    EXPECT_NEAR(last, std::fmod(hops * 64.0 / rate, 1.0), 1e-3);
  }
}

TEST(Lfo, BeatSyncFollowsTheSongPosition) {
  struct Case {
    int beatRate;
    double position;  // quarters
    float phase;
  } cases[] = {
      {4, 0.0, 0.0f},      // 1/1: a cycle per four quarters
      {4, 1.0, 0.25f},     {4, 6.0, 0.5f},     {4, 1001.5, 0.375f},
      {7, 2.25, 0.25f},    // 1/4: a cycle per quarter
      {0, 8.0, 0.5f},      // 4/1: a cycle per sixteen quarters
      {5, 1.5, 0.5f},      // 6/8: a cycle per three quarters
      {14, 0.0625, 0.5f},  // 1/32: eight cycles per quarter
      {4, -100.0, 0.0f},   // the position before playback
  };
  for (const Case& c : cases) {
    BandSynth synth;
    synth.init(48000.0f, 1);
    synth.params[lfoParamIndex(0, LfoParam::kBeatsync)].setValue(1);
    synth.params[lfoParamIndex(0, LfoParam::kBeatRate)].setValue(static_cast<float>(c.beatRate));
    synth.playing = 1;
    synth.songPosition = c.position;
    renderFrames(synth, 1);
    EXPECT_NEAR(synth.modulation().globalSources().lfos[0].phase, c.phase, 1e-4f) << c.beatRate << " at " << c.position;
  }
  // Stopped: the phase advances with the tempo instead (120 BPM, 1/4: two cycles per second).
  BandSynth synth;
  synth.init(48000.0f, 1);
  synth.params[lfoParamIndex(0, LfoParam::kBeatsync)].setValue(1);
  synth.params[lfoParamIndex(0, LfoParam::kBeatRate)].setValue(7);
  renderFrames(synth, 64 * 150 + 1);  // 151 hops, 0.20133 s
  EXPECT_NEAR(synth.modulation().globalSources().lfos[0].phase, std::fmod(151 * 64.0 / 48000.0 * 2.0, 1.0), 1e-4);
}

TEST(Lfo, WithoutLoopStopsAtTheEndOfTheShape) {
  BandSynth synth;
  synth.init(48000.0f, 1);
  synth.params[lfoParamIndex(1, LfoParam::kLoop)].setValue(0);
  synth.params[lfoParamIndex(1, LfoParam::kRate)].setValue(2.0f);
  renderFrames(synth, 48000);
  EXPECT_FLOAT_EQ(synth.modulation().globalSources().lfos[1].phase, 0.99f);
  synth.setFx();  // the idle tick applies the switch to the shape
  EXPECT_EQ(synth.lfoShapes[1].loop, 0);
  synth.params[lfoParamIndex(1, LfoParam::kLoop)].setValue(1);
  renderFrames(synth, 64);
  EXPECT_EQ(synth.lfoShapes[1].loop, 0);  // the audio thread never edits the shape
  synth.setFx();
  EXPECT_EQ(synth.lfoShapes[1].loop, 1);
  const WaveShape& shape = synth.lfoShapes[1];
  EXPECT_EQ(shape.points[size_t(shape.count.load())].y.load(), shape.points[0].y.load());
}

TEST(Lfo, RestartOnNoteStartsThePhaseAgain) {
  BandSynth synth;
  synth.init(48000.0f, 1);
  synth.params[lfoParamIndex(2, LfoParam::kRestart)].setValue(1);
  synth.params[lfoParamIndex(2, LfoParam::kRate)].setValue(3.0f);
  renderFrames(synth, 10000);
  EXPECT_GT(synth.modulation().globalSources().lfos[2].phase, 0.1f);
  synth.modMatrix.noteOn(synth.modulation().globalSources(), true);
  EXPECT_EQ(synth.modulation().globalSources().lfos[2].phase, 0.0f);
  EXPECT_EQ(synth.modulation().globalSources().lfos[2].previousPhase, 10.0f);
}

TEST(Noise, WhiteFollowsTheGeneratorAndTheSlowerKindsSmoothIt) {
  BandSynth synth;
  ModSources sources;
  const float hop = 0.002f;  // white's rate is 1 here: its value is the generator's
  uint32_t seed = 0;
  double whiteStep = 0;
  double brownStep = 0;
  float lastWhite = 0;
  float lastBrown = 0;
  float firstHold = 0;
  for (int h = 0; h < 4000; ++h) {
    synth.modMatrix.updateSources(sources, hop, 0.0f, nullptr, nullptr, h == 0);
    EXPECT_EQ(sources.noises[ModSources::kWhite].value, noiseRandom(seed));
    for (const NoiseState& n : sources.noises) {
      EXPECT_GE(n.value, -1.0f);
      EXPECT_LE(n.value, 1.0f);
    }
    if (h == 0) firstHold = sources.noises[ModSources::kHold].value;
    EXPECT_EQ(sources.noises[ModSources::kHold].value, firstHold);  // changes on notes only
    whiteStep += std::fabs(sources.noises[ModSources::kWhite].value - lastWhite);
    brownStep += std::fabs(sources.noises[ModSources::kBrown].value - lastBrown);
    lastWhite = sources.noises[ModSources::kWhite].value;
    lastBrown = sources.noises[ModSources::kBrown].value;
  }
  EXPECT_LT(brownStep, whiteStep / 10);
  EXPECT_NE(firstHold, 0.0f);
}

TEST(Lfo, ValueIsTheShapesCurveValue) {
  BandSynth synth;
  synth.init(48000.0f, 1);
  // A flat shape at 0.9 in three segments: the value is 0.8 wherever the phase is, while the
  // segment position runs from 0 to 3.
  WaveShape& shape = synth.lfoShapes[0];
  shape.loop = 1;
  shape.setPoint(0, 0.0f, 0.9f, 0.3f);
  shape.setPoint(1, 0.4f, 0.9f, -0.7f);
  shape.setPoint(2, 0.8f, 0.9f, 0.0f);
  synth.params[lfoParamIndex(0, LfoParam::kRate)].setValue(7.0f);
  for (int h = 0; h < 200; ++h) {
    renderFrames(synth, 64);
    EXPECT_NEAR(synth.modulation().globalSources().lfos[0].value, 0.8f, 1e-5f) << "hop " << h;
  }
  // The tracks' velocity curves start as the identity.
  for (const Track& track : synth.tracks) {
    for (float v : {0.0f, 0.3f, 1.0f}) EXPECT_NEAR(track.velocityCurve.eval(v), v, 1e-6f);
  }
}
