// The VST3 component over a small stand-in plug-in: what the plug-in tells its host (edits in
// gestures, many values at once) and where the 20 ms UI timer runs (the host's run loop, or our
// own thread that never overlaps the host's UI-thread calls).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "framework/vst3/Vst3Component.h"
#include "tools/vst3-host/AbiHost.h"

using namespace vst3;

namespace {

class StandIn : public iplug::IPlugVST3 {
 public:
  static iplug::Config config() {
    iplug::Config c;
    c.channelIOStr = "0-2 0-2.2.2.2.2.2.2.2.2";
    c.plugType = iplug::kInstrument;
    return c;
  }
  StandIn() : IPlugVST3(config()) {
    AddParam()->InitDouble("Gain", 0.5, 0.0, 1.0, 0.001);
    AddParam()->InitInt("Mode", 0, 0, 3);
  }
  void OnIdle() override {
    // Two UI-thread entry points at once would show here as an overlap.
    if (inUiCall.exchange(true)) overlaps.fetch_add(1);
    idleThread = std::this_thread::get_id();
    idles.fetch_add(1);
    if (editOnIdle.exchange(false)) SendParameterValueFromUI(1, 1.0);
    inUiCall.store(false);
  }
  bool SerializeState(iplug::IByteChunk& chunk) const override {
    if (inUiCall.exchange(true)) overlaps.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    inUiCall.store(false);
    return IPlugVST3::SerializeState(chunk);
  }
  mutable std::atomic<bool> inUiCall{false};
  mutable std::atomic<int> overlaps{0};
  std::atomic<int> idles{0};
  std::atomic<bool> editOnIdle{false};
  std::thread::id idleThread;
};

struct Made {
  StandIn* plugin;
  Vst3Component* component;
};

Made make() {
  auto plugin = std::make_unique<StandIn>();
  StandIn* raw = plugin.get();
  return {raw, new Vst3Component(std::move(plugin))};
}

TEST(Vst3Component, EditsReachTheHostInsideGesturesAndManyChangesAsOneRestart) {
  Made m = make();
  abihost::RunLoop runLoop;
  abihost::HostApplication host(&runLoop);
  abihost::ComponentHandler handler;
  ASSERT_EQ(static_cast<IComponent*>(m.component)->initialize(&host), kResultOk);
  ASSERT_EQ(m.component->setComponentHandler(&handler), kResultOk);

  m.plugin->SendParameterValueFromUI(0, 0.25);  // an editor edit: begin, perform, end
  m.plugin->BeginInformHostOfParamChangeFromUI(1);
  m.plugin->SendParameterValueFromUI(1, 2.0 / 3.0);
  m.plugin->EndInformHostOfParamChangeFromUI(1);
  // Gestures nest: the host hears only the outermost begin and end around the edit.
  ASSERT_EQ(handler.calls.size(), 6u);
  const char kinds[] = "bpebpe";
  for (size_t i = 0; i < handler.calls.size(); ++i) EXPECT_EQ(handler.calls[i].kind, kinds[i]) << i;
  EXPECT_DOUBLE_EQ(handler.calls[1].value, 0.25);
  EXPECT_EQ(handler.calls[5].id, 1u);

  // The plug-in's own edit inside one gesture is forwarded as it is.
  handler.calls.clear();
  m.plugin->BeginInformHostOfParamChangeFromUI(0);
  m.plugin->EndInformHostOfParamChangeFromUI(0);
  ASSERT_EQ(handler.calls.size(), 2u);
  EXPECT_EQ(handler.calls[0].kind, 'b');
  EXPECT_EQ(handler.calls[1].kind, 'e');

  // Many values at once (a preset, the dice): the host is asked to read them all again.
  handler.calls.clear();
  m.plugin->InformHostOfParamValuesChangedFromUI();
  ASSERT_EQ(handler.calls.size(), 1u);
  EXPECT_EQ(handler.calls[0].kind, 'r');
  EXPECT_EQ(handler.calls[0].value, static_cast<double>(kParamValuesChanged));

  static_cast<IComponent*>(m.component)->terminate();
  EXPECT_EQ(handler.references(), 1u);
  EXPECT_EQ(host.references(), 1u);
  static_cast<IComponent*>(m.component)->release();
}

TEST(Vst3Component, TheUiTimerRunsOnTheHostRunLoopWhenOffered) {
  Made m = make();
  abihost::RunLoop runLoop;
  abihost::HostApplication host(&runLoop);
  abihost::ComponentHandler handler;
  ASSERT_EQ(static_cast<IComponent*>(m.component)->initialize(&host), kResultOk);
  m.component->setComponentHandler(&handler);
  EXPECT_TRUE(m.component->usesHostRunLoop());
  ASSERT_EQ(runLoop.timers(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(m.plugin->idles.load(), 0);  // nothing ticks but the host's loop
  m.plugin->editOnIdle = true;
  runLoop.fire();
  EXPECT_EQ(m.plugin->idles.load(), 1);
  EXPECT_EQ(m.plugin->idleThread, std::this_thread::get_id());
  ASSERT_EQ(handler.calls.size(), 3u);  // the idle edit reached the host at once, on its thread
  EXPECT_EQ(handler.calls[1].kind, 'p');
  static_cast<IComponent*>(m.component)->terminate();
  EXPECT_EQ(runLoop.timers(), 0u);
  EXPECT_EQ(runLoop.references(), 1u);
  static_cast<IComponent*>(m.component)->release();
}

TEST(Vst3ComponentThreads, WithoutARunLoopOurTimerNeverOverlapsTheHostsUiCalls) {
  Made m = make();
  abihost::HostApplication host;  // no run loop
  abihost::ComponentHandler handler;
  ASSERT_EQ(static_cast<IComponent*>(m.component)->initialize(&host), kResultOk);
  m.component->setComponentHandler(&handler);
  EXPECT_FALSE(m.component->usesHostRunLoop());
  m.plugin->editOnIdle = true;
  // The host keeps calling on its UI thread while our timer ticks.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    abihost::MemoryStream stream;
    EXPECT_EQ(static_cast<IComponent*>(m.component)->getState(&stream), kResultOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the host's loop does more
  }
  EXPECT_GE(m.plugin->idles.load(), 5);
  EXPECT_EQ(m.plugin->overlaps.load(), 0);
  // The edit raised on our thread reached the host on one of its own calls, in one gesture.
  ASSERT_EQ(handler.calls.size(), 3u);
  EXPECT_EQ(handler.calls[0].kind, 'b');
  EXPECT_EQ(handler.calls[1].kind, 'p');
  EXPECT_EQ(handler.calls[2].kind, 'e');
  static_cast<IComponent*>(m.component)->terminate();
  EXPECT_NE(m.plugin->idleThread, std::this_thread::get_id());  // read after the thread's end
  const int after = m.plugin->idles.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(m.plugin->idles.load(), after);  // stopped with terminate
  static_cast<IComponent*>(m.component)->release();
}

}  // namespace
