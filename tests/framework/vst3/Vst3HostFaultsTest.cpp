// The built bundle against hosts that break the rules or push the limits, through our ABI-level
// host: set-up while another thread processes, processing while inactive, a call that hands over
// the most MIDI and automation one call may, a fresh audio thread's first block, bus shapes that
// disagree with ours, host objects of the host's own C++ types, and unloading the module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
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
const std::string kLibrary = std::string(ORVEK_VST3_BUNDLE) + "/Contents/x86_64-linux/Orvek.so";

// A dice state saved by the offline host: a kit and effects that sound.
std::vector<uint8_t> diceState(uint32_t seed) {
  iplug::PluginFactory* factory = GetPluginFactory();
  iplug::OfflineHost host(*factory);
  factory->release();
  EXPECT_TRUE(rollDice(host.plugin(), DiceRoll::kBoth, seed));
  host.runTimer();
  iplug::IByteChunk stream;
  EXPECT_TRUE(host.saveState(stream));
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Size());
}

ProcessSetup setupAt(double rate, int maxBlock) {
  ProcessSetup setup{};
  setup.processMode = kRealtime;
  setup.symbolicSampleSize = kSample32;
  setup.maxSamplesPerBlock = maxBlock;
  setup.sampleRate = rate;
  return setup;
}

float peakOf(const abihost::Instance& instance, int channels, int frames) {
  float peak = 0.0f;
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(instance.channel(c)[i]));
  return peak;
}

class Vst3HostFaults : public ::testing::Test {
 protected:
  testing_support::TempDataRoot root_;
};

// ---- Active state and set-up

TEST_F(Vst3HostFaults, SetUpIsRefusedWhileActiveAndAnInactiveInstanceIsSilentAndUntouched) {
  abihost::Module module(ORVEK_VST3_BUNDLE);
  ASSERT_TRUE(module.loaded()) << module.error();
  abihost::HostApplication host;
  abihost::Instance instance(module, host);
  ASSERT_TRUE(instance.ok()) << instance.error();
  ASSERT_EQ(instance.restoreState(diceState(4)), kResultOk);
  ASSERT_TRUE(instance.start(kRate, kBlock, 1));
  IAudioProcessor* processor = instance.processor();

  // Active: a set-up is refused and changes nothing (the block limit stays the announced one).
  ProcessSetup bigger = setupAt(44100.0, 4 * kBlock);
  EXPECT_EQ(processor->setupProcessing(bigger), kResultFalse);
  EXPECT_EQ(instance.process(2 * kBlock), kInvalidArgument);

  // Inactive: notes sent now never reach the engine, and the outputs are silent.
  ASSERT_EQ(instance.component()->setActive(0), kResultOk);
  for (int i = 0; i < 8; ++i) {
    // What the host's buffer held before: the call must overwrite it.
    std::fill_n(const_cast<float*>(instance.channel(0)), kBlock, 1.0f);
    instance.events.noteOn(0, 36 + i % 4, 1.0f);
    ASSERT_EQ(instance.process(kBlock), kResultOk);
    ASSERT_EQ(peakOf(instance, 2, kBlock), 0.0f) << "inactive block " << i;
  }
  ASSERT_EQ(instance.component()->setActive(1), kResultOk);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(instance.process(kBlock), kResultOk);
    ASSERT_EQ(peakOf(instance, 2, kBlock), 0.0f) << "a note sent while inactive sounds, block " << i;
  }
  // The same note sent while active sounds.
  instance.events.noteOn(0, 36, 1.0f);
  float peak = 0.0f;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(instance.process(kBlock), kResultOk);
    peak = std::max(peak, peakOf(instance, 2, kBlock));
  }
  EXPECT_GT(peak, 1e-3f);

  // Deactivated, the set-up is taken.
  ASSERT_EQ(instance.component()->setActive(0), kResultOk);
  EXPECT_EQ(processor->setupProcessing(bigger), kResultOk);
  ASSERT_EQ(instance.component()->setActive(1), kResultOk);
  EXPECT_EQ(instance.process(2 * kBlock), kResultOk);
}

// A host whose set-up thread deactivates and sets up (at the same rate and at a new one) while
// its audio thread goes on processing: the two never run in the engine at once. Under
// AddressSanitizer a set-up beside a block wrote past the band buffers.
TEST_F(Vst3HostFaults, ThreadsSetUpWhileTheHostGoesOnProcessingNeverRunBesideABlock) {
  abihost::Module module(ORVEK_VST3_BUNDLE);
  ASSERT_TRUE(module.loaded()) << module.error();
  abihost::RunLoop runLoop;
  abihost::HostApplication host(&runLoop);
  abihost::Instance instance(module, host);
  ASSERT_TRUE(instance.ok()) << instance.error();
  ASSERT_EQ(instance.restoreState(diceState(6)), kResultOk);
  ASSERT_TRUE(instance.start(kRate, kBlock, 2));
  instance.context.state |= ProcessContext::kPlaying;

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<int> bad{0};
  std::thread audio([&] {
    for (int block = 0; !stop.load(); ++block) {
      if (block % 3 == 0) instance.events.noteOn(block % kBlock, 36 + block % 8, 0.9f);
      if (instance.process(kBlock) != kResultOk) bad.fetch_add(1);
      for (int c = 0; c < 4; ++c)
        for (int i = 0; i < kBlock; ++i)
          if (!std::isfinite(instance.channel(c)[i])) bad.fetch_add(1);
      blocks.fetch_add(1);
    }
  });
  IAudioProcessor* processor = instance.processor();
  IComponent* component = instance.component();
  const double rates[] = {kRate, kRate, 44100.0, kRate, 96000.0};
  int taken = 0;
  for (int i = 0; i < 60; ++i) {
    ProcessSetup setup = setupAt(rates[i % 5], kBlock);
    // A host that ignores the rules outright: refused, the engine untouched.
    EXPECT_EQ(processor->setupProcessing(setup), kResultFalse);
    component->setActive(0);
    if (processor->setupProcessing(setup) == kResultOk) ++taken;
    component->setActive(1);
    runLoop.fire();
    const int seen = blocks.load();
    while (blocks.load() < seen + 2) std::this_thread::yield();
  }
  stop.store(true);
  audio.join();
  EXPECT_EQ(taken, 60);
  EXPECT_EQ(bad.load(), 0);
}

// ---- What one call may hand over

TEST_F(Vst3HostFaults, OneCallWithTheMostMidiAndAutomationAllocatesNothing) {
  abihost::Module module(ORVEK_VST3_BUNDLE);
  ASSERT_TRUE(module.loaded()) << module.error();
  abihost::RunLoop runLoop;
  abihost::HostApplication host(&runLoop);
  abihost::Instance instance(module, host);
  ASSERT_TRUE(instance.ok()) << instance.error();
  ASSERT_EQ(instance.restoreState(diceState(3)), kResultOk);
  ASSERT_TRUE(instance.start(kRate, kBlock, 2));
  for (int i = 0; i < 4; ++i) ASSERT_EQ(instance.process(kBlock), kResultOk);

  int64_t allocations = 0;
  for (int call = 0; call < 3; ++call) {
    // 4096 notes (on and off) and 3,000 automation points spread over the 117 parameters.
    for (int i = 0; i < 4096; ++i) {
      if (i % 2 == 0) {
        instance.events.noteOn(i % kBlock, 36 + (i / 2) % 48, 0.5f + 0.5f * (i % 7) / 7.0f, i % 16);
      } else {
        instance.events.noteOff(i % kBlock, 36 + (i / 2) % 48, i % 16);
      }
    }
    for (int i = 0; i < 3000; ++i)
      instance.params.add(static_cast<ParamID>(i % 117), (i * 13) % kBlock, (i % 100) / 100.0);
    testing_support::AllocationGuard guard;
    const tresult result = instance.process(kBlock);
    allocations += guard.count();
    ASSERT_EQ(result, kResultOk);
  }
  EXPECT_EQ(allocations, 0);
}

// The first block a host's new audio thread processes allocates nothing: the module's
// thread-local state needs no storage of the loader's on first use.
TEST_F(Vst3HostFaults, AFreshAudioThreadsFirstBlockAllocatesNothing) {
  abihost::Module module(ORVEK_VST3_BUNDLE);
  ASSERT_TRUE(module.loaded()) << module.error();
  abihost::RunLoop runLoop;
  abihost::HostApplication host(&runLoop);
  abihost::Instance instance(module, host);
  ASSERT_TRUE(instance.ok()) << instance.error();
  ASSERT_EQ(instance.restoreState(diceState(5)), kResultOk);
  ASSERT_TRUE(instance.start(kRate, kBlock, 2));
  // Notes sounding on this thread first; the fresh threads' blocks then fall at every stage of
  // them (the drum models' tail, where the thread-local state is used, among them).
  for (int i = 0; i < 6; ++i) {
    instance.events.noteOn(0, 36 + i, 1.0f);
    ASSERT_EQ(instance.process(kBlock), kResultOk);
  }
  for (int round = 0; round < 12; ++round) {
    for (int i = 0; i < 30; ++i) ASSERT_EQ(instance.process(kBlock), kResultOk);
    int64_t allocations = -1;
    float peak = 0.0f;
    std::thread fresh([&] {
      testing_support::AllocationGuard guard;
      const tresult result = instance.process(kBlock);
      allocations = guard.count();
      EXPECT_EQ(result, kResultOk);
      peak = peakOf(instance, 2, kBlock);
    });
    fresh.join();
    EXPECT_EQ(allocations, 0) << "round " << round;
    EXPECT_GT(peak, 0.0f) << "round " << round;
  }
}

// ---- Bus shapes

// A host that counts its one bus of 18 channels as 18 buses: only the bus we declared and
// activated is touched, only its first two channels are written, and nothing past the host's one
// bus is read.
TEST_F(Vst3HostFaults, AHostThatCountsChannelsAsBusesGetsItsOneBusWrittenAndNothingElseTouched) {
  abihost::Module module(ORVEK_VST3_BUNDLE);
  ASSERT_TRUE(module.loaded()) << module.error();
  abihost::HostApplication host;
  abihost::Instance instance(module, host);
  ASSERT_TRUE(instance.ok()) << instance.error();
  ASSERT_EQ(instance.restoreState(diceState(8)), kResultOk);
  ASSERT_TRUE(instance.start(kRate, kBlock, 1));

  constexpr int kChannels = 18;
  std::vector<std::vector<float>> buffers(kChannels, std::vector<float>(kBlock, 7.0f));
  std::vector<float*> pointers;
  for (auto& b : buffers) pointers.push_back(b.data());
  // The host's one bus, then what lies past it: a bus struct of garbage that must never be read.
  std::vector<AudioBusBuffers> buses(kChannels);
  std::memset(static_cast<void*>(buses.data()), 0x41, sizeof(AudioBusBuffers) * buses.size());
  buses[0] = AudioBusBuffers{};
  buses[0].numChannels = kChannels;
  buses[0].channelBuffers32 = pointers.data();

  float peak = 0.0f;
  for (int block = 0; block < 24; ++block) {
    abihost::EventList list;
    if (block == 0) list.noteOn(0, 36, 1.0f);
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kBlock;
    data.numOutputs = kChannels;
    data.outputs = buses.data();
    data.inputEvents = &list;
    data.processContext = &instance.context;
    ASSERT_EQ(instance.processor()->process(data), kResultOk);
    for (int c = 0; c < 2; ++c)
      for (float x : buffers[static_cast<size_t>(c)]) peak = std::max(peak, std::fabs(x));
    for (int c = 2; c < kChannels; ++c)
      for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ(buffers[static_cast<size_t>(c)][static_cast<size_t>(i)], 7.0f) << "channel " << c;
  }
  EXPECT_GT(peak, 1e-3f);
  EXPECT_LT(peak, 7.0f);

  // A null channel pointer on an active bus and a bus with fewer channels than ours.
  float* onePair[2] = {buffers[0].data(), nullptr};
  buses[0].numChannels = 2;
  buses[0].channelBuffers32 = onePair;
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.numSamples = kBlock;
  data.numOutputs = 1;
  data.outputs = buses.data();
  EXPECT_EQ(instance.processor()->process(data), kResultOk);
  buses[0].numChannels = 1;
  EXPECT_EQ(instance.processor()->process(data), kResultOk);
}

// ---- Host objects of the host's own types

// A host declares the interfaces in its own namespace: the same binary layout, other C++ types.
namespace foreign {
class FUnknown {
 public:
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  virtual uint32 release() = 0;
};
class HostApplication final : public FUnknown {
 public:
  tresult queryInterface(const TUID iid, void** obj) override {
    if (vst3::FUnknown::iid == iid || vst3::IHostApplication::iid == iid) {
      ++references;
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 addRef() override { return static_cast<uint32>(++references); }
  uint32 release() override { return static_cast<uint32>(--references); }
  virtual tresult getName(String128 name) {
    const char16 text[] = u"Foreign";
    std::memcpy(name, text, sizeof text);
    return kResultOk;
  }
  virtual tresult createInstance(TUID, TUID, void** obj) {
    *obj = nullptr;
    return kNoInterface;
  }
  int references = 1;
};
class ComponentHandler final : public FUnknown {
 public:
  tresult queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 addRef() override { return static_cast<uint32>(++references); }
  uint32 release() override { return static_cast<uint32>(--references); }
  virtual tresult beginEdit(ParamID) {
    ++edits;
    return kResultOk;
  }
  virtual tresult performEdit(ParamID, ParamValue) {
    ++edits;
    return kResultOk;
  }
  virtual tresult endEdit(ParamID) {
    ++edits;
    return kResultOk;
  }
  virtual tresult restartComponent(int32) { return kResultOk; }
  int references = 1;
  int edits = 0;
};
}  // namespace foreign

// Under UndefinedBehaviorSanitizer this stopped at the first call on the host context.
TEST_F(Vst3HostFaults, HostObjectsOfTheHostsOwnTypesAreCalledAndGivenBack) {
  abihost::Module module(ORVEK_VST3_BUNDLE);
  ASSERT_TRUE(module.loaded()) << module.error();
  foreign::HostApplication host;
  foreign::ComponentHandler handler;
  {
    void* factory3 = nullptr;
    ASSERT_EQ(module.factory()->queryInterface(IPluginFactory3::iid.bytes, &factory3), kResultOk);
    auto* factory = static_cast<IPluginFactory3*>(factory3);
    EXPECT_EQ(factory->setHostContext(reinterpret_cast<vst3::FUnknown*>(&host)), kResultOk);
    PClassInfo info{};
    ASSERT_TRUE(module.findAudioModule(info));
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid.bytes, &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    ASSERT_EQ(component->initialize(reinterpret_cast<vst3::FUnknown*>(&host)), kResultOk);
    ASSERT_EQ(component->queryInterface(IEditController::iid.bytes, &obj), kResultOk);
    auto* controller = static_cast<IEditController*>(obj);
    ASSERT_EQ(controller->setComponentHandler(reinterpret_cast<IComponentHandler*>(&handler)),
              kResultOk);
    controller->setComponentHandler(nullptr);
    controller->release();
    component->terminate();
    component->release();
    EXPECT_EQ(factory->setHostContext(nullptr), kResultOk);
    factory->release();
  }
  EXPECT_EQ(host.references, 1);
  EXPECT_EQ(handler.references, 1);
}

// ---- Unloading the module

// Loaded, used and unloaded again and again: every reference the module took is given back, and
// the library really leaves the process (under LeakSanitizer whatever it left behind is reported
// at exit).
TEST(Vst3ModuleUnload, LoadingAndUnloadingAgainAndAgainLeavesNothingBehind) {
  testing_support::TempDataRoot root;
  abihost::RunLoop runLoop;
  abihost::HostApplication host(&runLoop);
  for (int round = 0; round < 4; ++round) {
    {
      abihost::Module module(ORVEK_VST3_BUNDLE);
      ASSERT_TRUE(module.loaded()) << module.error();
      void* factory3 = nullptr;
      ASSERT_EQ(module.factory()->queryInterface(IPluginFactory3::iid.bytes, &factory3), kResultOk);
      static_cast<IPluginFactory3*>(factory3)->setHostContext(&host);
      static_cast<IPluginFactory3*>(factory3)->release();
      abihost::Instance instance(module, host);
      ASSERT_TRUE(instance.ok()) << instance.error();
      ASSERT_TRUE(instance.start(kRate, kBlock, 2));
      instance.events.noteOn(0, 36, 1.0f);
      for (int i = 0; i < 4; ++i) ASSERT_EQ(instance.process(kBlock), kResultOk);
    }
    EXPECT_EQ(host.references(), 1u) << "round " << round;
    EXPECT_EQ(runLoop.references(), 1u) << "round " << round;
    EXPECT_EQ(runLoop.timers(), 0u) << "round " << round;
    void* still = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "the library stayed loaded after round " << round;
    if (still != nullptr) dlclose(still);
  }
}

}  // namespace
