// The host parameters and the engine's exported Params hold the same values after every way a
// value can change (host automation and host edits, the host's state, presets, the dice, sound
// loads, undo, single edits from the plug-in and from an editor knob), and the host is told exactly
// when it did not make the change itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "framework/igraphics/HeadlessPlatform.h"
#include "framework/igraphics/IGraphics.h"
#include "plugin/Paths.h"
#include "plugin/Tambrel.h"
#include "core/Files.h"
#include "tests/support/TestSupport.h"
#include "ui/toolkit/KnobWidget.h"

using testing_support::TempDataRoot;

namespace {

class HostedTambrel {
 public:
  HostedTambrel() {
    iplug::PluginFactory* factory = GetPluginFactory();
    host = std::make_unique<iplug::OfflineHost>(*factory, "test host");
    factory->release();
  }
  Tambrel& plugin() { return static_cast<Tambrel&>(host->plugin()); }
  std::unique_ptr<iplug::OfflineHost> host;
};

// Every host parameter reads exactly its engine Param's value.
void expectStoresAgree(Tambrel& t) {
  ASSERT_EQ(t.NParams(), static_cast<int>(t.engine().exportList.size()));
  for (int i = 0; i < t.NParams(); ++i) {
    const Param& param = t.engine().params[static_cast<size_t>(t.engine().exportList[static_cast<size_t>(i)])];
    EXPECT_EQ(static_cast<float>(t.GetParam(i)->Value()), param.value.load())
        << "host parameter " << i << " (" << t.GetParam(i)->GetName() << ")";
  }
}

int hostIndexOf(Tambrel& t, const char* group, const char* name) {
  const Param* param = t.engine().findParam(group, name);
  return param != nullptr ? param->hostIndex : -1;
}

void writeSound(const std::string& name, float bend) {
  Blob blob;
  for (Curve& x : blob.timeCurves)
    for (size_t i = 1; i + 1 < x.size(); ++i)
      x[i] = 96.0f * std::pow(static_cast<float>(i) / 40.0f, bend);
  blob.update();
  const std::vector<uint8_t> bytes = blob.toBytes();
  ASSERT_TRUE(writeFile(bytes.data(), bytes.size(), soundsFolderPath() + name, true));
}

std::vector<uint8_t> stateOf(const Tambrel& t) {
  std::vector<uint8_t> bytes(65536);
  bytes.resize(static_cast<size_t>(t.writeState(bytes.data(), 65536)));
  return bytes;
}

// An instance whose exported values differ from the defaults, the stepped "Oscillator" between
// two whole numbers (only the host's parameter is stepped; the Param clamps but does not round).
void detune(Tambrel& t) {
  t.engine().findParam("Mod1", "Amount")->setValue(0.5f);
  t.engine().findParam("Synth", "Oscillator")->setValue(2.4f);
  t.engine().findParam("Track 3", "Pan")->setValue(-37.25f);
  t.engine().findParam("Global", "Timescale")->setValue(2.0f);
}

}  // namespace

TEST(TambrelParamSync, TheDiceReachTheHostParametersAndTellTheHostOnce) {
  TempDataRoot root;
  writeSound("Kicks/kick.blob", 1.1f);
  writeSound("Snares/snare.blob", 0.9f);
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  const int before = hosted.host->paramValuesChangedCount();

  t.randomize(DiceMode::kBoth, 1234);
  const int amount = hostIndexOf(t, "Mod1", "Amount");
  ASSERT_EQ(amount, 102);
  EXPECT_NEAR(t.GetParam(amount)->Value(), -1.0 / 6.0, 1e-6);
  expectStoresAgree(t);
  EXPECT_EQ(hosted.host->paramValuesChangedCount(), before + 1);
  EXPECT_TRUE(hosted.host->gestures().empty());  // many values: one notice, no gestures

  // Dice that change no exported value (the sequence alone) tell the host nothing.
  t.randomize(DiceMode::kSequence, 99);
  expectStoresAgree(t);
  EXPECT_EQ(hosted.host->paramValuesChangedCount(), before + 1);
}

TEST(TambrelParamSync, PresetsAreToldAndTheHostsOwnStateIsNot) {
  TempDataRoot root;
  std::vector<uint8_t> state;
  {
    Tambrel source;
    detune(source);
    state = stateOf(source);
  }
  const std::string preset = presetsFolderPath() + "Mine/detuned.orvek";
  ASSERT_TRUE(writeFile(state.data(), state.size(), preset, true));

  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  ASSERT_TRUE(t.loadPreset(preset));
  expectStoresAgree(t);
  EXPECT_EQ(hosted.host->paramValuesChangedCount(), 1);
  // The host's stepped parameter rounds, and the Param follows it rather than drift.
  EXPECT_EQ(t.engine().findParam("Synth", "Oscillator")->value, 2.0f);
  EXPECT_EQ(t.GetParam(hostIndexOf(t, "Mod1", "Amount"))->Value(), 0.5);
  // The same preset again changes no value: nothing to tell.
  ASSERT_TRUE(t.loadPreset(preset));
  EXPECT_EQ(hosted.host->paramValuesChangedCount(), 1);

  // The host restoring its own saved state knows what it set.
  iplug::IByteChunk saved;
  {
    HostedTambrel other;
    detune(other.plugin());
    other.plugin().engine().findParam("Track 8", "Amp")->setValue(3.0f);
    other.plugin().publishParamValues(Tambrel::ChangeOrigin::kPlugin);
    ASSERT_TRUE(other.host->saveState(saved));
  }
  ASSERT_TRUE(hosted.host->restoreState(saved));
  expectStoresAgree(t);
  EXPECT_EQ(t.GetParam(hostIndexOf(t, "Track 8", "Amp"))->Value(), 3.0);
  EXPECT_EQ(hosted.host->paramValuesChangedCount(), 1);
  EXPECT_TRUE(hosted.host->gestures().empty());
}

TEST(TambrelParamSync, HostChangesAreNotEchoedBack) {
  TempDataRoot root;
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  ASSERT_TRUE(hosted.host->setup(48000.0, 128, 1));
  const int pan = hostIndexOf(t, "Track 2", "Pan");
  const int oscillator = hostIndexOf(t, "Synth", "Oscillator");
  const int before = hosted.host->paramValuesChangedCount();

  // Automation on the audio thread, then an edit in the host's own editor on the UI thread.
  hosted.host->queueParamChange(pan, 0.8, 5);
  hosted.host->queueParamChange(oscillator, 0.5, 0);
  ASSERT_TRUE(hosted.host->processBlock(128));
  expectStoresAgree(t);
  EXPECT_FLOAT_EQ(t.engine().findParam("Track 2", "Pan")->value, 60.0f);
  ASSERT_TRUE(t.SetParameterValueFromHost(pan, 0.25));
  hosted.host->runTimer();
  expectStoresAgree(t);
  EXPECT_FLOAT_EQ(t.engine().findParam("Track 2", "Pan")->value, -50.0f);
  EXPECT_EQ(hosted.host->paramValuesChangedCount(), before);
  EXPECT_TRUE(hosted.host->gestures().empty());
}

TEST(TambrelParamSync, SingleEditsAreGesturesAndOnlyForHostParameters) {
  TempDataRoot root;
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  const int width = t.engine().findParamIndex("Track 4", "Width");
  const int hostWidth = t.engine().params[static_cast<size_t>(width)].hostIndex;
  ASSERT_GE(hostWidth, 0);

  t.editParam(width, 62.5f);
  expectStoresAgree(t);
  const auto& gestures = hosted.host->gestures();
  ASSERT_EQ(gestures.size(), 3u);
  EXPECT_EQ(gestures[0].kind, iplug::OfflineHost::Gesture::kBegin);
  EXPECT_EQ(gestures[1].kind, iplug::OfflineHost::Gesture::kEdit);
  EXPECT_EQ(gestures[2].kind, iplug::OfflineHost::Gesture::kEnd);
  for (const auto& g : gestures) EXPECT_EQ(g.paramIdx, hostWidth);
  EXPECT_NEAR(gestures[1].normalizedValue, 0.625, 1e-12);
  EXPECT_EQ(hosted.host->paramValuesChangedCount(), 0);

  // Out of range: the Param clamps, and the host hears the clamped value.
  t.editParam(width, 500.0f);
  expectStoresAgree(t);
  EXPECT_EQ(gestures.back().kind, iplug::OfflineHost::Gesture::kEnd);
  EXPECT_DOUBLE_EQ(gestures[gestures.size() - 2].normalizedValue, 1.0);

  // A Param the host does not see: set, and nothing said.
  const size_t count = gestures.size();
  const int release = t.engine().findParamIndex("Track 4", "Release");
  t.editParam(release, 3.0f);
  EXPECT_FLOAT_EQ(t.engine().params[static_cast<size_t>(release)].value, 3.0f);
  EXPECT_EQ(gestures.size(), count);
}

TEST(TambrelParamSync, SoundLoadsAndUndoLeaveTheStoresTogether) {
  TempDataRoot root;
  testing_support::TempFolder audio;
  const std::string wav = audio.path() + "hit.wav";
  const std::string command =
      "sox -D -n -r 44100 -b 16 \"" + wav + "\" synth 0.3 pinknoise fade 0 0.3 0.28 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  detune(t);
  t.publishParamValues(Tambrel::ChangeOrigin::kPlugin);
  const int told = hosted.host->paramValuesChangedCount();
  ASSERT_EQ(told, 1);

  ASSERT_TRUE(t.importSampleFile(audio.path(), "hit.wav", ImportSlot::kA));
  EXPECT_EQ(t.engine().tracks[0].sounds.slot(0).name, std::string(kUserSoundFolder) + "hit");
  expectStoresAgree(t);
  t.saveUndoSnapshot(false);
  t.mirrorTrackSounds(MirrorAxis::kTime);
  t.stepUndo(-2);
  expectStoresAgree(t);
  EXPECT_EQ(hosted.host->paramValuesChangedCount(), told);
}

TEST(TambrelParamSync, TheFirstResetsDrawReachesTheHostAtTheNextIdleTick) {
  TempDataRoot root;
  writeSound("Kicks/kick.blob", 1.1f);
  writeSound("Snares/snare.blob", 0.9f);
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  // No presets: the first reset rolls the dice on the set-up thread, which never calls the host.
  ASSERT_TRUE(hosted.host->setup(48000.0, 256, 1));
  expectStoresAgree(t);
  EXPECT_NE(t.GetParam(hostIndexOf(t, "Mod1", "Amount"))->Value(), 0.0);
  EXPECT_EQ(hosted.host->paramValuesChangedCount(), 0);
  hosted.host->runTimer();
  EXPECT_EQ(hosted.host->paramValuesChangedCount(), 1);
  hosted.host->runTimer();
  EXPECT_EQ(hosted.host->paramValuesChangedCount(), 1);
}

TEST(TambrelParamSync, AnEditorKnobDragIsOneGestureAndKeepsTheStoresTogether) {
  TempDataRoot root;
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  Param* pan = t.engine().findParam("Track 2", "Pan");
  ASSERT_GE(pan->hostIndex, 0);
  double now = 10.0;
  iplug::igraphics::IGraphics graphics(t, 300, 200);
  graphics.SetPlatform(std::make_unique<iplug::igraphics::HeadlessPlatform>());
  graphics.SetClock([&now] { return now; });
  setSecondsSinceStartForTesting(now);
  auto* knob = new KnobWidget(iplug::igraphics::IRECT(10, 10, 110, 66), pan, KnobWidget::kRotary,
                              "k", nullptr);
  graphics.AttachControl(knob);

  const float x = knob->GetTargetRECT().MW();
  float y = knob->GetTargetRECT().MH();
  graphics.OnMouseDown(x, y, iplug::igraphics::IMouseMod(true));
  for (int i = 0; i < 6; ++i) {
    now += 0.02;
    setSecondsSinceStartForTesting(now);
    y -= 8.0f;
    graphics.OnMouseDrag(x, y, iplug::igraphics::IMouseMod(true));
  }
  graphics.OnMouseUp(x, y, iplug::igraphics::IMouseMod(true));
  setSecondsSinceStartForTesting(-1.0);

  EXPECT_GT(pan->value, 0.0f);
  expectStoresAgree(t);
  const auto& gestures = hosted.host->gestures();
  ASSERT_GE(gestures.size(), 3u);
  EXPECT_EQ(gestures.front().kind, iplug::OfflineHost::Gesture::kBegin);
  EXPECT_EQ(gestures.back().kind, iplug::OfflineHost::Gesture::kEnd);
  for (const auto& g : gestures) EXPECT_EQ(g.paramIdx, pan->hostIndex);
  size_t begins = 0;
  for (const auto& g : gestures) begins += g.kind == iplug::OfflineHost::Gesture::kBegin;
  EXPECT_EQ(begins, 1u);  // one gesture for the whole drag
  EXPECT_NEAR(gestures[gestures.size() - 2].normalizedValue, pan->toNormalized(pan->value), 1e-6);
  EXPECT_EQ(hosted.host->paramValuesChangedCount(), 0);
}
