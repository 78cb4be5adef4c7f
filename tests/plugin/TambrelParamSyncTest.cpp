// The host parameters and the engine's exported Params hold the same values after every way a
// value can change (host automation and host edits, the host's state, presets, the dice, sound
// loads, undo, single edits from the plug-in and from an editor knob), and the host is told exactly
// when it did not make the change itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "framework/igraphics/HeadlessPlatform.h"
#include "framework/igraphics/IGraphics.h"
#include "plugin/Paths.h"
#include "plugin/Tambrel.h"
#include "core/Files.h"
#include "core/ParamEditor.h"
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

// Every host parameter reads exactly its engine Param's value (as a double: no rounding hides a
// difference) and stands at the normalised position of that value.
void expectStoresAgree(Tambrel& t) {
  ASSERT_EQ(t.NParams(), static_cast<int>(t.engine().exportList.size()));
  for (int i = 0; i < t.NParams(); ++i) {
    const Param& param = t.engine().params[static_cast<size_t>(t.engine().exportList[static_cast<size_t>(i)])];
    const iplug::IParam& host = *t.GetParam(i);
    EXPECT_EQ(host.Value(), static_cast<double>(param.value.load()))
        << "host parameter " << i << " (" << host.GetName() << ")";
    EXPECT_EQ(host.GetNormalized(), host.ToNormalized(param.value)) << i;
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

// One edit as the editor makes it: begin, set, end.
void edit(Tambrel& t, int index, float value) {
  Param& param = t.engine().params[static_cast<size_t>(index)];
  t.beginParamEdit(&param, ParamEditor::Source::kEditor);
  t.setParamValue(param, value, ParamEditor::Source::kEditor);
  t.endParamEdit(&param, ParamEditor::Source::kEditor);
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
    {
      const ParamEditBatch batch(other.plugin(), ParamEditor::Source::kPlugin);
      detune(other.plugin());
      other.plugin().engine().findParam("Track 8", "Amp")->setValue(3.0f);
    }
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

  edit(t, width, 62.5f);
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
  edit(t, width, 500.0f);
  expectStoresAgree(t);
  EXPECT_EQ(gestures.back().kind, iplug::OfflineHost::Gesture::kEnd);
  EXPECT_DOUBLE_EQ(gestures[gestures.size() - 2].normalizedValue, 1.0);

  // A Param the host does not see: set, and nothing said.
  const size_t count = gestures.size();
  const int release = t.engine().findParamIndex("Track 4", "Release");
  edit(t, release, 3.0f);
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
  {
    const ParamEditBatch batch(t, ParamEditor::Source::kPlugin);
    detune(t);
  }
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

namespace {

// A knob of the editor on a headless graphics context whose delegate is the plug-in, with the
// program's clock in the test's hands.
struct KnobOnPlugin {
  KnobOnPlugin(Tambrel& t, Param* param) : graphics(t, 300, 200) {
    graphics.SetPlatform(std::make_unique<iplug::igraphics::HeadlessPlatform>());
    graphics.SetClock([this] { return now; });
    setSecondsSinceStartForTesting(now);
    knob = new KnobWidget(iplug::igraphics::IRECT(10, 10, 110, 66), param, KnobWidget::kRotary, "k",
                          nullptr);
    graphics.AttachControl(knob);
  }
  ~KnobOnPlugin() { setSecondsSinceStartForTesting(-1.0); }
  // A press, `steps` drags of dy pixels 20 ms apart, the release.
  void drag(float dy, int steps) {
    const float x = knob->GetTargetRECT().MW();
    float y = knob->GetTargetRECT().MH();
    graphics.OnMouseDown(x, y, iplug::igraphics::IMouseMod(true));
    for (int i = 0; i < steps; ++i) {
      now += 0.02;
      setSecondsSinceStartForTesting(now);
      y += dy;
      graphics.OnMouseDrag(x, y, iplug::igraphics::IMouseMod(true));
    }
    graphics.OnMouseUp(x, y, iplug::igraphics::IMouseMod(true));
    now += 1.0;  // the next press is no double click
    setSecondsSinceStartForTesting(now);
  }
  double now = 10.0;
  iplug::igraphics::IGraphics graphics;
  KnobWidget* knob = nullptr;
};

// Records every value written into a Param (each listener call is one write that changed it) and
// passes the call on to the plug-in.
struct WriteLog : Param::Listener {
  WriteLog(Param& p) : param(p), next(p.listener) { param.listener = this; }
  ~WriteLog() override { param.listener = next; }
  void valueChanged(Param* p) override {
    values.push_back(p->value);
    if (next != nullptr) next->valueChanged(p);
  }
  Param& param;
  Param::Listener* next;
  std::vector<float> values;
};

}  // namespace

// One value, set by each route there is, is the host parameter's value exactly: the host
// parameters are views of the Params, not copies kept in step.
TEST(TambrelParamSync, AValueSetByAnyRouteIsTheHostParametersValueExactly) {
  TempDataRoot root;
  writeSound("Kicks/kick.blob", 1.1f);
  writeSound("Snares/snare.blob", 0.9f);
  std::vector<uint8_t> detuned;
  {
    Tambrel source;
    detune(source);
    detuned = stateOf(source);
  }
  const std::string preset = presetsFolderPath() + "Mine/detuned.orvek";
  ASSERT_TRUE(writeFile(detuned.data(), detuned.size(), preset, true));
  iplug::IByteChunk hostState;
  {
    HostedTambrel other;
    other.plugin().engine().findParam("Track 6", "Frequency")->setValue(123.5f);
    ASSERT_TRUE(other.host->saveState(hostState));
  }

  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  ASSERT_TRUE(hosted.host->setup(48000.0, 128, 1));
  Param& pan = *t.engine().findParam("Track 2", "Pan");
  Param& amp = *t.engine().findParam("Track 5", "Amp");                  // signed power
  Param& frequency = *t.engine().findParam("Track 6", "Frequency");      // exponential
  Param& oscillator = *t.engine().findParam("Synth", "Oscillator");      // stepped
  Param& timescale = *t.engine().findParam("Track 4", "Timescale");      // exponential
  KnobOnPlugin editor(t, &amp);

  struct Route {
    const char* name;
    std::function<void()> run;
    std::function<bool()> changed;  // the route reached its Param
  };
  const Route routes[] = {
      {"host automation at a frame",
       [&] {
         hosted.host->queueParamChange(amp.hostIndex, 0.3141592653589793, 17);
         ASSERT_TRUE(hosted.host->processBlock(128));
       },
       [&] { return amp.value == static_cast<float>(t.GetParam(amp.hostIndex)->FromNormalized(0.3141592653589793)); }},
      {"the host's own editor",
       [&] { ASSERT_TRUE(t.SetParameterValueFromHost(timescale.hostIndex, 0.7071067811865476)); },
       [&] { return timescale.value != timescale.defaultValue; }},
      {"an editor knob drag", [&] { editor.drag(-7.0f, 5); }, [&] { return amp.value > 0.5f; }},
      {"a value typed into a knob",
       [&] {
         editor.knob->setParam(&frequency);
         editor.knob->OnTextEntryCompletion("333.3", 0);
       },
       [&] { return frequency.value == 333.3f; }},
      {"an edit of the plug-in's own",
       [&] { edit(t, t.engine().findParamIndex("Track 2", "Pan"), -12.345678f); },
       [&] { return pan.value == -12.345678f; }},
      {"the host's state", [&] { ASSERT_TRUE(hosted.host->restoreState(hostState)); },
       [&] { return frequency.value == 123.5f; }},
      {"a preset", [&] { ASSERT_TRUE(t.loadPreset(preset)); },
       [&] { return oscillator.value == 2.0f && t.engine().findParam("Track 3", "Pan")->value == -37.25f; }},
      {"the dice", [&] { t.randomize(DiceMode::kBoth, 777); }, [&] { return true; }},
      {"undo", [&] {
         t.saveUndoSnapshot(false);
         t.mirrorTrackSounds(MirrorAxis::kTime);
         t.stepUndo(-1);
       },
       [&] { return true; }},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    route.run();
    EXPECT_TRUE(route.changed());
    expectStoresAgree(t);
  }
}

// The editor's knob edits its Param through the plug-in's edit path: each change is one write,
// and the host hears exactly the writes, inside one gesture.
TEST(TambrelParamSync, AKnobEditWritesItsParamOnce) {
  TempDataRoot root;
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  Param& amp = *t.engine().findParam("Track 5", "Amp");
  KnobOnPlugin editor(t, &amp);
  {
    WriteLog writes(amp);
    editor.drag(-6.0f, 6);
    ASSERT_FALSE(writes.values.empty());
    for (size_t i = 1; i < writes.values.size(); ++i) EXPECT_NE(writes.values[i], writes.values[i - 1]) << i;
    std::vector<double> edits;
    for (const auto& g : hosted.host->gestures())
      if (g.kind == iplug::OfflineHost::Gesture::kEdit) edits.push_back(g.normalizedValue);
    ASSERT_EQ(edits.size(), writes.values.size());
    for (size_t i = 0; i < edits.size(); ++i)
      EXPECT_EQ(edits[i], t.GetParam(amp.hostIndex)->ToNormalized(writes.values[i])) << i;
    EXPECT_EQ(t.modificationCount(), static_cast<int>(writes.values.size()));
  }
  // A typed value between two of a stepped parameter's whole numbers lands on one of them in a
  // single write, never first on the typed value.
  Param& oscillator = *t.engine().findParam("Synth", "Oscillator");
  editor.knob->setParam(&oscillator);
  WriteLog writes(oscillator);
  editor.knob->OnTextEntryCompletion("2.4", 0);
  EXPECT_EQ(writes.values, std::vector<float>{2.0f});
  EXPECT_EQ(t.GetParam(oscillator.hostIndex)->Value(), 2.0);
}

// An edit on the UI thread while the audio thread renders reaches the engine at a block boundary
// as the plain value it was set to; rendering allocates nothing meanwhile. Run under
// ThreadSanitizer by make test-tsan.
TEST(TambrelParamThreads, AnEditWhileTheAudioThreadRendersIsHeardAsSet) {
  TempDataRoot root;
  HostedTambrel hosted;
  Tambrel& t = hosted.plugin();
  ASSERT_TRUE(hosted.host->setup(48000.0, 256, 1));
  Param& amp = *t.engine().findParam("Track 1", "Amp");
  Param& pan = *t.engine().findParam("Track 3", "Pan");

  std::atomic<bool> stop{false};
  std::atomic<int64_t> allocations{0};
  std::thread audio([&] {
    std::vector<float> left(256), right(256);
    float* outputs[2] = {left.data(), right.data()};
    iplug::ProcessData data;
    data.outputs = outputs;
    data.nOutputChannels = 2;
    data.nFrames = 256;
    while (!stop.load()) {
      testing_support::AllocationGuard guard;
      t.ProcessHostBlock(data);
      allocations += guard.count();
    }
  });
  const auto heard = [&](Param& p, float value) {
    for (int i = 0; i < 20000; ++i) {
      if (p.heardValue == value) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
  };
  for (int k = 1; k <= 20; ++k) {
    const float a = 0.1f * static_cast<float>(k);
    const float b = static_cast<float>(k * 4 - 40);
    t.beginParamEdit(&amp, ParamEditor::Source::kEditor);
    t.setParamValue(amp, a, ParamEditor::Source::kEditor);
    t.endParamEdit(&amp, ParamEditor::Source::kEditor);
    {
      const ParamEditBatch batch(t, ParamEditor::Source::kPlugin);
      t.setParamValue(pan, b, ParamEditor::Source::kPlugin);
    }
    EXPECT_TRUE(heard(amp, a)) << k;
    EXPECT_TRUE(heard(pan, b)) << k;
  }
  stop = true;
  audio.join();
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_EQ(t.GetParam(pan.hostIndex)->Value(), -40.0 + 80.0);
}
