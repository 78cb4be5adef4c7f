// A small VST3 host at the binary interface: loads a bundle with dlopen, walks its factory and
// drives one component as a Linux DAW does (host context with an optional run loop, component
// handler, streams, parameter queues, event lists, process context). Tests, benchmarks and
// orvek-vst3-host use it; it knows the plug-in only through the interfaces of Vst3Abi.h.
//
// Single-threaded: the caller plays the host's UI and audio threads in turn.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/vst3/Vst3Abi.h"

namespace abihost {

// A reference-counted host object on the stack or in a member: the count starts at 1 (the
// owner's) and must be back at 1 when the plug-in has let go.
template <typename Interface>
class HostObject : public Interface {
 public:
  vst3::uint32 addRef() override { return ++references_; }
  vst3::uint32 release() override { return --references_; }
  vst3::uint32 references() const { return references_; }

 protected:
  vst3::uint32 references_ = 1;
};

// A byte stream over a vector; reads past the end deliver fewer bytes, as hosts' streams do.
class MemoryStream final : public HostObject<vst3::IBStream> {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
  vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
  vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
  vst3::tresult tell(vst3::int64* pos) override;
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

class ParamValueQueue final : public HostObject<vst3::IParamValueQueue> {
 public:
  explicit ParamValueQueue(vst3::ParamID id) : id_(id) {}
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::ParamID getParameterId() override { return id_; }
  vst3::int32 getPointCount() override { return static_cast<vst3::int32>(points_.size()); }
  vst3::tresult getPoint(vst3::int32 index, vst3::int32& sampleOffset, vst3::ParamValue& value) override;
  vst3::tresult addPoint(vst3::int32 sampleOffset, vst3::ParamValue value, vst3::int32& index) override;

 private:
  vst3::ParamID id_;
  std::vector<std::pair<vst3::int32, vst3::ParamValue>> points_;
};

class ParameterChanges final : public HostObject<vst3::IParameterChanges> {
 public:
  ParameterChanges();
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::int32 getParameterCount() override { return used_; }
  vst3::IParamValueQueue* getParameterData(vst3::int32 index) override;
  vst3::IParamValueQueue* addParameterData(const vst3::ParamID& id, vst3::int32& index) override;
  void add(vst3::ParamID id, vst3::int32 offset, double value);
  void clear();

 private:
  std::vector<ParamValueQueue> queues_;  // reserved: pointers stay valid during a block
  vst3::int32 used_ = 0;
};

class EventList final : public HostObject<vst3::IEventList> {
 public:
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::int32 getEventCount() override { return static_cast<vst3::int32>(events_.size()); }
  vst3::tresult getEvent(vst3::int32 index, vst3::Event& e) override;
  vst3::tresult addEvent(vst3::Event& e) override;
  void noteOn(int offset, int pitch, float velocity, int channel = 0);
  void noteOff(int offset, int pitch, int channel = 0);
  void polyPressure(int offset, int pitch, float pressure, int channel = 0);
  void clear() { events_.clear(); }

 private:
  std::vector<vst3::Event> events_;
};

// The component handler: records what the plug-in reported.
class ComponentHandler final : public HostObject<vst3::IComponentHandler> {
 public:
  struct Call {
    char kind;  // 'b' begin, 'p' perform, 'e' end, 'r' restart
    vst3::ParamID id;
    double value;
  };
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::tresult beginEdit(vst3::ParamID id) override;
  vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
  vst3::tresult endEdit(vst3::ParamID id) override;
  vst3::tresult restartComponent(vst3::int32 flags) override;
  std::vector<Call> calls;
};

// The host's UI-thread run loop: timers are run when the caller pumps it.
class RunLoop final : public HostObject<vst3::Linux::IRunLoop> {
 public:
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::tresult registerEventHandler(vst3::Linux::IEventHandler* handler,
                                     vst3::Linux::FileDescriptor fd) override;
  vst3::tresult unregisterEventHandler(vst3::Linux::IEventHandler* handler) override;
  vst3::tresult registerTimer(vst3::Linux::ITimerHandler* handler,
                              vst3::Linux::TimerInterval milliseconds) override;
  vst3::tresult unregisterTimer(vst3::Linux::ITimerHandler* handler) override;
  // Runs every registered timer once.
  void fire();
  size_t timers() const { return timers_.size(); }

 private:
  std::vector<vst3::Linux::ITimerHandler*> timers_;
};

// A host's UI-thread loop as a DAW serves it: the plug-in's descriptors are polled and its timers
// run at their intervals, from step(). A handler unregistered by an earlier callback of the same
// step is not called.
class PollingRunLoop final : public HostObject<vst3::Linux::IRunLoop> {
 public:
  using Clock = std::chrono::steady_clock;

  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::tresult registerEventHandler(vst3::Linux::IEventHandler* handler,
                                     vst3::Linux::FileDescriptor fd) override;
  vst3::tresult unregisterEventHandler(vst3::Linux::IEventHandler* handler) override;
  vst3::tresult registerTimer(vst3::Linux::ITimerHandler* handler,
                              vst3::Linux::TimerInterval milliseconds) override;
  vst3::tresult unregisterTimer(vst3::Linux::ITimerHandler* handler) override;

  // One pass: waits for a descriptor until the next timer is due or until latest, whichever comes
  // first (a host's loop sleeps, it does not spin), then runs what is ready. Returns the timers
  // fired.
  int step(Clock::time_point latest);
  // Steps until done() or the time is up; true when done.
  bool runUntil(const std::function<bool()>& done, double seconds = 5.0);
  void runFor(double seconds);
  // The plug-in's handlers (the host's own work below is not counted).
  size_t handlers() const { return fds_.size() + timers_.size(); }
  size_t timerCount() const { return timers_.size(); }

  // The host's own work on the same loop, as a DAW's main loop serves its meters and windows: a
  // timer run every interval and a descriptor of its own (its window's connection), served by
  // step() beside the plug-in's. Each returns an id for removeHostWork.
  int addHostTimer(std::chrono::milliseconds interval, std::function<void()> onTimer);
  int addHostFd(int fd, std::function<void()> onReadable);
  void removeHostWork(int id);

 private:
  struct Fd {
    vst3::Linux::IEventHandler* handler;
    int fd;
  };
  struct Timer {
    vst3::Linux::ITimerHandler* handler;
    Clock::duration interval;
    Clock::time_point due;
  };
  struct HostTimer {
    int id;
    Clock::duration interval;
    Clock::time_point due;
    std::function<void()> onTimer;
  };
  struct HostFd {
    int id;
    int fd;
    std::function<void()> onReadable;
  };
  std::vector<Fd> fds_;
  std::vector<Timer> timers_;
  std::vector<HostTimer> hostTimers_;
  std::vector<HostFd> hostFds_;
  int nextHostId_ = 1;
};

// The host context handed to initialize; offers the run loop when one is given.
class HostApplication final : public HostObject<vst3::IHostApplication> {
 public:
  explicit HostApplication(RunLoop* runLoop = nullptr) : runLoop_(runLoop) {}
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::tresult getName(vst3::String128 name) override;
  vst3::tresult createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;

 private:
  RunLoop* runLoop_;
};

// One loaded bundle. The library stays loaded until the module is destroyed (ModuleExit first).
class Module {
 public:
  // bundle: the ".vst3" folder; the library is Contents/x86_64-linux/<stem>.so.
  explicit Module(const std::string& bundle);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  bool loaded() const { return factory_ != nullptr; }
  const std::string& error() const { return error_; }
  vst3::IPluginFactory* factory() { return factory_; }
  // The first class of the "Audio Module Class" category; false when there is none.
  bool findAudioModule(vst3::PClassInfo& info);

 private:
  void* library_ = nullptr;
  vst3::IPluginFactory* factory_ = nullptr;
  vst3::ModuleExitProc exit_ = nullptr;
  std::string error_;
};

// One component instance driven as a DAW does.
class Instance {
 public:
  Instance(Module& module, HostApplication& host);
  ~Instance();  // terminate and release; every reference the host took is given back
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  bool ok() const { return component_ != nullptr && processor_ != nullptr && controller_ != nullptr; }
  const std::string& error() const { return error_; }

  vst3::IComponent* component() { return component_; }
  vst3::IAudioProcessor* processor() { return processor_; }
  vst3::IEditController* controller() { return controller_; }
  ComponentHandler& handler() { return handler_; }

  // Activates the main bus and the first (buses - 1) aux buses, sets up and starts processing.
  bool start(double sampleRate, int maxBlock, int buses);
  void stop();  // setProcessing(false), setActive(false)
  // One process call of frames (up to twice the announced block) into the instance's buffers:
  // every bus gets buffers, active or not; the plug-in touches the active ones only.
  vst3::tresult process(int frames);
  const float* channel(int c) const { return buffers_[static_cast<size_t>(c)].data(); }
  int buses() const { return buses_; }

  EventList events;
  ParameterChanges params;
  vst3::ProcessContext context{};  // the transport of the next call; advanced while playing

  bool saveState(std::vector<uint8_t>& bytes);
  vst3::tresult restoreState(const std::vector<uint8_t>& bytes);  // component then controller

 private:
  vst3::IComponent* component_ = nullptr;
  vst3::IAudioProcessor* processor_ = nullptr;
  vst3::IEditController* controller_ = nullptr;
  ComponentHandler handler_;
  std::string error_;
  double sampleRate_ = 0.0;
  int buses_ = 0;
  bool active_ = false;
  std::vector<std::vector<float>> buffers_;
  std::vector<float*> pointers_;
  std::vector<vst3::AudioBusBuffers> busBuffers_;
};

std::string toUtf8(const vst3::char16* text, int capacity);

}  // namespace abihost
