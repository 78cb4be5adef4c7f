// The built Orvek.vst3 bundle as a Linux VST3 host sees it, through our ABI-level host alone:
// entry points and factory, interfaces and reference counts, buses, parameters and the MIDI
// mapping, rendering against the offline host, state, and bad host input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <atomic>
#include <string>
#include <vector>

#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "tests/support/TestSupport.h"
#include "tools/user-actions/UserActions.h"
#include "tools/vst3-host/AbiHost.h"

using namespace vst3;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr ParamID kBypassId = 0x00010000;  // the bundle's bypass switch
constexpr ParamID midiId(int channel, int controller) {
  return 0x00020000 + static_cast<ParamID>(channel * 256 + controller);
}

std::string hexId(const char* bytes) {
  std::string text;
  char digits[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(bytes[i]));
    text += digits;
  }
  return text;
}

class Vst3Module : public ::testing::Test {
 protected:
  // A saved host state from the offline host after the dice: a kit, a pattern and effects that
  // sound, and no start-up choice (which draws from the clock) in either host.
  static std::vector<uint8_t> diceState(uint32_t seed) {
    iplug::PluginFactory* factory = GetPluginFactory();
    iplug::OfflineHost host(*factory);
    factory->release();
    EXPECT_TRUE(rollDice(host.plugin(), DiceRoll::kBoth, seed));
    host.runTimer();
    iplug::IByteChunk stream;
    EXPECT_TRUE(host.saveState(stream));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Size());
  }

  testing_support::TempDataRoot root_;
  abihost::Module module_{ORVEK_VST3_BUNDLE};
};

// ---- Entry points and factory

TEST_F(Vst3Module, ExportsTheEntryPointsAndDescribesItsClassInEveryFactoryVersion) {
  ASSERT_TRUE(module_.loaded()) << module_.error();
  IPluginFactory* factory = module_.factory();
  PFactoryInfo info{};
  ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "Quillmoor");
  EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
  ASSERT_EQ(factory->countClasses(), 1);

  PClassInfo c1{};
  ASSERT_EQ(factory->getClassInfo(0, &c1), kResultOk);
  EXPECT_EQ(hexId(c1.cid), "F2AEE70D00DE4F4E" "516C6D72" "4F72766B");  // 'Qlmr' 'Orvk'
  EXPECT_STREQ(c1.category, "Audio Module Class");
  EXPECT_STREQ(c1.name, "Orvek");
  EXPECT_EQ(c1.cardinality, PClassInfo::kManyInstances);
  EXPECT_NE(factory->getClassInfo(1, &c1), kResultOk);

  void* obj = nullptr;
  ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid.bytes, &obj), kResultOk);
  auto* factory3 = static_cast<IPluginFactory3*>(obj);
  PClassInfo2 c2{};
  ASSERT_EQ(factory3->getClassInfo2(0, &c2), kResultOk);
  EXPECT_EQ(c2.classFlags, 2u);
  EXPECT_STREQ(c2.subCategories, "Instrument|Synth");
  EXPECT_STREQ(c2.vendor, "Quillmoor");
  EXPECT_STREQ(c2.version, "2.0.3");
  EXPECT_STREQ(c2.sdkVersion, "VST 3.7.12");
  PClassInfoW cw{};
  ASSERT_EQ(factory3->getClassInfoUnicode(0, &cw), kResultOk);
  EXPECT_EQ(abihost::toUtf8(cw.name, 64), "Orvek");
  EXPECT_EQ(abihost::toUtf8(cw.version, 64), "2.0.3");
  EXPECT_EQ(std::memcmp(cw.cid, c1.cid, 16), 0);

  abihost::HostApplication host;
  EXPECT_EQ(factory3->setHostContext(&host), kResultOk);
  EXPECT_EQ(factory3->setHostContext(nullptr), kResultOk);
  EXPECT_EQ(host.references(), 1u);
  factory3->release();

  // An unknown class or interface gives no object.
  char unknown[16] = {1, 2, 3};
  obj = reinterpret_cast<void*>(1);
  EXPECT_NE(factory->createInstance(unknown, IComponent::iid.bytes, &obj), kResultOk);
  EXPECT_EQ(obj, nullptr);
  EXPECT_NE(factory->createInstance(c1.cid, unknown, &obj), kResultOk);
  EXPECT_EQ(obj, nullptr);
}

// ---- Interfaces and references

TEST_F(Vst3Module, AnswersEveryInterfaceOfOneObjectAndCountsReferencesBackToZero) {
  ASSERT_TRUE(module_.loaded()) << module_.error();
  PClassInfo info{};
  ASSERT_TRUE(module_.findAudioModule(info));
  abihost::RunLoop runLoop;
  abihost::HostApplication host(&runLoop);
  void* obj = nullptr;
  ASSERT_EQ(module_.factory()->createInstance(info.cid, IAudioProcessor::iid.bytes, &obj), kResultOk);
  auto* processor = static_cast<IAudioProcessor*>(obj);
  ASSERT_EQ(processor->queryInterface(FUnknown::iid.bytes, &obj), kResultOk);
  auto* identity = static_cast<FUnknown*>(obj);

  const Uid* supported[] = {&FUnknown::iid, &IPluginBase::iid, &IComponent::iid,
                            &IAudioProcessor::iid, &IEditController::iid, &IMidiMapping::iid,
                            &IProcessContextRequirements::iid};
  for (const Uid* iid : supported) {
    void* face = nullptr;
    ASSERT_EQ(processor->queryInterface(iid->bytes, &face), kResultOk) << hexId(iid->bytes);
    ASSERT_NE(face, nullptr);
    // Every interface leads back to the same object.
    void* back = nullptr;
    ASSERT_EQ(static_cast<FUnknown*>(face)->queryInterface(FUnknown::iid.bytes, &back), kResultOk);
    EXPECT_EQ(back, identity);
    static_cast<FUnknown*>(back)->release();
    static_cast<FUnknown*>(face)->release();
  }
  const Uid* refused[] = {&IPluginFactory::iid, &IBStream::iid, &IComponentHandler::iid,
                          &IHostApplication::iid, &Linux::IRunLoop::iid};
  for (const Uid* iid : refused) {
    void* face = reinterpret_cast<void*>(1);
    EXPECT_EQ(processor->queryInterface(iid->bytes, &face), kNoInterface) << hexId(iid->bytes);
    EXPECT_EQ(face, nullptr);
  }

  // initialize takes the host's run loop for the UI timer; terminate gives everything back.
  ASSERT_EQ(processor->queryInterface(IComponent::iid.bytes, &obj), kResultOk);
  auto* component = static_cast<IComponent*>(obj);
  ASSERT_EQ(component->initialize(&host), kResultOk);
  EXPECT_EQ(runLoop.timers(), 1u);
  EXPECT_GT(host.references(), 1u);
  ASSERT_EQ(component->terminate(), kResultOk);
  EXPECT_EQ(runLoop.timers(), 0u);
  EXPECT_EQ(host.references(), 1u);
  EXPECT_EQ(runLoop.references(), 1u);

  EXPECT_EQ(identity->release(), 2u);  // the component and the processor remain
  EXPECT_EQ(component->release(), 1u);
  EXPECT_EQ(processor->addRef(), 2u);
  EXPECT_EQ(processor->release(), 1u);
  EXPECT_EQ(processor->release(), 0u);
}

// ---- Buses and set-up

TEST_F(Vst3Module, OffersNineStereoOutputsAndOneEventInputAndRefusesOtherFormats) {
  ASSERT_TRUE(module_.loaded()) << module_.error();
  abihost::HostApplication host;
  abihost::Instance instance(module_, host);
  ASSERT_TRUE(instance.ok()) << instance.error();
  IComponent* component = instance.component();
  IAudioProcessor* processor = instance.processor();
  EXPECT_EQ(component->getBusCount(kAudio, kOutput), 9);
  EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
  EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
  EXPECT_EQ(component->getBusCount(kEvent, kOutput), 0);
  for (int b = 0; b < 9; ++b) {
    BusInfo bus{};
    ASSERT_EQ(component->getBusInfo(kAudio, kOutput, b, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(abihost::toUtf8(bus.name, 128), b == 0 ? "Main" : "Bus " + std::to_string(b));
    EXPECT_EQ(bus.busType, b == 0 ? kMain : kAux);
    EXPECT_EQ(bus.flags & BusInfo::kDefaultActive, b == 0 ? 1u : 0u);
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(processor->getBusArrangement(kOutput, b, arrangement), kResultOk);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
  }
  BusInfo bus{};
  EXPECT_NE(component->getBusInfo(kAudio, kOutput, 9, bus), kResultOk);
  EXPECT_NE(component->getBusInfo(kAudio, kInput, 0, bus), kResultOk);
  EXPECT_NE(component->activateBus(kAudio, kOutput, 9, 1), kResultOk);

  SpeakerArrangement mono = 1;
  SpeakerArrangement stereo[9];
  for (auto& s : stereo) s = SpeakerArr::kStereo;
  EXPECT_EQ(processor->setBusArrangements(nullptr, 0, stereo, 9), kResultTrue);
  EXPECT_NE(processor->setBusArrangements(nullptr, 0, &mono, 1), kResultTrue);
  EXPECT_NE(processor->setBusArrangements(stereo, 1, stereo, 9), kResultTrue);
  EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_NE(processor->canProcessSampleSize(kSample64), kResultTrue);
  EXPECT_EQ(processor->getLatencySamples(), 64u);
  EXPECT_EQ(processor->getTailSamples(), kInfiniteTail);

  ProcessSetup setup{kRealtime, kSample64, kBlock, kRate};
  EXPECT_NE(processor->setupProcessing(setup), kResultOk);
  setup = {kRealtime, kSample32, 0, kRate};
  EXPECT_NE(processor->setupProcessing(setup), kResultOk);
  setup = {kRealtime, kSample32, kBlock, -1.0};
  EXPECT_NE(processor->setupProcessing(setup), kResultOk);
}

// ---- Parameters

TEST_F(Vst3Module, ShowsThePluginParametersWithTheirTextsThenBypassThenHiddenControllers) {
  ASSERT_TRUE(module_.loaded()) << module_.error();
  iplug::PluginFactory* factory = GetPluginFactory();
  iplug::OfflineHost offline(*factory);
  factory->release();
  const iplug::IPlugVST3& plugin = offline.plugin();

  abihost::HostApplication host;
  abihost::Instance instance(module_, host);
  ASSERT_TRUE(instance.ok()) << instance.error();
  IEditController* controller = instance.controller();
  ASSERT_EQ(controller->getParameterCount(), plugin.NParams() + 1 + 16 * 130);

  std::map<ParamID, int> seen;
  for (int i = 0; i < controller->getParameterCount(); ++i) {
    ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
    EXPECT_EQ(seen.count(info.id), 0u) << "duplicate ID " << info.id;
    seen[info.id] = i;
    if (i >= plugin.NParams()) continue;
    const iplug::IParam& p = *plugin.GetParam(i);
    SCOPED_TRACE(p.GetName());
    EXPECT_EQ(info.id, static_cast<ParamID>(i));
    EXPECT_EQ(abihost::toUtf8(info.title, 128), p.GetName());
    EXPECT_EQ(info.stepCount, p.IsStepped() ? static_cast<int>(p.GetMax() - p.GetMin()) : 0);
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, p.ToNormalized(p.GetDefault()));
    EXPECT_NE(info.flags & ParameterInfo::kCanAutomate, 0);
    EXPECT_EQ(info.flags & ParameterInfo::kIsHidden, 0);
    // Texts both ways at a few positions; stepped values by name, continuous ones by number.
    for (const double x : {0.0, 0.25, 0.5, 0.9, 1.0}) {
      String128 text{};
      ASSERT_EQ(controller->getParamStringByValue(info.id, x, text), kResultOk);
      EXPECT_EQ(abihost::toUtf8(text, 128), p.GetDisplay(p.FromNormalized(x)));
      ParamValue back = -1.0;
      ASSERT_EQ(controller->getParamValueByString(info.id, text, back), kResultOk);
      // The text reads back as a value that shows the same text (texts are rounded).
      String128 again{};
      ASSERT_EQ(controller->getParamStringByValue(info.id, back, again), kResultOk);
      EXPECT_EQ(abihost::toUtf8(again, 128), abihost::toUtf8(text, 128));
      EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(info.id, x), p.FromNormalized(x));
    }
  }
  ParameterInfo bypass{};
  ASSERT_EQ(controller->getParameterInfo(plugin.NParams(), bypass), kResultOk);
  EXPECT_EQ(bypass.id, kBypassId);
  EXPECT_NE(bypass.flags & ParameterInfo::kIsBypass, 0);
  EXPECT_EQ(bypass.stepCount, 1);
  ParameterInfo out{};
  EXPECT_NE(controller->getParameterInfo(controller->getParameterCount(), out), kResultOk);
  EXPECT_NE(controller->getParameterInfo(-1, out), kResultOk);

  // Every controller, pressure and pitch bend of every channel maps to a hidden parameter.
  void* obj = nullptr;
  ASSERT_EQ(controller->queryInterface(IMidiMapping::iid.bytes, &obj), kResultOk);
  auto* mapping = static_cast<IMidiMapping*>(obj);
  for (int ch = 0; ch < 16; ++ch) {
    for (int16 cc = 0; cc < kCountCtrlNumber; ++cc) {
      ParamID id = 0;
      ASSERT_EQ(mapping->getMidiControllerAssignment(0, static_cast<int16>(ch), cc, id), kResultTrue);
      ASSERT_EQ(seen.count(id), 1u);
      ParameterInfo info{};
      controller->getParameterInfo(seen[id], info);
      EXPECT_NE(info.flags & ParameterInfo::kIsHidden, 0);
    }
  }
  ParamID id = 0;
  EXPECT_NE(mapping->getMidiControllerAssignment(1, 0, 7, id), kResultTrue);
  EXPECT_NE(mapping->getMidiControllerAssignment(0, 16, 7, id), kResultTrue);
  EXPECT_NE(mapping->getMidiControllerAssignment(0, 0, kCountCtrlNumber, id), kResultTrue);
  mapping->release();

  // A host-side edit reaches the plug-in's value; out-of-range values are clamped, NaN refused.
  EXPECT_EQ(controller->setParamNormalized(0, 0.75), kResultOk);
  EXPECT_NEAR(controller->getParamNormalized(0), 0.75, 1e-9);
  EXPECT_EQ(controller->setParamNormalized(0, 7.0), kResultOk);
  EXPECT_EQ(controller->getParamNormalized(0), 1.0);
  EXPECT_NE(controller->setParamNormalized(0, std::nan("")), kResultOk);
  EXPECT_EQ(controller->getParamNormalized(0), 1.0);
  EXPECT_NE(controller->setParamNormalized(0x7FFFFFFF, 0.5), kResultOk);
  String128 text{};
  EXPECT_NE(controller->getParamStringByValue(0x7FFFFFFF, 0.5, text), kResultOk);
  // The editor view: embedded in an X11 window (the window tests attach it under Xvfb).
  IPlugView* view = controller->createView("editor");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
  ViewRect size;
  EXPECT_EQ(view->getSize(&size), kResultOk);
  EXPECT_GT(size.getWidth(), 0);
  EXPECT_GT(size.getHeight(), 0);
  EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
  EXPECT_EQ(view->release(), 0u);
  EXPECT_EQ(controller->createView("other"), nullptr);
}

// ---- Rendering against the offline host

// One event of a scripted render, given to both hosts in the form each takes.
struct ScriptEvent {
  enum Kind { kNoteOn, kNoteOff, kPolyPressure, kParam, kController, kPitchBend, kPressure } kind;
  int block;
  int offset;
  int number;  // note, parameter index or controller
  int value;   // MIDI byte, 14-bit bend; for kParam the normalized value x 1000
};

void deliver(const ScriptEvent& e, abihost::Instance& vst3, iplug::OfflineHost& offline) {
  switch (e.kind) {
    case ScriptEvent::kNoteOn:
      vst3.events.noteOn(e.offset, e.number, static_cast<float>(e.value / 127.0));
      offline.queueMidi(iplug::IMidiMsg(e.offset, 0x90, static_cast<uint8_t>(e.number),
                                        static_cast<uint8_t>(e.value)));
      break;
    case ScriptEvent::kNoteOff:
      vst3.events.noteOff(e.offset, e.number);
      offline.queueMidi(iplug::IMidiMsg(e.offset, 0x80, static_cast<uint8_t>(e.number), 0));
      break;
    case ScriptEvent::kPolyPressure:
      vst3.events.polyPressure(e.offset, e.number, static_cast<float>(e.value / 127.0));
      offline.queueMidi(iplug::IMidiMsg(e.offset, 0xA0, static_cast<uint8_t>(e.number),
                                        static_cast<uint8_t>(e.value)));
      break;
    case ScriptEvent::kParam:
      vst3.params.add(static_cast<ParamID>(e.number), e.offset, e.value / 1000.0);
      offline.queueParamChange(e.number, e.value / 1000.0, e.offset);
      break;
    case ScriptEvent::kController:
      vst3.params.add(midiId(0, e.number), e.offset, e.value / 127.0);
      offline.queueMidi(iplug::IMidiMsg(e.offset, 0xB0, static_cast<uint8_t>(e.number),
                                        static_cast<uint8_t>(e.value)));
      break;
    case ScriptEvent::kPitchBend:
      vst3.params.add(midiId(0, kPitchBend), e.offset, e.value / 16383.0);
      offline.queueMidi(iplug::IMidiMsg(e.offset, 0xE0, static_cast<uint8_t>(e.value & 127),
                                        static_cast<uint8_t>(e.value >> 7)));
      break;
    case ScriptEvent::kPressure:
      vst3.params.add(midiId(0, kAfterTouch), e.offset, e.value / 127.0);
      offline.queueMidi(iplug::IMidiMsg(e.offset, 0xD0, static_cast<uint8_t>(e.value), 0));
      break;
  }
}

TEST_F(Vst3Module, RendersBitForBitWhatTheOfflineHostRendersForTheSameEvents) {
  ASSERT_TRUE(module_.loaded()) << module_.error();
  const std::vector<uint8_t> state = diceState(11);
  constexpr int kLast = kBlock - 1;
  // Notes at the block's edges and the hop's (63, 64, 65), automation with offsets, controllers
  // through the hidden parameters; events at one offset never mix MIDI and parameter kinds.
  const std::vector<ScriptEvent> script = {
      {ScriptEvent::kNoteOn, 0, 0, 36, 100},        {ScriptEvent::kNoteOn, 0, 63, 38, 90},
      {ScriptEvent::kNoteOn, 0, 64, 40, 127},       {ScriptEvent::kNoteOn, 0, 65, 42, 64},
      {ScriptEvent::kNoteOn, 0, kLast, 37, 80},     {ScriptEvent::kParam, 1, 10, 0, 300},
      {ScriptEvent::kParam, 1, 130, 0, 900},        {ScriptEvent::kParam, 1, 200, 1, 100},
      {ScriptEvent::kPolyPressure, 2, 5, 36, 70},   {ScriptEvent::kController, 2, 20, 1, 90},
      {ScriptEvent::kPitchBend, 3, 7, 0, 12000},    {ScriptEvent::kPressure, 3, 100, 0, 50},
      {ScriptEvent::kNoteOff, 4, 0, 36, 0},         {ScriptEvent::kNoteOn, 5, kLast, 41, 110},
      {ScriptEvent::kNoteOn, 8, 64, 43, 120},       {ScriptEvent::kParam, 9, 64, 0, 500},
      {ScriptEvent::kNoteOn, 40, 33, 39, 100},      {ScriptEvent::kNoteOn, 41, 0, 36, 127},
  };
  constexpr int kBlocks = 120;

  for (const int buses : {1, 3, 9}) {
    SCOPED_TRACE("buses " + std::to_string(buses));
    iplug::PluginFactory* factory = GetPluginFactory();
    iplug::OfflineHost offline(*factory);
    factory->release();
    iplug::IByteChunk stream;
    stream.PutBytes(state.data(), static_cast<int>(state.size()));
    ASSERT_TRUE(offline.restoreState(stream));
    ASSERT_TRUE(offline.setup(kRate, kBlock, buses));
    offline.setTempo(100.0);
    offline.setSongPosition(0.0);
    offline.setPlaying(true);

    abihost::RunLoop runLoop;
    abihost::HostApplication host(&runLoop);
    abihost::Instance vst3(module_, host);
    ASSERT_TRUE(vst3.ok()) << vst3.error();
    ASSERT_EQ(vst3.restoreState(state), kResultOk);
    ASSERT_TRUE(vst3.start(kRate, kBlock, buses));
    vst3.context.tempo = 100.0;
    vst3.context.state |= ProcessContext::kPlaying;

    // The UI timer at the offline host's moments: every 20 ms of rendered time.
    double timerDue = iplug::IPlugVST3::kTimerIntervalSeconds * kRate;
    int64_t rendered = 0;
    int differing = 0;
    float worst = 0.0f;
    double heard = 0.0;
    for (int block = 0; block < kBlocks; ++block) {
      for (const ScriptEvent& e : script)
        if (e.block == block) deliver(e, vst3, offline);
      ASSERT_TRUE(offline.processBlock(kBlock));
      ASSERT_EQ(vst3.process(kBlock), kResultOk);
      rendered += kBlock;
      while (static_cast<double>(rendered) >= timerDue) {
        runLoop.fire();
        timerDue += iplug::IPlugVST3::kTimerIntervalSeconds * kRate;
      }
      for (int c = 0; c < 18; ++c) {
        for (int i = 0; i < kBlock; ++i) {
          const float got = vst3.channel(c)[i];
          const float want = c < 2 * buses ? offline.channel(c)[i] : 0.0f;
          if (c < 2) heard = std::max(heard, static_cast<double>(std::fabs(want)));
          if (std::memcmp(&got, &want, sizeof got) != 0) {
            ++differing;
            worst = std::max(worst, std::fabs(got - want));
          }
        }
      }
    }
    EXPECT_EQ(differing, 0) << "largest difference " << worst;
    EXPECT_GT(heard, 0.0) << "the comparison ran on silence";
  }
}

TEST_F(Vst3Module, ANoteInTheFirstBlockAfterSetStateSounds) {
  ASSERT_TRUE(module_.loaded()) << module_.error();
  const std::vector<uint8_t> state = diceState(11);
  // The sounds reach the audio thread with the state, not at the first UI timer tick 20 ms later:
  // before the set-up (read when processing is set up) and after it (a host's setState just before
  // process).
  for (const bool restoreFirst : {true, false}) {
    SCOPED_TRACE(restoreFirst ? "setState, then set-up" : "set-up, then setState");
    abihost::HostApplication host;  // no run loop: nothing ticks while the test processes
    abihost::Instance vst3(module_, host);
    ASSERT_TRUE(vst3.ok()) << vst3.error();
    if (restoreFirst) {
      ASSERT_EQ(vst3.restoreState(state), kResultOk);
    }
    ASSERT_TRUE(vst3.start(kRate, kBlock, 1));
    if (!restoreFirst) {
      ASSERT_EQ(vst3.restoreState(state), kResultOk);
    }
    for (int note = 36; note < 44; ++note) vst3.events.noteOn(0, note, 1.0f);
    double heard = 0.0;
    // 10.7 ms, well inside the first 20 ms.
    for (int block = 0; block < 2; ++block) {
      ASSERT_EQ(vst3.process(kBlock), kResultOk);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i)
          heard = std::max(heard, static_cast<double>(std::fabs(vst3.channel(c)[i])));
    }
    EXPECT_GT(heard, 1e-3);
  }
}

// ---- State

TEST_F(Vst3Module, SavesAndRestoresTheWholeStateWithTheBypassWordAndRefusesBadStreamsWhole) {
  ASSERT_TRUE(module_.loaded()) << module_.error();
  const std::vector<uint8_t> dice = diceState(5);
  abihost::HostApplication host;
  abihost::Instance instance(module_, host);
  ASSERT_TRUE(instance.ok()) << instance.error();
  ASSERT_EQ(instance.restoreState(dice), kResultOk);
  std::vector<uint8_t> saved;
  ASSERT_TRUE(instance.saveState(saved));
  // The plug-in's chunk (magic first) and the bypass word last, as the offline host writes it.
  ASSERT_GE(saved.size(), 16u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 11), "TambrlState");
  EXPECT_EQ(saved, dice);

  // The bypass word: 1 sets the switch, and the state comes back with it.
  std::vector<uint8_t> bypassed = dice;
  bypassed[bypassed.size() - 4] = 1;
  ASSERT_EQ(instance.restoreState(bypassed), kResultOk);
  EXPECT_EQ(instance.controller()->getParamNormalized(kBypassId), 1.0);
  ASSERT_TRUE(instance.saveState(saved));
  EXPECT_EQ(saved, bypassed);

  // Refused whole: the saved state and the switch stay as they were.
  std::mt19937 random(3);
  std::vector<uint8_t> garbage(4000);
  for (auto& b : garbage) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> badMagic = dice;
  badMagic[0] = 'X';
  badMagic[badMagic.size() - 4] = 0;  // even a valid bypass word is not taken
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> bad = {
      {"empty", {}},
      {"three bytes", {0, 0, 0}},
      {"only a bypass word", {0, 0, 0, 0}},
      {"half", std::vector<uint8_t>(dice.begin(), dice.begin() + static_cast<long>(dice.size() / 2))},
      {"all but the word", std::vector<uint8_t>(dice.begin(), dice.end() - 4)},
      {"garbage", garbage},
      {"bad magic", badMagic},
  };
  for (const auto& [name, bytes] : bad) {
    SCOPED_TRACE(name);
    abihost::MemoryStream stream(bytes);
    EXPECT_EQ(instance.component()->setState(&stream), kResultFalse);
    abihost::MemoryStream again(bytes);
    EXPECT_EQ(instance.controller()->setComponentState(&again), kResultFalse);
    std::vector<uint8_t> after;
    ASSERT_TRUE(instance.saveState(after));
    EXPECT_EQ(after, bypassed);
    EXPECT_EQ(instance.controller()->getParamNormalized(kBypassId), 1.0);
  }
  EXPECT_NE(instance.component()->setState(nullptr), kResultOk);
  EXPECT_NE(instance.component()->getState(nullptr), kResultOk);

  // A second instance restores what the first saved, byte for byte.
  abihost::Instance second(module_, host);
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second.restoreState(bypassed), kResultOk);
  ASSERT_TRUE(second.saveState(saved));
  EXPECT_EQ(saved, bypassed);
}

// Every prefix and random mutations of a saved stream through the component's setState: a refused
// stream leaves getState byte for byte and every value the controller shows (the bypass switch
// among them); an accepted one saves a stream that another instance restores.
TEST_F(Vst3Module, SetStateTakesAStreamWholeOrLeavesEverythingAsItWas) {
  ASSERT_TRUE(module_.loaded()) << module_.error();
  const std::vector<uint8_t> dice = diceState(7);
  abihost::HostApplication host;
  abihost::Instance instance(module_, host);
  ASSERT_TRUE(instance.ok()) << instance.error();
  ASSERT_TRUE(instance.start(kRate, kBlock, 1));
  IEditController* controller = instance.controller();
  std::vector<ParamID> ids;
  for (int i = 0; i < controller->getParameterCount(); ++i) {
    ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
    if (info.id <= kBypassId) ids.push_back(info.id);  // the plug-in's values and the switch
  }
  struct View {
    std::vector<uint8_t> state;
    std::vector<double> values;
    bool operator==(const View& o) const { return state == o.state && values == o.values; }
  };
  auto view = [&] {
    View v;
    EXPECT_TRUE(instance.saveState(v.state));
    for (const ParamID id : ids) v.values.push_back(controller->getParamNormalized(id));
    return v;
  };
  auto setState = [&](const std::vector<uint8_t>& bytes) {
    abihost::MemoryStream stream(bytes);
    return instance.component()->setState(&stream);
  };

  // The bypass word alone wrong, on a good state: refused, and nothing of the state taken.
  {
    abihost::Instance fresh(module_, host);
    ASSERT_TRUE(fresh.ok());
    std::vector<uint8_t> before;
    ASSERT_TRUE(fresh.saveState(before));
    std::vector<uint8_t> bad = dice;
    bad[bad.size() - 4] = 2;
    abihost::MemoryStream stream(bad);
    EXPECT_EQ(fresh.component()->setState(&stream), kResultFalse);
    std::vector<uint8_t> after;
    ASSERT_TRUE(fresh.saveState(after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(fresh.controller()->getParamNormalized(kBypassId), 0.0);
  }

  std::vector<uint8_t> bypassed = dice;
  bypassed[bypassed.size() - 4] = 1;
  ASSERT_EQ(instance.restoreState(bypassed), kResultOk);
  const View before = view();
  ASSERT_EQ(before.state, bypassed);
  for (size_t length = 0; length < dice.size(); ++length) {
    const std::vector<uint8_t> prefix(dice.begin(), dice.begin() + static_cast<long>(length));
    ASSERT_EQ(setState(prefix), kResultFalse) << length;
    if (length % 101 == 0 || length + 64 > dice.size() || length < 64) {
      ASSERT_TRUE(view() == before) << "prefix " << length;
    }
  }

  std::mt19937 random(20270105);
  int accepted = 0, refused = 0;
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> mutated = dice;
    const int flips = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < flips; ++k) {
      const size_t at = random() % 2 == 0 ? mutated.size() - 1 - random() % 4
                                          : random() % std::min<size_t>(mutated.size(), 1300);
      mutated[at] = static_cast<uint8_t>(random() % 2 == 0 ? random() % 3 : random());
    }
    const View previous = view();
    if (setState(mutated) == kResultOk) {
      ++accepted;
      std::vector<uint8_t> saved;
      ASSERT_TRUE(instance.saveState(saved));
      abihost::Instance other(module_, host);
      ASSERT_TRUE(other.ok());
      ASSERT_EQ(other.restoreState(saved), kResultOk) << round;
      // (Byte for byte it may differ: a blob record's curves are rebuilt from rounded steps.)
      std::vector<uint8_t> again;
      ASSERT_TRUE(other.saveState(again));
      EXPECT_EQ(again.size(), saved.size()) << round;
    } else {
      ++refused;
      ASSERT_TRUE(view() == previous) << round;
    }
    ASSERT_EQ(instance.process(kBlock), kResultOk);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < kBlock; ++i) ASSERT_TRUE(std::isfinite(instance.channel(c)[i])) << round;
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(Vst3Module, AHostsFloatCopyOfTheValuesAfterARestoreIsNoEdit) {
  // Ardour 7 reopening a session: a new instance's own state handed back, the set-up, the
  // session's state, then its saved copy of the values (kept as floats: a Global Amp of 1 comes
  // back as 0.999999), then every value exact at offset 0 of the first process call. The state
  // saved afterwards is the session's, byte for byte, its preset not marked edited; a real edit,
  // however small, still is.
  ASSERT_TRUE(module_.loaded()) << module_.error();
  std::vector<uint8_t> session = diceState(11);
  // The name's zero byte, before the bypass word; the session's preset is not marked edited.
  const auto nameEnd = [](const std::vector<uint8_t>& state) { return state.size() - 5; };
  ASSERT_EQ(session[nameEnd(session)], 0);
  if (session[nameEnd(session) - 1] == '*') {
    session.erase(session.begin() + static_cast<long>(nameEnd(session) - 1));
  }
  struct Case {
    const char* name;
    double nudge;  // added to the float copy of Global Amp (host index 96)
    bool edited;
  };
  for (const Case& c : {Case{"the float copy", 0.0, false}, Case{"a thousandth more", 1e-3, true}}) {
    SCOPED_TRACE(c.name);
    abihost::HostApplication host;
    abihost::Instance vst3(module_, host);
    ASSERT_TRUE(vst3.ok()) << vst3.error();
    std::vector<uint8_t> own;
    ASSERT_TRUE(vst3.saveState(own));
    ASSERT_EQ(vst3.restoreState(own), kResultOk);
    ASSERT_TRUE(vst3.start(kRate, kBlock, 1));
    ASSERT_EQ(vst3.restoreState(session), kResultOk);
    IEditController* controller = vst3.controller();
    std::vector<double> exact(117);
    for (ParamID i = 0; i < 117; ++i) {
      exact[i] = controller->getParamNormalized(i);
      const double copy = static_cast<float>(exact[i]) + (i == 96 ? c.nudge : 0.0);
      ASSERT_EQ(controller->setParamNormalized(i, copy), kResultOk);
    }
    if (!c.edited) {
      for (ParamID i = 0; i < 117; ++i) vst3.params.add(i, 0, exact[i]);
    }
    ASSERT_EQ(vst3.process(kBlock), kResultOk);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(vst3.saveState(saved));
    const bool marked = saved.size() == session.size() + 1 && saved[nameEnd(saved) - 1] == '*';
    EXPECT_EQ(marked, c.edited);
    if (!c.edited) {
      EXPECT_EQ(saved, session);
    }
  }
}

// ---- Bad host input

TEST_F(Vst3Module, SurvivesBadProcessCallsAndValuesWithoutAllocating) {
  ASSERT_TRUE(module_.loaded()) << module_.error();
  abihost::HostApplication host;
  abihost::Instance instance(module_, host);
  ASSERT_TRUE(instance.ok()) << instance.error();
  ASSERT_EQ(instance.restoreState(diceState(2)), kResultOk);
  IAudioProcessor* processor = instance.processor();

  ProcessData early{};
  early.numSamples = 16;
  EXPECT_NE(processor->process(early), kResultOk);  // before set-up

  ASSERT_TRUE(instance.start(kRate, kBlock, 2));
  instance.context.state |= ProcessContext::kPlaying;
  for (int i = 0; i < 8; ++i) {
    instance.events.noteOn(i * 7, 36 + i, 0.8f);
    ASSERT_EQ(instance.process(kBlock), kResultOk);
  }

  // Only the plug-in's side of a call is counted (the host's lists may grow).
  int64_t allocations = 0;
  auto process = [&](int frames) {
    testing_support::AllocationGuard guard;
    const tresult result = instance.process(frames);
    allocations += guard.count();
    return result;
  };
  // Zero frames with parameter changes (a host's flush call).
  instance.params.add(0, 0, 0.25);
  EXPECT_EQ(process(0), kResultOk);
  EXPECT_NEAR(instance.controller()->getParamNormalized(0), 0.25, 1e-9);
  // More frames than announced: refused, outputs silent.
  EXPECT_EQ(process(kBlock + 1), kInvalidArgument);
  // Values outside 0..1 and NaN, offsets outside the block, unknown IDs, odd events.
  instance.params.add(1, -50, 3.0);
  instance.params.add(2, 1 << 30, -2.0);
  instance.params.add(3, 5, std::nan(""));
  instance.params.add(0x7FFFFFF0, 5, 0.5);
  instance.params.add(midiId(15, kPitchBend), 9999, 1.5);
  instance.events.noteOn(-10, 36, 1.0f);
  instance.events.noteOn(5, 200, 0.5f);
  instance.events.noteOn(5, 36, 0.5f, 40);
  instance.events.noteOn(7, 38, std::nanf(""));
  instance.events.polyPressure(1 << 30, 36, -4.0f);
  EXPECT_EQ(process(kBlock), kResultOk);
  // A change takes effect at the end of the hop holding its frame: one at the block's last frame
  // (an offset past the block lands there) in the next call.
  EXPECT_EQ(process(kBlock), kResultOk);
  for (ParamID id : {1u, 2u, 3u}) {
    const double x = instance.controller()->getParamNormalized(id);
    EXPECT_TRUE(x >= 0.0 && x <= 1.0) << id << ": " << x;
  }
  EXPECT_EQ(instance.controller()->getParamNormalized(1), 1.0);
  EXPECT_EQ(instance.controller()->getParamNormalized(2), 0.0);
  EXPECT_EQ(instance.controller()->getParamNormalized(midiId(15, kPitchBend)), 1.0);
  EXPECT_EQ(allocations, 0);

  // Null outputs and a host that hands no buses.
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.numSamples = kBlock;
  data.numOutputs = 9;
  data.outputs = nullptr;
  EXPECT_EQ(processor->process(data), kResultOk);
  std::vector<AudioBusBuffers> nullBuses(9);
  for (auto& bus : nullBuses) bus.numChannels = 2;
  data.outputs = nullBuses.data();
  EXPECT_EQ(processor->process(data), kResultOk);
  data.numOutputs = 0;
  EXPECT_EQ(processor->process(data), kResultOk);
  data.symbolicSampleSize = kSample64;
  EXPECT_NE(processor->process(data), kResultOk);
  data.symbolicSampleSize = kSample32;
  data.numSamples = -3;
  EXPECT_NE(processor->process(data), kResultOk);

  // Bypassed: the outputs are silent while the switch is on.
  instance.params.add(kBypassId, 0, 1.0);
  instance.events.noteOn(0, 36, 1.0f);
  EXPECT_EQ(instance.process(kBlock), kResultOk);
  EXPECT_EQ(instance.controller()->getParamNormalized(kBypassId), 1.0);
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < kBlock; ++i) ASSERT_EQ(instance.channel(c)[i], 0.0f) << c << " " << i;
}

}  // namespace

namespace {

// The host's audio thread processes while its UI thread edits parameters, switches bypass and
// saves and restores the state: nothing races, and every call answers.
TEST_F(Vst3Module, ThreadsProcessWhileTheHostEditsAndRestoresState) {
  ASSERT_TRUE(module_.loaded()) << module_.error();
  const std::vector<uint8_t> state = diceState(9);
  abihost::RunLoop runLoop;
  abihost::HostApplication host(&runLoop);
  abihost::Instance instance(module_, host);
  ASSERT_TRUE(instance.ok()) << instance.error();
  ASSERT_EQ(instance.restoreState(state), kResultOk);
  ASSERT_TRUE(instance.start(kRate, kBlock, 2));
  instance.context.state |= ProcessContext::kPlaying;

  std::atomic<bool> stop{false};
  std::atomic<int> refused{0};
  std::thread audio([&] {
    for (int block = 0; !stop.load(); ++block) {
      if (block % 8 == 0) instance.events.noteOn(block % kBlock, 36 + block % 8, 0.9f);
      instance.params.add(static_cast<ParamID>(block % 117), 17, (block % 10) / 10.0);
      instance.params.add(midiId(0, 1), 3, (block % 128) / 127.0);
      if (instance.process(kBlock) != kResultOk) refused.fetch_add(1);
    }
  });
  IEditController* controller = instance.controller();
  for (int i = 0; i < 40; ++i) {
    controller->setParamNormalized(static_cast<ParamID>(i % 117), 0.5);
    controller->setParamNormalized(kBypassId, i % 2);
    std::vector<uint8_t> saved;
    EXPECT_TRUE(instance.saveState(saved));
    EXPECT_EQ(instance.restoreState(i % 3 == 0 ? state : saved), kResultOk);
    runLoop.fire();
    String128 text{};
    controller->getParamStringByValue(static_cast<ParamID>(i % 117), 0.3, text);
  }
  stop.store(true);
  audio.join();
  EXPECT_EQ(refused.load(), 0);
}

}  // namespace
