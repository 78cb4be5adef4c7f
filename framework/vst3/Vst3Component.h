// vst3::Vst3Component: one VST3 object that is both the processor and the controller of an
// IPlugVST3 instance (a single-component plug-in). It turns the host's calls into the plug-in
// base's host side: buses, set-up, process calls (parameter queues, events, the transport),
// parameters with their texts, the MIDI controller mapping, state, and the 20 ms UI timer.
//
// Threads: process runs on the host's audio thread and never allocates, locks or does I/O. Every
// other call is the host's UI (or set-up) thread. The UI timer runs on the host's Linux run loop
// when the host context offers one; otherwise on a thread of ours that holds the UI lock, which
// every UI-thread entry point below takes too, so the plug-in's UI-thread calls never overlap.
//
// Parameter IDs: the plug-in's host parameters keep their index as ID; then the bypass switch;
// then the hidden controller parameters, one per MIDI channel and controller (0..127 control
// changes, channel pressure, pitch bend), through which VST3 hosts deliver those messages.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/IPlugVST3.h"
#include "framework/vst3/Vst3Abi.h"
#include "framework/vst3/Vst3Unknown.h"

namespace vst3 {

class UiTimer;
class Vst3View;

// IComponent and IEditController both name their state calls setState and getState; these two
// sides give each interface's slots their own functions (the component's state is the plug-in's,
// the controller's own state is empty).
class ComponentSide : public IComponent {
 public:
  tresult setState(IBStream* state) final { return setComponentStream(state); }
  tresult getState(IBStream* state) final { return getComponentStream(state); }

 protected:
  virtual tresult setComponentStream(IBStream* state) = 0;
  virtual tresult getComponentStream(IBStream* state) = 0;
};

class ControllerSide : public IEditController {
 public:
  tresult setState(IBStream* state) final { return setControllerStream(state); }
  tresult getState(IBStream* state) final { return getControllerStream(state); }

 protected:
  virtual tresult setControllerStream(IBStream* state) = 0;
  virtual tresult getControllerStream(IBStream* state) = 0;
};

class Vst3Component final : public ComponentSide,
                            public IAudioProcessor,
                            public ControllerSide,
                            public IMidiMapping,
                            public IProcessContextRequirements,
                            private iplug::IHostCallbacks {
 public:
  static constexpr int kMaxOutputBuses = 9;
  static constexpr int kChannelsPerBus = 2;
  static constexpr int kMidiChannels = 16;
  static constexpr ParamID kBypassParamId = 0x00010000;
  static constexpr ParamID kMidiParamBase = 0x00020000;  // + channel * 256 + controller
  static constexpr int kMidiParamCount = kMidiChannels * kCountCtrlNumber;
  // Taken from one process call: the framework's limits (the rest is dropped and counted there).
  static constexpr int kMaxEventsPerBlock = iplug::kMaxMidiMsgsPerBlock;
  static constexpr int kMaxParamPointsPerBlock = iplug::kMaxParamChangesPerBlock;
  static constexpr int kTimerMilliseconds = 20;
  static constexpr int32 kMaxStateBytes = 16 << 20;  // a longer stream is refused, not cut

  // Takes the plug-in; the object starts with one reference.
  explicit Vst3Component(std::unique_ptr<iplug::IPlugVST3> plugin);
  Vst3Component(const Vst3Component&) = delete;
  Vst3Component& operator=(const Vst3Component&) = delete;

  // ---- FUnknown (shared by every interface)
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override;
  uint32 release() override;

  // ---- IPluginBase (component and controller: one object, initialised once)
  tresult initialize(FUnknown* context) override;
  tresult terminate() override;

  // ---- IComponent
  tresult getControllerClassId(TUID classId) override;
  tresult setIoMode(IoMode mode) override;
  int32 getBusCount(MediaType type, BusDirection dir) override;
  tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
  tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
  tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
  // Tracked: set-up is refused while active, and process is silent while inactive.
  tresult setActive(TBool state) override;
  // IComponent::setState and getState: the plug-in's state and the bypass word.
  tresult setComponentStream(IBStream* state) override;
  tresult getComponentStream(IBStream* state) override;

  // ---- IAudioProcessor
  tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                             SpeakerArrangement* outputs, int32 numOuts) override;
  tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
  tresult canProcessSampleSize(int32 symbolicSampleSize) override;
  uint32 getLatencySamples() override;
  tresult setupProcessing(ProcessSetup& setup) override;  // kResultFalse while active
  tresult setProcessing(TBool state) override;
  tresult process(ProcessData& data) override;  // audio thread
  uint32 getTailSamples() override;

  // ---- IProcessContextRequirements
  uint32 getProcessContextRequirements() override;

  // ---- IEditController
  tresult setComponentState(IBStream* state) override;
  // IEditController::setState and getState: the controller keeps no state of its own.
  tresult setControllerStream(IBStream* state) override;
  tresult getControllerStream(IBStream* state) override;
  int32 getParameterCount() override;
  tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
  tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override;
  tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
  ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
  ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;
  ParamValue getParamNormalized(ParamID id) override;
  tresult setParamNormalized(ParamID id, ParamValue value) override;
  tresult setComponentHandler(IComponentHandler* handler) override;
  IPlugView* createView(FIDString name) override;

  // ---- IMidiMapping
  tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                      ParamID& id) override;

  // The UI timer's tick (run loop or our fallback thread), under the UI lock.
  void onUiTimer();
  bool usesHostRunLoop() const { return runLoop_ != nullptr; }
  iplug::IPlugVST3& plugin() { return *plugin_; }
  // Whether our fallback timer thread runs (no run loop from the host context or the view's frame).
  bool usesFallbackThread() const { return fallbackThread_.joinable(); }

 private:
  ~Vst3Component();

  // Which of the three kinds of parameter an ID names.
  struct ParamRef {
    enum Kind { kNone, kPlugin, kBypass, kMidi } kind = kNone;
    int index = 0;  // plug-in parameter index, or channel * kCountCtrlNumber + controller
  };
  ParamRef resolve(ParamID id) const;
  ParamID idAtIndex(int32 index) const;

  // Edits reported by the plug-in (UI thread), forwarded to the component handler.
  void BeginInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamValuesChanged() override;
  struct Notification {
    enum Kind { kBegin, kEdit, kEnd, kRestart } kind = kBegin;
    ParamID id = 0;
    ParamValue value = 0.0;
  };
  void notifyHost(const Notification& n);
  void flushNotifications();  // host thread, UI lock not held

  // The plug-in's UI thread: held by every UI-thread entry point and by the fallback timer.
  class UiScope;
  void startTimer(FUnknown* context);
  void stopTimer();
  // Registers the UI timer on loop, whose reference the component takes over; a refusal gives
  // the timer and the reference up again (false).
  bool timerOnRunLoop(Linux::IRunLoop* loop);
  // After the timer left the run loop (or never got on): the timer and the loop let go.
  void dropRunLoopTimer();
  // The view's frame offers a run loop: the timer moves onto it (from our fallback thread, if it
  // ran there). restoreTimer goes back to the host context's choice when the view is removed.
  // Host UI thread; moveTimerTo without the UI lock (the fallback thread is joined), restoreTimer
  // with or without it (it only starts the thread). moveTimerTo takes its own reference to loop.
  void moveTimerTo(Linux::IRunLoop* loop);
  void restoreTimer();
  friend class Vst3View;
  // UI thread: reads the host's stream whole and hands it to the plug-in; a refused one changes
  // nothing. unlessAlreadyApplied skips the bytes setState took last.
  tresult applyState(IBStream* state, bool unlessAlreadyApplied);

  // Audio thread helpers (fixed storage, no allocation).
  void takeParameterChanges(IParameterChanges* changes, int32 frames);
  void takeEvents(IEventList* events, int32 frames);
  void addMidi(int offset, uint8 status, uint8 data1, uint8 data2);
  void fillTimeInfo(const ProcessContext* context);
  // Zeroes the host's buffers that the plug-in does not write (all of them with handedOverToo).
  // Only buses the host activated are touched, and of each at most kChannelsPerBus channels, so
  // a host whose bus count or channel count disagrees with ours is never written beyond them.
  void silence(ProcessData& data, bool handedOverToo);
  int32 usableBuses(const ProcessData& data) const;

  friend class ReferenceCount<Vst3Component>;
  ReferenceCount<Vst3Component> references_;
  std::unique_ptr<iplug::IPlugVST3> plugin_;
  bool initialized_ = false;

  // Host side objects, UI thread.
  FUnknown* hostContext_ = nullptr;
  IComponentHandler* handler_ = nullptr;
  Linux::IRunLoop* runLoop_ = nullptr;
  UiTimer* timer_ = nullptr;
  bool timerOnViewLoop_ = false;  // runLoop_ came from the view's frame
  Vst3View* view_ = nullptr;      // the attached editor view (UI lock)
  std::vector<bool> gestureOpen_;  // per plug-in parameter: between begin and end edit

  // Fallback timer thread (no host run loop).
  std::recursive_mutex uiMutex_;
  std::thread fallbackThread_;
  std::thread::id fallbackThreadId_;
  std::mutex fallbackMutex_;
  std::condition_variable fallbackWake_;
  bool fallbackStop_ = false;
  std::mutex pendingMutex_;
  std::vector<Notification> pending_;  // raised on the fallback thread, sent on the host's

  // Set-up, written by the UI thread while processing is stopped; read by the audio thread.
  std::array<std::atomic<bool>, kMaxOutputBuses> busActive_{};
  std::atomic<int32> maxBlock_{0};
  std::atomic<bool> setUp_{false};
  std::atomic<bool> active_{false};  // setActive; read by the audio thread
  std::vector<uint8> lastAppliedState_;  // UI thread: the stream setState last took

  // The controller parameters' last values (written by setParamNormalized and the audio thread).
  std::array<std::atomic<double>, kMidiParamCount> midiParamValues_{};

  // Audio thread only.
  std::vector<iplug::IParamChange> blockParams_;
  std::vector<iplug::IMidiMsg> blockMidi_;
  std::array<iplug::sample*, kMaxOutputBuses * kChannelsPerBus> channelPointers_{};
  iplug::ITimeInfo timeInfo_;
};

// Holds the plug-in's UI lock for a host call on its UI thread; afterwards sends what the
// fallback timer queued for the host.
class Vst3Component::UiScope {
 public:
  explicit UiScope(Vst3Component& c) : c_(c), lock_(c.uiMutex_) {}
  ~UiScope() {
    lock_.unlock();
    c_.flushNotifications();
  }

 private:
  Vst3Component& c_;
  std::unique_lock<std::recursive_mutex> lock_;
};

// UTF-8 into a zero-terminated UTF-16 array of `capacity` units (cut at a whole character).
void copyUtf16(const std::string& text, char16* out, int capacity);
std::string toUtf8(const char16* text, int capacity);

}  // namespace vst3
