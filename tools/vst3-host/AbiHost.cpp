// The ABI host's objects: streams, queues, events, handler, run loop, module loading, instances.
#include "tools/vst3-host/AbiHost.h"

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace abihost {

using namespace vst3;

namespace {

// The common queryInterface of the host's objects: it knows FUnknown and the one interface in own.
// A match adds a reference that the caller must release; a miss sets the caller's pointer to null.
// The object's address is handed out as it is, through a void pointer, so a class that uses this
// must have its interface at its very start.
template <typename Self>
tresult answer(Self* self, const TUID iid, void** obj, const Uid& own) {
  if (obj == nullptr) return kInvalidArgument;
  if (FUnknown::iid == iid || own == iid) {
    self->addRef();
    *obj = self;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

}  // namespace

// Stops at the first zero or after capacity units, so a full array without a terminator is not
// read past its end.
std::string toUtf8(const char16* text, int capacity) {
  std::string out;
  for (int i = 0; i < capacity && text[i] != 0; ++i) {
    const uint32_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes, for 0x80 to 0x7FF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes from 0x800 up: the euro sign, 0x20AC, becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// ---- MemoryStream

tresult MemoryStream::queryInterface(const TUID iid, void** obj) {
  return answer(this, iid, obj, IBStream::iid);
}

// A short read still succeeds: at position 8 of 10 bytes, a request for 4 returns 2, and at the
// end 0. Callers have to look at numBytesRead. The subtraction below cannot wrap, because seek,
// read and write keep the position within the bytes.
tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
  const size_t n = std::min(static_cast<size_t>(numBytes), bytes_.size() - position_);
  // A null buffer is allowed for zero bytes, but memcpy must not be given one even then.
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(n);
  return kResultOk;
}

// Overwrites from the position on and grows the stream only where the data passes its end: 4 bytes
// written at position 8 of 10 make it 12 long.
tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
  const auto* p = static_cast<const uint8_t*>(buffer);
  if (position_ + static_cast<size_t>(numBytes) > bytes_.size())
    bytes_.resize(position_ + static_cast<size_t>(numBytes));
  if (numBytes > 0) std::memcpy(bytes_.data() + position_, p, static_cast<size_t>(numBytes));
  position_ += static_cast<size_t>(numBytes);
  if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
  return kResultOk;
}

// Modes other than current and end count from the start. The end itself is a valid target,
// anything past it is refused and leaves the position alone. From the end with pos -4, a stream of
// 10 bytes goes to 6.
tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64 base = 0;
  if (mode == IBStream::kIBSeekCur) base = static_cast<int64>(position_);
  if (mode == IBStream::kIBSeekEnd) base = static_cast<int64>(bytes_.size());
  const int64 to = base + pos;
  if (to < 0 || to > static_cast<int64>(bytes_.size())) return kInvalidArgument;
  position_ = static_cast<size_t>(to);
  if (result != nullptr) *result = to;
  return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
  if (pos == nullptr) return kInvalidArgument;
  *pos = static_cast<int64>(position_);
  return kResultOk;
}

// ---- Parameter queues

tresult ParamValueQueue::queryInterface(const TUID iid, void** obj) {
  return answer(this, iid, obj, IParamValueQueue::iid);
}

tresult ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
  if (index < 0 || index >= getPointCount()) return kInvalidArgument;
  sampleOffset = points_[static_cast<size_t>(index)].first;
  value = points_[static_cast<size_t>(index)].second;
  return kResultOk;
}

// Points stay in the order they were added, without sorting by offset; index returns the new
// point's place.
tresult ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
  points_.emplace_back(sampleOffset, value);
  index = getPointCount() - 1;
  return kResultOk;
}

// addParameterData hands out pointers into this vector. Reserving up front, and refusing to grow
// past the capacity, keeps them valid while more queues are added.
ParameterChanges::ParameterChanges() { queues_.reserve(4096); }

tresult ParameterChanges::queryInterface(const TUID iid, void** obj) {
  return answer(this, iid, obj, IParameterChanges::iid);
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
  return index >= 0 && index < used_ ? &queues_[static_cast<size_t>(index)] : nullptr;
}

// There is one queue per parameter: a known id gets its existing queue back, so further points for
// it join the earlier ones. Null means the reserved room is used up; growing here would move the
// queues under pointers already handed out.
IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
  for (int32 i = 0; i < used_; ++i) {
    if (queues_[static_cast<size_t>(i)].getParameterId() == id) {
      index = i;
      return &queues_[static_cast<size_t>(i)];
    }
  }
  if (used_ >= static_cast<int32>(queues_.capacity())) return nullptr;
  queues_.emplace_back(id);
  index = used_++;
  return &queues_.back();
}

// index first receives the queue's place and then the point's; neither is needed here. When there
// is no room for another queue the change is dropped.
void ParameterChanges::add(ParamID id, int32 offset, double value) {
  int32 index = 0;
  IParamValueQueue* queue = addParameterData(id, index);
  if (queue != nullptr) queue->addPoint(offset, value, index);
}

// Ends the life of the queues, so pointers to them must not be kept across blocks. The vector
// keeps its capacity, and with it the guarantee that adding does not move queues.
void ParameterChanges::clear() {
  queues_.clear();
  used_ = 0;
}

// ---- Events

tresult EventList::queryInterface(const TUID iid, void** obj) {
  return answer(this, iid, obj, IEventList::iid);
}

tresult EventList::getEvent(int32 index, Event& e) {
  if (index < 0 || index >= getEventCount()) return kInvalidArgument;
  e = events_[static_cast<size_t>(index)];
  return kResultOk;
}

tresult EventList::addEvent(Event& e) {
  events_.push_back(e);
  return kResultOk;
}

// The zeroed event leaves the fields not set here, such as the bus index, at 0. A noteId of -1
// means the note has no id, so its note-off is matched by channel and pitch. Events keep the order
// of the calls; nothing sorts them by offset.
void EventList::noteOn(int offset, int pitch, float velocity, int channel) {
  Event e{};
  e.sampleOffset = offset;
  e.type = Event::kNoteOnEvent;
  e.noteOn.channel = static_cast<int16>(channel);
  e.noteOn.pitch = static_cast<int16>(pitch);
  e.noteOn.velocity = velocity;
  e.noteOn.noteId = -1;
  events_.push_back(e);
}

void EventList::noteOff(int offset, int pitch, int channel) {
  Event e{};
  e.sampleOffset = offset;
  e.type = Event::kNoteOffEvent;
  e.noteOff.channel = static_cast<int16>(channel);
  e.noteOff.pitch = static_cast<int16>(pitch);
  e.noteOff.noteId = -1;
  events_.push_back(e);
}

void EventList::polyPressure(int offset, int pitch, float pressure, int channel) {
  Event e{};
  e.sampleOffset = offset;
  e.type = Event::kPolyPressureEvent;
  e.polyPressure.channel = static_cast<int16>(channel);
  e.polyPressure.pitch = static_cast<int16>(pitch);
  e.polyPressure.pressure = pressure;
  e.polyPressure.noteId = -1;
  events_.push_back(e);
}

// ---- Component handler

tresult ComponentHandler::queryInterface(const TUID iid, void** obj) {
  return answer(this, iid, obj, IComponentHandler::iid);
}
// The handler only records: each call appends a letter for its kind, the parameter and a value, so
// the order of begin, perform and end can be checked afterwards.
tresult ComponentHandler::beginEdit(ParamID id) {
  calls.push_back({'b', id, 0.0});
  return kResultOk;
}
tresult ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
  calls.push_back({'p', id, valueNormalized});
  return kResultOk;
}
tresult ComponentHandler::endEdit(ParamID id) {
  calls.push_back({'e', id, 0.0});
  return kResultOk;
}
// There is no parameter here, so the id is 0 and the flags travel in the value; a double holds any
// int32 exactly.
tresult ComponentHandler::restartComponent(int32 flags) {
  calls.push_back({'r', 0, static_cast<double>(flags)});
  return kResultOk;
}

// ---- Run loop

tresult RunLoop::queryInterface(const TUID iid, void** obj) {
  return answer(this, iid, obj, Linux::IRunLoop::iid);
}
tresult RunLoop::registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) {
  return kNotImplemented;
}
tresult RunLoop::unregisterEventHandler(Linux::IEventHandler*) { return kNotImplemented; }
// The interval is ignored: timers run only when fire is called. The reference taken here keeps the
// handler alive until unregisterTimer gives it back.
tresult RunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval) {
  if (handler == nullptr) return kInvalidArgument;
  handler->addRef();
  timers_.push_back(handler);
  return kResultOk;
}
tresult RunLoop::unregisterTimer(Linux::ITimerHandler* handler) {
  const auto found = std::find(timers_.begin(), timers_.end(), handler);
  if (found == timers_.end()) return kInvalidArgument;
  (*found)->release();
  timers_.erase(found);
  return kResultOk;
}
// Walks a copy, because onTimer may register or unregister timers and so invalidate iterators into
// the list. A timer added during the pass first runs at the next fire.
void RunLoop::fire() {
  const std::vector<Linux::ITimerHandler*> now = timers_;
  for (Linux::ITimerHandler* timer : now) timer->onTimer();
}

// ---- Polling run loop

namespace {

// Removes the first entry with this handler. The entry goes before the release, since that may
// destroy the handler and run its code while the list is being changed. Returning at once also
// avoids using the iterator that erase made invalid.
template <typename List, typename Handler>
tresult dropHandler(List& list, Handler* handler) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->handler == handler) {
      list.erase(it);
      handler->release();
      return kResultOk;
    }
  }
  return kInvalidArgument;
}

}  // namespace

tresult PollingRunLoop::queryInterface(const TUID iid, void** obj) {
  return answer(this, iid, obj, Linux::IRunLoop::iid);
}
tresult PollingRunLoop::registerEventHandler(Linux::IEventHandler* handler,
                                             Linux::FileDescriptor fd) {
  if (handler == nullptr) return kInvalidArgument;
  handler->addRef();
  fds_.push_back({handler, fd});
  return kResultOk;
}
tresult PollingRunLoop::unregisterEventHandler(Linux::IEventHandler* handler) {
  return dropHandler(fds_, handler);
}
// The due time is now, so the first call comes in the next step and not one interval later, unlike
// a host timer.
tresult PollingRunLoop::registerTimer(Linux::ITimerHandler* handler,
                                      Linux::TimerInterval milliseconds) {
  if (handler == nullptr) return kInvalidArgument;
  handler->addRef();
  timers_.push_back({handler, std::chrono::milliseconds(milliseconds), Clock::now()});
  return kResultOk;
}
tresult PollingRunLoop::unregisterTimer(Linux::ITimerHandler* handler) {
  return dropHandler(timers_, handler);
}

// Host timers and host descriptors draw their ids from one counter, so a single id is enough for
// removeHostWork to find either kind.
int PollingRunLoop::addHostTimer(std::chrono::milliseconds interval, std::function<void()> onTimer) {
  hostTimers_.push_back({nextHostId_, interval, Clock::now() + interval, std::move(onTimer)});
  return nextHostId_++;
}

int PollingRunLoop::addHostFd(int fd, std::function<void()> onReadable) {
  hostFds_.push_back({nextHostId_, fd, std::move(onReadable)});
  return nextHostId_++;
}

void PollingRunLoop::removeHostWork(int id) {
  std::erase_if(hostTimers_, [id](const HostTimer& t) { return t.id == id; });
  std::erase_if(hostFds_, [id](const HostFd& f) { return f.id == id; });
}

// One round: sleeps until latest, the earliest due timer or a readable descriptor, whichever comes
// first, then serves host descriptors, host timers, plug-in descriptors and plug-in timers in that
// order. Returns how many plug-in timers ran.
int PollingRunLoop::step(Clock::time_point latest) {
  for (const Timer& t : timers_) latest = std::min(latest, t.due);
  for (const HostTimer& t : hostTimers_) latest = std::min(latest, t.due);
  // A timer already overdue would give a negative wait; zero makes the poll return at once.
  const auto wait = std::max(Clock::duration::zero(), latest - Clock::now());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  // Splits into seconds and the rest: 1500000000 ns become 1 s and 500000000 ns.
  const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  std::vector<pollfd> polls;
  // The plug-in's descriptors come first and the host's after them, so host entry i is at
  // fds_.size() + i. The loops below depend on this order.
  for (const Fd& f : fds_) polls.push_back({f.fd, POLLIN, 0});
  for (const HostFd& f : hostFds_) polls.push_back({f.fd, POLLIN, 0});
  // The result is not needed: revents starts at 0 and stays so on a timeout or an interrupted
  // wait, so no descriptor then looks ready.
  ppoll(polls.data(), polls.size(), &timeout, nullptr);
  // The host's own first: its callbacks do not change the plug-in's handlers.
  for (size_t i = 0; i < hostFds_.size(); ++i)
    if ((polls[fds_.size() + i].revents & POLLIN) != 0) hostFds_[i].onReadable();
  // This list is walked in place, so a host timer's callback must not add or remove host timers.
  for (HostTimer& t : hostTimers_) {
    if (Clock::now() < t.due) continue;
    // Counted from now and not from the old due time, so missed turns do not pile up: a 10 ms
    // timer served 35 ms late runs once and is next due 10 ms from now.
    t.due = Clock::now() + t.interval;
    t.onTimer();
  }
  polls.resize(fds_.size());
  // The copy keeps the indexes in step with polls while handlers change the live list.
  const std::vector<Fd> fds = fds_;
  for (size_t i = 0; i < polls.size(); ++i) {
    if ((polls[i].revents & POLLIN) == 0) continue;
    // An earlier handler in this pass may have unregistered this one and so given up its
    // reference. The live list is asked before each call, as the copy alone could name a destroyed
    // handler.
    const bool registered = std::any_of(fds_.begin(), fds_.end(), [&](const Fd& f) {
      return f.handler == fds[i].handler;
    });
    if (registered) fds[i].handler->onFDIsSet(fds[i].fd);
  }
  const auto now = Clock::now();
  int fired = 0;
  const std::vector<Timer> timers = timers_;
  for (const Timer& t : timers) {
    // The copy sets the order, but the live entry decides whether the timer still exists and when
    // it is due.
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& x) { return x.handler == t.handler; });
    if (it == timers_.end() || now < it->due) continue;
    // Set before the call, because onTimer may unregister timers and leave the iterator invalid.
    it->due = now + it->interval;
    t.handler->onTimer();
    ++fired;
  }
  return fired;
}

// Asks done before the first step, so a condition already met returns true even with no time to
// wait. False means the time ran out.
bool PollingRunLoop::runUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (!done()) {
    const auto now = Clock::now();
    if (now > deadline) return false;
    // Slices of at most 5 ms let done be asked again soon even if no timer or descriptor wakes the
    // loop, and the deadline shortens the last one.
    step(std::min(deadline, now + std::chrono::milliseconds(5)));
  }
  return true;
}

void PollingRunLoop::runFor(double seconds) {
  runUntil([] { return false; }, seconds);
}

// ---- Host application

tresult HostApplication::queryInterface(const TUID iid, void** obj) {
  // The run loop is a separate object, so the reference is added to it and not to the host
  // application. Without one the request falls through to the ordinary answer, which refuses it.
  if (obj != nullptr && runLoop_ != nullptr && Linux::IRunLoop::iid == iid) {
    runLoop_->addRef();
    *obj = static_cast<Linux::IRunLoop*>(runLoop_);
    return kResultOk;
  }
  return answer(this, iid, obj, IHostApplication::iid);
}
tresult HostApplication::getName(String128 name) {
  const char* text = "orvek ABI host";
  int i = 0;
  for (; text[i] != 0; ++i) name[i] = static_cast<char16>(text[i]);
  name[i] = 0;
  return kResultOk;
}
tresult HostApplication::createInstance(TUID, TUID, void** obj) {
  if (obj != nullptr) *obj = nullptr;
  return kNotImplemented;  // the instrument needs no host messages or attribute lists
}

// ---- Module

Module::Module(const std::string& bundle) {
  // With "build/Orvek.vst3/" the trailing slash goes, the name is "Orvek.vst3" and the library
  // "build/Orvek.vst3/Contents/x86_64-linux/Orvek.so". Left in place, the slash would make the
  // name empty.
  std::string stem = bundle;
  while (!stem.empty() && stem.back() == '/') stem.pop_back();
  // Without a slash find_last_of returns npos, and adding 1 wraps to 0, so the whole path is the
  // name.
  const std::string name = stem.substr(stem.find_last_of('/') + 1);
  const std::string library =
      stem + "/Contents/x86_64-linux/" + name.substr(0, name.rfind(".vst3")) + ".so";
  // Unloaded again by the destructor, as hosts that rescan or unload do: whatever the module
  // leaves behind after ModuleExit is then unreachable, and the leak checker reports it.
  library_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    // dlerror may return null, which must not be appended to a string.
    const char* why = dlerror();
    error_ = "cannot load " + library + ": " + (why != nullptr ? why : "?");
    return;
  }
  auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(library_, "ModuleEntry"));
  exit_ = reinterpret_cast<ModuleExitProc>(dlsym(library_, "ModuleExit"));
  auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(library_, "GetPluginFactory"));
  if (entry == nullptr || exit_ == nullptr || getFactory == nullptr) {
    error_ = library + " lacks GetPluginFactory, ModuleEntry or ModuleExit";
    return;
  }
  // ModuleEntry has to succeed before the factory is asked for. If it fails, exit_ is cleared so
  // that the destructor does not pair ModuleExit with an entry that did not happen; the library is
  // still closed.
  if (!entry(library_)) {
    error_ = "ModuleEntry failed";
    exit_ = nullptr;
    return;
  }
  factory_ = getFactory();
  if (factory_ == nullptr) error_ = "GetPluginFactory returned null";
}

// The order matters: the factory's release and ModuleExit are code inside the library, so closing
// comes last. Instances made from the module have to be gone by then for the same reason.
Module::~Module() {
  if (factory_ != nullptr) factory_->release();
  if (exit_ != nullptr) exit_();
  if (library_ != nullptr) dlclose(library_);
}

// Takes the first class of the category. On false, info may still hold the last class that was
// read.
bool Module::findAudioModule(PClassInfo& info) {
  if (factory_ == nullptr) return false;
  for (int32 i = 0; i < factory_->countClasses(); ++i) {
    if (factory_->getClassInfo(i, &info) == kResultOk &&
        std::strcmp(info.category, "Audio Module Class") == 0)
      return true;
  }
  return false;
}

// ---- Instance

Instance::Instance(Module& module, HostApplication& host) {
  // A failed step records its reason and returns, leaving the pointers not yet obtained null; the
  // destructor tests each one and so can clean up after a partial start.
  PClassInfo info{};
  if (!module.findAudioModule(info)) {
    error_ = "no audio module class";
    return;
  }
  void* obj = nullptr;
  if (module.factory()->createInstance(info.cid, IComponent::iid.bytes, &obj) != kResultOk ||
      obj == nullptr) {
    error_ = "createInstance failed";
    return;
  }
  component_ = static_cast<IComponent*>(obj);
  if (component_->initialize(&host) != kResultOk) {
    error_ = "initialize failed";
    return;
  }
  // Each successful query adds a reference, so processor and controller are released separately
  // from the component even though they are the same plug-in object.
  if (component_->queryInterface(IAudioProcessor::iid.bytes, &obj) == kResultOk)
    processor_ = static_cast<IAudioProcessor*>(obj);
  // A single-component plug-in: the controller is the component itself (no controller class).
  TUID controllerCid;
  if (component_->getControllerClassId(controllerCid) == kResultOk) {
    error_ = "the component names a separate controller class";
    return;
  }
  if (component_->queryInterface(IEditController::iid.bytes, &obj) == kResultOk)
    controller_ = static_cast<IEditController*>(obj);
  if (processor_ == nullptr || controller_ == nullptr) {
    error_ = "the component is not also processor and controller";
    return;
  }
  controller_->initialize(&host);
  // The plug-in keeps a pointer to a member of this instance, so the destructor takes it back
  // before anything else ends.
  controller_->setComponentHandler(&handler_);
}

Instance::~Instance() {
  // Processing must be off before the plug-in is terminated.
  stop();
  if (controller_ != nullptr) {
    controller_->setComponentHandler(nullptr);
    controller_->terminate();
    controller_->release();
  }
  if (processor_ != nullptr) processor_->release();
  if (component_ != nullptr) {
    component_->terminate();
    component_->release();
  }
}

// False leaves active_ unset, so a later stop does nothing. Calls to process need a successful
// start first, since the buffers are made here.
bool Instance::start(double sampleRate, int maxBlock, int buses) {
  if (!ok()) return false;
  const int32 total = component_->getBusCount(kAudio, kOutput);
  // Bus 0 is left as the plug-in has it. With 4 output buses and buses at 2, bus 1 is switched on,
  // 2 and 3 off.
  for (int32 b = 1; b < total; ++b) component_->activateBus(kAudio, kOutput, b, b < buses ? 1 : 0);
  std::vector<SpeakerArrangement> arrangements(static_cast<size_t>(total), SpeakerArr::kStereo);
  processor_->setBusArrangements(nullptr, 0, arrangements.data(), total);
  ProcessSetup setup{};
  setup.processMode = kRealtime;
  setup.symbolicSampleSize = kSample32;
  setup.maxSamplesPerBlock = maxBlock;
  setup.sampleRate = sampleRate;
  // VST3 wants the setup made while the component is inactive, hence before setActive.
  if (processor_->setupProcessing(setup) != kResultOk) return false;
  if (component_->setActive(1) != kResultOk) return false;
  processor_->setProcessing(1);
  active_ = true;
  sampleRate_ = sampleRate;
  buses_ = buses;
  // Room for twice the announced block, so a test may hand more frames than it announced.
  buffers_.assign(static_cast<size_t>(total * 2), std::vector<float>(static_cast<size_t>(2 * maxBlock)));
  // Filled completely before the loop below takes addresses from it, because a growing vector
  // would move its elements.
  pointers_.clear();
  for (auto& b : buffers_) pointers_.push_back(b.data());
  busBuffers_.assign(static_cast<size_t>(total), AudioBusBuffers{});
  for (int32 b = 0; b < total; ++b) {
    busBuffers_[static_cast<size_t>(b)].numChannels = 2;
    // Two channels per bus: bus 1 uses pointers 2 and 3. Buses that are switched off have buffers
    // too, as process hands over the full list.
    busBuffers_[static_cast<size_t>(b)].channelBuffers32 = &pointers_[static_cast<size_t>(2 * b)];
  }
  context.sampleRate = sampleRate;
  context.tempo = 120.0;
  context.timeSigNumerator = 4;
  context.timeSigDenominator = 4;
  // The playing flag is not set, so the song position stands still until the caller adds it to
  // context.state.
  context.state = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid |
                  ProcessContext::kTimeSigValid;
  return true;
}

// Undoes start in reverse order; a second call does nothing.
void Instance::stop() {
  if (!active_) return;
  processor_->setProcessing(0);
  component_->setActive(0);
  active_ = false;
}

// Frames may exceed the announced block up to the room the buffers have, twice that size.
tresult Instance::process(int frames) {
  ProcessData data{};
  data.processMode = kRealtime;
  data.symbolicSampleSize = kSample32;
  data.numSamples = frames;
  data.numInputs = 0;
  data.numOutputs = static_cast<int32>(busBuffers_.size());
  data.outputs = busBuffers_.data();
  data.inputParameterChanges = &params;
  data.inputEvents = &events;
  data.processContext = &context;
  const tresult result = processor_->process(data);
  // Cleared whatever the result, so events and changes queued for this block do not reach the next
  // one.
  events.clear();
  params.clear();
  if ((context.state & ProcessContext::kPlaying) != 0) {
    context.projectTimeSamples += frames;
    // The position is in quarter notes: 480 frames at 48000 Hz are 0.01 s, which at 120 BPM adds
    // 0.02.
    context.projectTimeMusic += frames / sampleRate_ * context.tempo / 60.0;
  }
  return result;
}

// On failure bytes keeps its old content.
bool Instance::saveState(std::vector<uint8_t>& bytes) {
  MemoryStream stream;
  if (component_->getState(&stream) != kResultOk) return false;
  bytes = stream.bytes();
  return true;
}

// The component comes first, and the controller is not touched if it refuses.
tresult Instance::restoreState(const std::vector<uint8_t>& bytes) {
  MemoryStream forComponent(bytes);
  const tresult result = component_->setState(&forComponent);
  if (result != kResultOk) return result;
  // A second stream, because setState has moved the first one's position; the controller has to
  // read from the beginning.
  MemoryStream forController(bytes);
  return controller_->setComponentState(&forController);
}

}  // namespace abihost
