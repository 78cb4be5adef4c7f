// The engine render loop end to end: hop phase and piece splitting, channels and buses, mute and
// solo, meters, effect slots in the mix, the blob hand-over as the voices see it, tonal pitch
// measured with numpy, voice weights, and no allocation on the audio thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <sstream>
#include <vector>

#include "engine/BandSynth.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr float kRate = 48000.0f;

// Gives track t an evenly spaced sound in slot A (and B when asked) and hands it over.
void giveSound(BandSynth& synth, int t, bool slotA = true, bool slotB = false) {
  Track& track = synth.tracks[t];
  track.sounds.a.present = slotA ? 1 : 0;
  track.sounds.b.present = slotB ? 1 : 0;
  track.sounds.a.update();
  track.sounds.b.update();
}

std::unique_ptr<BandSynth> makeSynth(float rate = kRate, bool effects = false) {
  // init draws the noise spectrum from the process-wide generator: start it alike for every synth.
  setEngineRandomState(12345u);
  auto synth = std::make_unique<BandSynth>();
  synth->init(rate, 1);
  for (int t = 0; t < kTrackCount; ++t) {
    synth->tracks[t].sounds.a.present = 0;
    synth->tracks[t].sounds.b.present = 0;
  }
  synth->effects().setOn(effects ? 1 : 0);
  return synth;
}

struct Output {
  std::vector<std::vector<float>> channels;
  std::vector<float*> pointers;
  Output(int count, int frames) : channels(size_t(count), std::vector<float>(size_t(frames))) {
    for (auto& c : channels) pointers.push_back(c.data());
  }
  float** data() { return pointers.data(); }
  double energy(int c) const {
    double e = 0.0;
    for (float v : channels[size_t(c)]) e += double(v) * v;
    return e;
  }
};

// Renders frames in calls of the given sizes (cycled), as the host's pieces would come.
Output renderPieces(BandSynth& synth, int frames, const std::vector<int>& pieces, int channels = 2) {
  Output out(channels, frames);
  int pos = 0;
  for (size_t k = 0; pos < frames; ++k) {
    const int n = std::min(pieces[k % pieces.size()], frames - pos);
    synth.render(out.data(), n, channels, pos);
    pos += n;
  }
  return out;
}

std::string samplesText(const std::vector<float>& x) {
  std::ostringstream out;
  out.precision(9);
  for (float v : x) out << v << '\n';
  return out.str();
}

}  // namespace

TEST(EngineRender, OutputDoesNotDependOnHowTheBlockIsCut) {
  // Pieces that end on hop ends, inside hops, single frames: the hop phase carries across calls.
  // Half-way (inside a hop) Pan, Width and Amp change, so the track stage's glide is cut too; both
  // channels must match.
  constexpr int kHalf = 64 * 20 + 20;
  std::vector<std::vector<float>> reference;
  for (const std::vector<int>& pieces :
       {std::vector<int>{64}, std::vector<int>{512}, std::vector<int>{17, 47, 100, 1},
        std::vector<int>{1}, std::vector<int>{63, 65}, std::vector<int>{100}}) {
    SCOPED_TRACE(testing::Message() << pieces[0] << " of " << pieces.size());
    auto synth = makeSynth();
    giveSound(*synth, 0);
    synth->setFx();
    synth->noteOn(36, 0.9f, 0, 0);
    const Output first = renderPieces(*synth, kHalf, pieces);
    synth->trackParam(0, TrackParam::kPan).setValue(-70.0f);
    synth->trackParam(0, TrackParam::kWidth).setValue(80.0f);
    synth->trackParam(0, TrackParam::kAmp).setValue(0.5f);
    const Output second = renderPieces(*synth, kHalf, pieces);
    std::vector<std::vector<float>> out(2);
    for (int c = 0; c < 2; ++c) {
      out[c] = first.channels[size_t(c)];
      out[c].insert(out[c].end(), second.channels[size_t(c)].begin(), second.channels[size_t(c)].end());
    }
    if (reference.empty()) {
      reference = out;
      EXPECT_GT(first.energy(0), 1e-6);
      EXPECT_GT(second.energy(1), 1e-6);
    } else {
      for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < out[c].size(); ++i) ASSERT_EQ(out[c][i], reference[c][i]) << c << " " << i;
    }
  }
}

TEST(EngineRender, TrackSettingsGlideInPiecesCutAtHopEnds) {
  // The plug-in ends its pieces on hop ends, so every call after the first starts with a pass of
  // length 0. A Pan change must still glide: a quarter of the distance per hop, whatever the cut.
  for (const int block : {64, 100, 1}) {
    SCOPED_TRACE(block);
    auto synth = makeSynth();
    giveSound(*synth, 0);
    synth->setFx();
    synth->noteOn(36, 0.9f, 0, 0);
    Output out(2, 4096);
    // Renders frames [from, to) in host blocks of `block`, each cut at the hop ends.
    int pos = 0;
    const auto renderTo = [&](int to) {
      while (pos < to) {
        const int blockEnd = std::min(to, (pos / block + 1) * block);
        while (pos < blockEnd) {
          const int hopLeft = synth->hopFramesLeft > 0 ? synth->hopFramesLeft : BandSynth::kHopFrames;
          const int n = std::min(blockEnd - pos, hopLeft);
          synth->render(out.data(), n, 2, pos);
          pos += n;
        }
      }
    };
    renderTo(1600);  // a hop end and a block end for every block size here
    const StereoSpreadState& spread = synth->trackVoices(0).spread();
    const float before = spread.rightGain;
    ASSERT_GT(before, 0.1f);
    synth->trackParam(0, TrackParam::kPan).setValue(-100.0f);  // right gain heads for 0
    renderTo(1600 + 64);
    EXPECT_NEAR(spread.rightGain, 0.75f * before, 1e-5f);
    renderTo(1600 + 128);
    EXPECT_NEAR(spread.rightGain, 0.75f * 0.75f * before, 1e-5f);
  }
}

TEST(EngineRender, CallEndingAtAHopEndSynthesisesTheNextHopOnlyInTheNextCall) {
  auto synth = makeSynth();
  giveSound(*synth, 0);
  synth->setFx();
  synth->noteOn(36, 0.9f, 0, 0);
  Output out(2, 64);
  synth->render(out.data(), 64, 2, 0);
  EXPECT_EQ(synth->hopFramesLeft, 0);
  const int silentBefore = synth->trackVoices(0).resynth().silentHops();
  const Blob* pairBefore = synth->trackVoices(0).voice(0).modelState.blobA;
  // One hop's synthesis happened in the call (at its start), none at its end: the voice has made
  // the three frames of its first hop only.
  EXPECT_EQ(synth->trackVoices(0).voice(0).frameCount, 3);
  synth->render(out.data(), 10, 2, 0);  // a pass of length 0 synthesises, then 10 frames
  EXPECT_EQ(synth->hopFramesLeft, 54);
  EXPECT_EQ(synth->trackVoices(0).voice(0).frameCount, 4);
  EXPECT_EQ(synth->trackVoices(0).resynth().silentHops(), silentBefore);
  EXPECT_EQ(synth->trackVoices(0).voice(0).modelState.blobA, pairBefore);
}

TEST(EngineRender, NoteIsHeardInTheHopAfterItsSynthesis) {
  // The hop synthesised at a hop start comes out of the next 64 pulled frames (one hop of latency):
  // a note given after a call that ended on a hop end sounds in the next call's first hop.
  auto synth = makeSynth();
  giveSound(*synth, 0);
  synth->setFx();
  Output silence(2, 128);
  synth->render(silence.data(), 128, 2, 0);
  EXPECT_EQ(silence.energy(0), 0.0);
  synth->noteOn(36, 1.0f, 0, 0);
  Output out(2, 64);
  synth->render(out.data(), 64, 2, 0);
  EXPECT_GT(out.energy(0), 0.0);
}

TEST(EngineRender, ZeroChannelsChangeNothing) {
  auto synth = makeSynth();
  giveSound(*synth, 0);
  synth->setFx();
  synth->noteOn(36, 0.9f, 0, 0);
  Output out(2, 64);
  synth->render(out.data(), 64, 2, 0);
  synth->render(out.data(), 20, 2, 0);
  const int hopLeft = synth->hopFramesLeft;
  const int frames = synth->trackVoices(0).voice(0).frameCount;
  const float time = synth->trackVoices(0).voice(0).time;
  std::fill(out.channels[0].begin(), out.channels[0].end(), 5.0f);
  synth->render(out.data(), 64, 0, 0);
  EXPECT_EQ(synth->hopFramesLeft, hopLeft);
  EXPECT_EQ(synth->trackVoices(0).voice(0).frameCount, frames);
  EXPECT_EQ(synth->trackVoices(0).voice(0).time, time);
  EXPECT_EQ(out.channels[0][0], 5.0f);
  // The next call continues exactly where the hop phase left off.
  synth->render(out.data(), 44, 2, 0);
  EXPECT_EQ(synth->hopFramesLeft, 0);
}

TEST(EngineRender, BusesMissingChannelsAndNullPointers) {
  struct Case {
    const char* what;
    int outputBus;
    int channels;
    bool nullRight;
    bool heardOnBus;   // on channels 2 bus, 2 bus + 1
  };
  for (const Case& c : {Case{"main", 0, 2, false, true}, Case{"bus 2 present", 2, 6, false, true},
                        Case{"bus 2 missing", 2, 4, false, false},
                        Case{"main, right pointer null", 0, 2, true, true}}) {
    SCOPED_TRACE(c.what);
    auto synth = makeSynth(kRate, /*effects=*/true);
    giveSound(*synth, 3);
    synth->trackParam(3, TrackParam::kOutput).setValue(float(c.outputBus));
    synth->trackParam(3, TrackParam::kSend1).setValue(1.0f);
    synth->params[fxSlotParamIndex(1, FxSlotParam::kPower)].setValue(0.0f);
    synth->params[fxSlotParamIndex(2, FxSlotParam::kPower)].setValue(0.0f);
    synth->params[fxSlotParamIndex(0, FxSlotParam::kType)].setValue(6.0f);  // "Compressor"
    synth->setFx();  // send slot 0 on
    synth->noteOn(39, 1.0f, 0, 0);
    Output out(c.channels, 64 * 60);
    if (c.nullRight) out.pointers[1] = nullptr;
    for (int pos = 0; pos < 64 * 60; pos += 64) synth->render(out.data(), 64, c.channels, pos);
    double busEnergy = 0.0;
    for (int ch = 2 * c.outputBus; ch < std::min(2 * c.outputBus + 2, c.channels); ++ch) {
      if (out.pointers[size_t(ch)] != nullptr) busEnergy += out.energy(ch);
    }
    EXPECT_EQ(busEnergy > 0.0, c.heardOnBus);
    if (c.outputBus != 0) {
      // Tracks on buses 1..8 bypass the effects, and a missing bus feeds no send either.
      EXPECT_EQ(out.energy(0) > 0.0, c.heardOnBus);  // only the send's wet signal reaches main
    }
    if (c.nullRight) {
      EXPECT_EQ(out.energy(1), 0.0);  // the vector behind the null pointer
    }
  }
}

TEST(EngineRender, SoloOverridesMuteAndMutedTracksKeepRunning) {
  auto energies = [](uint16_t mute, int16_t solo, int* activeOnMuted) {
    auto synth = makeSynth();
    giveSound(*synth, 0);
    giveSound(*synth, 1);
    synth->trackParam(1, TrackParam::kOutput).setValue(1.0f);  // track 1 on bus 1
    synth->setFx();
    synth->muteMask = mute;
    synth->soloTrack = solo;
    synth->noteOn(36, 1.0f, 0, 0);
    synth->noteOn(37, 1.0f, 0, 0);
    const Output out = renderPieces(*synth, 64 * 30, {64}, 4);
    if (activeOnMuted != nullptr) *activeOnMuted = synth->tracks[0].activeCount;
    return std::pair<double, double>(out.energy(0), out.energy(2));
  };
  int active = 0;
  auto none = energies(0, -1, nullptr);
  EXPECT_GT(none.first, 0.0);
  EXPECT_GT(none.second, 0.0);
  auto muted = energies(1, -1, &active);
  EXPECT_EQ(muted.first, 0.0);
  EXPECT_GT(muted.second, 0.0);
  EXPECT_EQ(active, 1);  // the muted track's voice still runs
  auto solo = energies(1, 0, nullptr);  // solo ignores the mask
  EXPECT_EQ(solo.first, none.first);
  EXPECT_EQ(solo.second, 0.0);
}

TEST(EngineRender, OutputMetersRiseAtOnceAndReleaseOverATenthOfASecond) {
  auto synth = makeSynth();
  giveSound(*synth, 0);
  synth->setFx();
  synth->meterFlag = 1;
  synth->noteOn(36, 1.0f, 0, 0);
  Output out(4, 256);
  out.pointers[3] = nullptr;  // bus 1 incomplete: its meters read 0
  float peak = 0.0f;
  for (int i = 0; i < 20; ++i) {
    synth->render(out.data(), 256, 4, 0);
    peak = 0.0f;
    for (float v : out.channels[0]) peak = std::max(peak, std::fabs(v));
    if (peak > synth->outputMeters[0]) break;
  }
  EXPECT_GE(synth->outputMeters[0], peak);
  EXPECT_EQ(synth->outputMeters[2], 0.0f);
  EXPECT_EQ(synth->outputMeters[3], 0.0f);
  // Silence from here on (reset clears voices and resynthesisers; the stereo stage's allpass
  // memory rings out within the first call): release by dt / (dt + 0.1) per call.
  synth->reset(1);
  synth->render(out.data(), 256, 4, 0);
  const double before = synth->outputMeters[0];
  synth->render(out.data(), 256, 4, 0);
  ASSERT_LT(out.energy(0), 1e-20);  // only the last of the filter tails
  const double dt = 256.0 / kRate;
  EXPECT_NEAR(synth->outputMeters[0], before - before * dt / (dt + 0.1), 1e-6);
  for (int i = 0; i < 3000 && synth->outputMeters[0] > 0.0f; ++i) synth->render(out.data(), 256, 4, 0);
  EXPECT_EQ(synth->outputMeters[0], 0.0f);  // never a denormal tail
}

TEST(EngineRender, KitVoicesAllWeighTheSame) {
  // Two voices with the same frozen seed make the same sound; together they must be exactly twice
  // one voice, whichever slots they occupy.
  auto render = [](int notes) {
    auto synth = makeSynth();
    giveSound(*synth, 0);
    synth->trackParam(0, TrackParam::kPolyphony).setValue(2.0f);
    synth->trackParam(0, TrackParam::kSeedMode).setValue(1.0f);
    synth->setFx();
    for (int i = 0; i < notes; ++i) synth->noteOn(36, 0.8f, 0, 0);
    return renderPieces(*synth, 64 * 30, {64}).channels[0];
  };
  const std::vector<float> one = render(1);
  const std::vector<float> two = render(2);
  double e1 = 0.0, cross = 0.0;
  for (size_t i = 0; i < one.size(); ++i) {
    e1 += double(one[i]) * one[i];
    cross += double(one[i]) * two[i];
  }
  ASSERT_GT(e1, 0.0);
  EXPECT_NEAR(cross / e1, 2.0, 1e-3);
}

TEST(EngineRender, VoicesFollowTheNewestRingEntryAndSeeAbsentSlotsAsAbsent) {
  auto synth = makeSynth();
  giveSound(*synth, 0, /*A=*/true, /*B=*/false);
  synth->trackParam(0, TrackParam::kTransform).setValue(70.0f);
  synth->setFx();
  synth->noteOn(36, 0.9f, 0, 0);
  Output out(2, 64);
  synth->render(out.data(), 64, 2, 0);
  Track& track = synth->tracks[0];
  const ModelState& ms = synth->trackVoices(0).voice(0).modelState;
  EXPECT_EQ(ms.blobB, ms.blobA);  // B absent: A alone, whatever the Transform

  // An edit on the UI side reaches the sounding voice at its next hop.
  track.sounds.a.timeCurves[2][5] += 0.3f;
  track.sounds.a.update();
  synth->setFx();
  synth->render(out.data(), 64, 2, 0);
  ASSERT_NE(ms.blobA, nullptr);
  EXPECT_EQ(ms.blobA->changeCount, track.sounds.a.changeCount);
  EXPECT_EQ(ms.blobA->timeCurves[2][5], track.sounds.a.timeCurves[2][5]);
  EXPECT_EQ(ms.cursors[2].knotsA, ms.blobA->timeCurves[2].data());

  // Only B present: B alone.
  auto onlyB = makeSynth();
  giveSound(*onlyB, 0, false, true);
  onlyB->setFx();
  onlyB->noteOn(36, 0.9f, 0, 0);
  onlyB->render(out.data(), 64, 2, 0);
  const ModelState& msB = onlyB->trackVoices(0).voice(0).modelState;
  EXPECT_EQ(msB.blobA, msB.blobB);
  EXPECT_EQ(msB.blobA->present, 1);
  EXPECT_GT(out.energy(0), 0.0);
}

TEST(EngineRender, TonalPitchMeasuredWithNumpy) {
  struct Case {
    const char* what;
    float detune;
    double expectedHz;
  };
  for (const Case& c : {Case{"note 69", 0.0f, 440.0}, Case{"Detune +100 cents", 100.0f, 466.1638}}) {
    SCOPED_TRACE(c.what);
    auto synth = makeSynth();
    giveSound(*synth, 2);
    synth->params[synthParamIndex(SynthParam::kSynthTrack)].setValue(2.0f);
    synth->params[synthParamIndex(SynthParam::kDetune)].setValue(c.detune);
    synth->params[synthParamIndex(SynthParam::kSustainPos)].setValue(5.0f);
    synth->trackParam(2, TrackParam::kDensity).setValue(-100.0f);  // plain partials
    synth->setFx();
    synth->noteOn(69, 1.0f, 0, 0);
    const Output out = renderPieces(*synth, 24000, {512});
    const std::string script = R"(
import sys, numpy as np
x = np.loadtxt(sys.stdin)[4800:]
m = np.abs(np.fft.rfft(x * np.hanning(len(x)), 16 * len(x)))
k = int(np.argmax(m[20:])) + 20
a, b, c = np.log(m[k - 1:k + 2])
k += 0.5 * (a - c) / (a - 2 * b + c)
print(k * 48000.0 / (16 * len(x)))
)";
    const double f = std::stod(testing_support::runPython(script, samplesText(out.channels[0])));
    EXPECT_NEAR(f, c.expectedHz, 0.5);
  }
}

TEST(EngineRender, EffectsFadeSwapAndFollowTheRate) {
  auto synth = makeSynth(44100.0f, /*effects=*/true);
  giveSound(*synth, 0);
  synth->setFx();
  FxSlot& send = synth->fxSlots[0];
  EXPECT_EQ(send.type.load(), 0);  // Chorus, the slot's default
  EXPECT_EQ(send.sampleRate, 44100.0f);
  Output out(2, 64);
  for (int i = 0; i < 4; ++i) synth->render(out.data(), 64, 2, 0);
  EXPECT_EQ(send.mix, 1.0f);

  // Another type while playing: fades out first, swaps only once silent, then fades in.
  synth->params[fxSlotParamIndex(0, FxSlotParam::kType)].setValue(3.0f);
  synth->setFx();
  EXPECT_EQ(send.type.load(), 0);
  synth->render(out.data(), 64, 2, 0);
  EXPECT_LT(send.mix, 1.0f);
  for (int i = 0; i < 4; ++i) synth->render(out.data(), 64, 2, 0);
  EXPECT_EQ(send.mix, 0.0f);
  synth->setFx();
  EXPECT_EQ(send.type.load(), 3);
  EXPECT_STREQ(send.effect()->getName(), "Room Reverb");
  for (int i = 0; i < 4; ++i) synth->render(out.data(), 64, 2, 0);
  EXPECT_EQ(send.mix, 1.0f);

  // Power off on slot 1 (default off): a type change swaps at the next tick.
  synth->params[fxSlotParamIndex(1, FxSlotParam::kType)].setValue(5.0f);
  synth->setFx();
  EXPECT_EQ(synth->fxSlots[1].type.load(), 5);

  // A new sample rate: the installed effect fades out and is re-created at the new rate, every
  // slot keeping its two effect values (away from the defaults here: 0.35 and 0.7 of each range).
  std::vector<float> values;
  for (int s = 0; s < kFxSlotCount; ++s) {
    Param* p = &synth->params[fxSlotParamIndex(s, FxSlotParam::kFirst)];
    for (int k = 0; k < 2; ++k) {
      p[k].setNormalized(k == 0 ? 0.35f : 0.7f);
      ASSERT_NE(p[k].value, p[k].defaultValue) << s << " " << p[k].name;
      values.push_back(p[k].value);
    }
  }
  synth->init(96000.0f, 1);
  synth->render(out.data(), 64, 2, 0);
  EXPECT_EQ(send.target, 0.0f);
  for (int i = 0; i < 8; ++i) synth->render(out.data(), 64, 2, 0);
  synth->setFx();
  EXPECT_EQ(send.sampleRate, 96000.0f);
  EXPECT_EQ(send.type.load(), 3);
  for (int i = 0; i < 8; ++i) synth->render(out.data(), 64, 2, 0);
  EXPECT_EQ(send.mix, 1.0f);
  for (int s = 0; s < kFxSlotCount; ++s) {
    EXPECT_EQ(synth->fxSlots[s].sampleRate, 96000.0f) << s;
    const Param* p = &synth->params[fxSlotParamIndex(s, FxSlotParam::kFirst)];
    for (int k = 0; k < 2; ++k) EXPECT_EQ(p[k].value, values[size_t(2 * s + k)]) << s << " " << p[k].name;
  }
}

TEST(EngineRender, StateLoadKeepsStoredEffectValuesAcrossTheSwap) {
  auto synth = makeSynth(48000.0f, true);
  synth->setFx();
  // As the engine block reader leaves it: another type and stored values, flag set.
  const int slot = 2;
  Param* p = &synth->params[fxSlotParamIndex(slot, FxSlotParam::kFirst)];
  synth->params[fxSlotParamIndex(slot, FxSlotParam::kType)].setValue(3.0f);  // Limiter
  p[0].setValue(40.0f);
  p[1].setValue(12.0f);
  synth->keepEffectValues = 1;
  Output out(2, 64);
  for (int i = 0; i < 6; ++i) synth->render(out.data(), 64, 2, 0);
  synth->setFx();
  EXPECT_EQ(synth->fxSlots[slot].type.load(), 3);
  EXPECT_FLOAT_EQ(p[0].value, 40.0f);
  EXPECT_FLOAT_EQ(p[1].value, 12.0f);
  EXPECT_EQ(synth->keepEffectValues, 0);  // every slot has its stored type now
}

TEST(EngineRender, EveryServedRateRendersFiniteSound) {
  // The ends of the range the host's set-up may ask for, in kit and tonal mode with every effect
  // slot on and every track playing through both sends.
  for (const float rate : {BandSynth::kMinSampleRate, 11025.0f, 192000.0f, BandSynth::kMaxSampleRate}) {
    for (const int synthTrack : {-1, 2}) {
      SCOPED_TRACE(testing::Message() << rate << " synth track " << synthTrack);
      auto synth = makeSynth(rate, /*effects=*/true);
      synth->params[synthParamIndex(SynthParam::kSynthTrack)].setValue(float(synthTrack));
      for (int t = 0; t < kTrackCount; ++t) {
        giveSound(*synth, t, true, true);
        synth->trackParam(t, TrackParam::kSend1).setValue(1.0f);
        synth->trackParam(t, TrackParam::kSend2).setValue(1.0f);
      }
      for (int s = 0; s < kFxSlotCount; ++s)
        synth->params[fxSlotParamIndex(s, FxSlotParam::kPower)].setValue(1.0f);
      synth->setFx();
      for (int t = 0; t < kTrackCount; ++t) synth->noteOn(36 + t, 1.0f, 0, 0);
      double energy = 0.0;
      Output out(2, 512);
      const int calls = int(rate * 0.25f) / 512;  // a quarter of a second
      for (int i = 0; i < calls; ++i) {
        synth->render(out.data(), 512, 2, 0);
        for (int c = 0; c < 2; ++c) {
          for (float v : out.channels[size_t(c)]) {
            ASSERT_TRUE(std::isfinite(v)) << i;
            ASSERT_LT(std::fabs(v), 100.0f) << i;
          }
        }
        energy += out.energy(0) + out.energy(1);
      }
      EXPECT_GT(energy, 1e-3);
    }
  }
}

TEST(EngineRender, BeforeInitNothingIsInstalledOrRendered) {
  BandSynth synth;
  synth.setFx();
  for (const FxSlot& slot : synth.fxSlots) EXPECT_EQ(slot.type.load(), FxSlot::kTypeNone);
  Output out(2, 64);
  out.channels[0][3] = 1.0f;
  synth.render(out.data(), 64, 2, 0);
  EXPECT_EQ(out.channels[0][3], 0.0f);
}

TEST(EngineRender, RenderAllocatesNothing) {
  for (int synthTrack : {-1, 0}) {
    SCOPED_TRACE(synthTrack);
    auto synth = makeSynth(kRate, true);
    for (int t = 0; t < kTrackCount; ++t) {
      giveSound(*synth, t, true, true);
      synth->trackParam(t, TrackParam::kPolyphony).setValue(8.0f);
      synth->trackParam(t, TrackParam::kSend1).setValue(0.5f);
      synth->trackParam(t, TrackParam::kSend2).setValue(0.5f);
    }
    synth->params[synthParamIndex(SynthParam::kSynthTrack)].setValue(float(synthTrack));
    for (int s = 0; s < kFxSlotCount; ++s) {
      synth->params[fxSlotParamIndex(s, FxSlotParam::kPower)].setValue(1.0f);
    }
    synth->setFx();
    Output out(2, 512);
    testing_support::AllocationGuard guard;
    for (int t = 0; t < kTrackCount; ++t) {
      for (int v = 0; v < 8; ++v) synth->noteOn(36 + t + 12 * (v % 3), 0.9f, 0, v);
    }
    for (int i = 0; i < 20; ++i) synth->render(out.data(), 512, 2, 0);
    EXPECT_EQ(guard.count(), 0);
  }
}

TEST(EngineInit, NoiseSpectrumHasItsOwnValueForEverySynthesisBin) {
  for (float rate : {44100.0f, 96000.0f}) {
    SCOPED_TRACE(rate);
    auto synth = makeSynth(rate);
    const int bins = synth->voiceRender().rateTables().totalBins;
    ASSERT_GT(bins, kSpectrumBins / 2);
    int silent = 0;
    for (int k = 0; k < bins; ++k) {
      const float re = synth->voiceRender().noiseSpectrum()[2 * k], im = synth->voiceRender().noiseSpectrum()[2 * k + 1];
      if (re * re + im * im < 1e-12f) ++silent;
      if (k >= kSpectrumBins) {  // not a copy of the first block
        EXPECT_NE(re, synth->voiceRender().noiseSpectrum()[2 * (k - kSpectrumBins)]) << k;
      }
    }
    EXPECT_LT(silent, 3);
    for (int k = bins; k < kMaxSynthBins; ++k) EXPECT_EQ(synth->voiceRender().noiseSpectrum()[2 * k], 0.0f);
    // Every voice's band states cover the bins of this rate.
    EXPECT_EQ(int(synth->trackVoices(5).voice(7).bandStateA.size()), bins);
  }
}
