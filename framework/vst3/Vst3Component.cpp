// The single VST3 component: interfaces and lifetime, buses, set-up and process, parameters and
// the controller mapping, state, host notifications and the UI timer.
#include "framework/vst3/Vst3Component.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/Debug.h"
#include "framework/vst3/Vst3View.h"

namespace vst3 {

// ---- Text -------------------------------------------------------------------------------------

void copyUtf16(const std::string& text, char16* out, int capacity) {
  // The capacity counts the terminating zero, so a capacity of 128 holds at most 127 units of
  // text. With no capacity there is no room even for the zero, and out is left untouched.
  if (capacity <= 0) return;
  int n = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.c_str());
  while (*s != 0) {
    // The lead byte's high bits give the number of continuation bytes, and the mask leaves its
    // payload. For C3 A9 code starts as 3 with one byte to follow, then becomes (3 << 6) | 0x29 =
    // 0xE9, the letter é.
    uint32 code = *s;
    int extra = 0;
    if (code >= 0xF0) {
      code &= 0x07;
      extra = 3;
    } else if (code >= 0xE0) {
      code &= 0x0F;
      extra = 2;
    } else if (code >= 0xC0) {
      code &= 0x1F;
      extra = 1;
    } else if (code >= 0x80) {
      code = 0xFFFD;  // a stray continuation byte
    }
    ++s;
    for (int i = 0; i < extra; ++i) {
      // A sequence cut short becomes one replacement character. The byte that broke it is not
      // consumed, so it is decoded as the start of the next character; if it is the terminating
      // zero, the outer loop ends there instead of reading past the text.
      if ((*s & 0xC0) != 0x80) {
        code = 0xFFFD;
        break;
      }
      code = (code << 6) | (*s++ & 0x3F);
    }
    const int units = code >= 0x10000 ? 2 : 1;
    // Stops before a character that does not fit whole, so a surrogate pair is never split and one
    // unit stays free for the zero.
    if (n + units > capacity - 1) break;
    if (units == 2) {
      // Beyond 16 bits a character takes a surrogate pair, ten bits in each half: U+1F600 leaves
      // 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      code -= 0x10000;
      out[n++] = static_cast<char16>(0xD800 + (code >> 10));
      out[n++] = static_cast<char16>(0xDC00 + (code & 0x3FF));
    } else {
      out[n++] = static_cast<char16>(code);
    }
  }
  out[n] = 0;
}

// Reads up to the first zero or capacity units, whichever comes first, so a host's array that is
// filled to the end without a zero is not overrun. Null gives an empty string.
std::string toUtf8(const char16* text, int capacity) {
  std::string out;
  if (text == nullptr) return out;
  for (int i = 0; i < capacity && text[i] != 0; ++i) {
    uint32 code = text[i];
    // A high surrogate counts as half a pair only when a low one follows within capacity: 0xD83D
    // 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the extra step skips the second
    // half.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < capacity && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    // The size of the code picks one to four bytes, six bits in each continuation byte. U+20AC
    // takes the three-byte branch and comes out as E2 82 AC.
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

namespace {

// The whole stream from its current position; false beyond the limit. A read error ends it like
// the stream's end does (the caller refuses what is incomplete).
bool readStream(IBStream* stream, std::vector<uint8>& bytes, int32 limit) {
  bytes.clear();
  if (stream == nullptr) return false;
  constexpr int32 kPiece = 1 << 16;
  for (;;) {
    // The limit is tested before each piece, so the buffer may pass it by up to one piece before
    // the stream is refused. A stream of exactly limit bytes is accepted: the next read brings
    // nothing and ends the loop.
    const size_t at = bytes.size();
    if (static_cast<int64>(at) > limit) return false;
    bytes.resize(at + kPiece);
    int32 got = 0;
    const tresult result = stream->read(bytes.data() + at, kPiece, &got);
    // A failed read or an impossible count is taken as nothing read, so the resize below never
    // keeps bytes beyond the piece that was offered.
    if (result != kResultOk || got < 0 || got > kPiece) got = 0;
    bytes.resize(at + static_cast<size_t>(got));
    if (got == 0) return true;
  }
}

// Writes until all bytes are taken, since a stream may accept only part of them per call. A call
// that succeeds but takes nothing counts as a failure; otherwise the loop would never end. A size
// of 0 succeeds without a call.
bool writeStream(IBStream* stream, const uint8* data, int32 size) {
  if (stream == nullptr) return false;
  int32 done = 0;
  while (done < size) {
    int32 wrote = 0;
    if (stream->write(const_cast<uint8*>(data + done), size - done, &wrote) != kResultOk ||
        wrote <= 0)
      return false;
    done += wrote;
  }
  return true;
}

// NaN passes through unchanged because both comparisons are false, so values from the host are
// tested for NaN before they get here.
constexpr double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

// Rounds to the nearest of 128 steps, halves upwards: 0.5 gives 63.5 and so 64, the usual middle
// of a controller.
int toMidiByte(double normalized) {
  return static_cast<int>(std::lround(clamp01(normalized) * 127.0));
}

}  // namespace

// ---- The UI timer on the host's run loop --------------------------------------------------------

// Its own object (with its own count), so the run loop's reference never keeps the component
// alive; the component detaches it before it goes.
class UiTimer final : public Linux::ITimerHandler {
 public:
  // The owner is a plain pointer without a reference, valid until detach() clears it.
  explicit UiTimer(Vst3Component* owner) : owner_(owner) {}
  tresult queryInterface(const TUID iid, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    const bool ours = FUnknown::iid == iid || Linux::ITimerHandler::iid == iid;
    return answerQuery(ours ? this : nullptr, obj);
  }
  uint32 addRef() override { return references_.add(); }
  uint32 release() override { return references_.release(this); }
  void onTimer() override {
    // A run loop may hold its reference beyond unregisterTimer; a tick that arrives after detach()
    // then does nothing.
    if (owner_ != nullptr) owner_->onUiTimer();
  }
  void detach() { owner_ = nullptr; }

 private:
  // Private, so the object can live only on the heap and goes through its reference count, which
  // is a friend for that reason.
  ~UiTimer() = default;
  friend class ReferenceCount<UiTimer>;
  ReferenceCount<UiTimer> references_;
  Vst3Component* owner_;
};

// ---- Lifetime and interfaces --------------------------------------------------------------------

Vst3Component::Vst3Component(std::unique_ptr<iplug::IPlugVST3> plugin)
    : plugin_(std::move(plugin)) {
  // One flag per plug-in parameter, sized once. The vector's size is also the range check of the
  // three calls that report edits to the host.
  gestureOpen_.assign(static_cast<size_t>(plugin_->NParams()), false);
  // Only the main output is switched on here, in step with getBusInfo, which marks bus 0 alone as
  // active by default among the outputs.
  busActive_[0].store(true);
  for (auto& value : midiParamValues_) value.store(0.0);
  // Pitch bend rests in the middle.
  for (int ch = 0; ch < kMidiChannels; ++ch)
    midiParamValues_[static_cast<size_t>(ch * kCountCtrlNumber + kPitchBend)].store(0.5);
  // Reserved here so that process never allocates: takeParameterChanges and addMidi stop at these
  // same limits and count what they drop.
  blockParams_.reserve(kMaxParamPointsPerBlock);
  blockMidi_.reserve(kMaxEventsPerBlock);
  plugin_->SetAPIName("VST3");
  // Comes after the members that the callbacks use are ready, because the plug-in may report to
  // the host from this point on.
  plugin_->SetHostCallbacks(this);
}

Vst3Component::~Vst3Component() {
  // Covers a host that releases the component without terminating it, and does nothing when it
  // already did. The timer has to stop before plugin_ goes, since each tick calls into the
  // plug-in.
  terminate();
  plugin_.reset();
}

tresult Vst3Component::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  // Each interface is a base with its own address, so the pointer must be cast to the one asked
  // for. FUnknown is answered through IComponent each time, which gives the object a single
  // identity to compare.
  FUnknown* found = nullptr;
  if (FUnknown::iid == iid || IPluginBase::iid == iid || IComponent::iid == iid) {
    found = static_cast<IComponent*>(this);
  } else if (IAudioProcessor::iid == iid) {
    found = static_cast<IAudioProcessor*>(this);
  } else if (IEditController::iid == iid) {
    found = static_cast<IEditController*>(this);
  } else if (IMidiMapping::iid == iid) {
    found = static_cast<IMidiMapping*>(this);
  } else if (IProcessContextRequirements::iid == iid) {
    found = static_cast<IProcessContextRequirements*>(this);
  }
  return answerQuery(found, obj);
}

uint32 Vst3Component::addRef() { return references_.add(); }

uint32 Vst3Component::release() { return references_.release(this); }

tresult Vst3Component::initialize(FUnknown* context) {
  // A host may initialize the object once as component and once as controller. The second call
  // takes no further reference and starts no second timer; in the same way the first terminate()
  // ends both roles and a later one does nothing.
  if (initialized_) return kResultOk;  // the controller side of the same object
  initialized_ = true;
  // The context is kept because moveTimerTo and restoreTimer start the timer from it again later.
  if (context != nullptr) {
    context->addRef();
    hostContext_ = context;
  }
  startTimer(context);
  return kResultOk;
}

tresult Vst3Component::terminate() {
  if (!initialized_) return kResultOk;
  initialized_ = false;
  // The timer goes first, so that no tick of it can run while the handler and the context are
  // being released.
  stopTimer();
  if (handler_ != nullptr) {
    handler_->release();
    handler_ = nullptr;
  }
  if (hostContext_ != nullptr) {
    hostContext_->release();
    hostContext_ = nullptr;
  }
  return kResultOk;
}

// ---- UI timer ---------------------------------------------------------------------------------

void Vst3Component::startTimer(FUnknown* context) {
  // A successful query hands over a counted reference to the loop. timerOnRunLoop takes it over,
  // and dropRunLoopTimer gives it back.
  void* loop = nullptr;
  if (context != nullptr && context->queryInterface(Linux::IRunLoop::iid.bytes, &loop) == kResultOk &&
      loop != nullptr) {
    if (timerOnRunLoop(static_cast<Linux::IRunLoop*>(loop))) {
      iplug::DebugLog("vst3: UI timer on the host's run loop\n");
      return;
    }
  }
  // No run loop: our own thread ticks under the UI lock.
  iplug::DebugLog("vst3: the host offers no run loop; UI timer on a thread of ours\n");
  // Reset because the thread may be started again after an earlier stopTimer left the flag set.
  fallbackStop_ = false;
  fallbackThread_ = std::thread([this] {
    // The due time advances by whole periods from itself, not from the end of a tick, so the time
    // a tick takes does not slow the rate.
    auto due = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> wait(fallbackMutex_);
    while (!fallbackStop_) {
      due += std::chrono::milliseconds(kTimerMilliseconds);
      // True means a stop was asked for, and the loop ends without a further tick. False means the
      // period is over. The predicate keeps a spurious wake-up from causing an early tick.
      if (fallbackWake_.wait_until(wait, due, [this] { return fallbackStop_; })) break;
      // The mutex is free during the tick, so stopTimer can set its flag meanwhile instead of
      // waiting for the plug-in's work.
      wait.unlock();
      onUiTimer();
      wait.lock();
      const auto now = std::chrono::steady_clock::now();
      // A delay of up to ten periods is caught up with ticks that follow at once; after a longer
      // one the schedule restarts from now.
      if (now > due + std::chrono::milliseconds(10 * kTimerMilliseconds)) due = now;  // no bursts
    }
  });
  fallbackThreadId_ = fallbackThread_.get_id();
}

bool Vst3Component::timerOnRunLoop(Linux::IRunLoop* loop) {
  // Takes over the caller's reference to the loop whether or not registration succeeds: a refusal
  // ends in dropRunLoopTimer, which releases it. A caller must not release the loop again after
  // false.
  runLoop_ = loop;
  timer_ = new UiTimer(this);
  if (runLoop_->registerTimer(timer_, kTimerMilliseconds) == kResultOk) return true;
  dropRunLoopTimer();
  return false;
}

void Vst3Component::dropRunLoopTimer() {
  // Detached before the release, because the run loop may still hold a reference and keep the
  // timer object alive longer than this component. Both timer_ and runLoop_ must be set when this
  // is called.
  timer_->detach();
  timer_->release();
  timer_ = nullptr;
  runLoop_->release();
  runLoop_ = nullptr;
}

void Vst3Component::stopTimer() {
  if (runLoop_ != nullptr) {
    // Unregistered while the loop and the timer are both still referenced; dropRunLoopTimer clears
    // both pointers.
    runLoop_->unregisterTimer(timer_);
    dropRunLoopTimer();
  }
  if (fallbackThread_.joinable()) {
    {
      // The flag changes under the mutex so that the thread cannot test it, miss the notification
      // and then sleep for a full period.
      std::lock_guard<std::mutex> lock(fallbackMutex_);
      fallbackStop_ = true;
    }
    fallbackWake_.notify_all();
    // Waits for a tick in progress. A caller must not hold uiMutex_ while the thread runs: the
    // tick takes that mutex, and the join would never return.
    fallbackThread_.join();
    // A default id matches no running thread, so notifyHost no longer takes any caller for the
    // timer thread, even if the system gives the old id to a new one.
    fallbackThreadId_ = std::thread::id();
  }
  // Notifications still queued are discarded here, so whoever wants them delivered calls
  // flushNotifications first, as moveTimerTo does.
  std::lock_guard<std::mutex> lock(pendingMutex_);
  pending_.clear();
}

void Vst3Component::moveTimerTo(Linux::IRunLoop* loop) {
  // The caller keeps its own reference; this one is for timerOnRunLoop to take over. The early
  // return below gives it back itself.
  loop->addRef();
  if (runLoop_ != nullptr) {  // already on the host context's run loop
    loop->release();
    return;
  }
  // Delivers what the timer thread queued, before stopTimer empties the queue.
  flushNotifications();
  stopTimer();
  if (timerOnRunLoop(loop)) {
    timerOnViewLoop_ = true;
    iplug::DebugLog("vst3: UI timer on the editor frame's run loop\n");
    return;
  }
  // The frame's loop refused the timer and has already been released, so the timer starts again as
  // it did in initialize().
  startTimer(hostContext_);
}

void Vst3Component::restoreTimer() {
  // Acts only when moveTimerTo had moved the timer. The second test keeps an editor that closes
  // after terminate() from starting a timer on a component that has ended.
  if (!timerOnViewLoop_ || !initialized_) return;
  timerOnViewLoop_ = false;
  stopTimer();
  startTimer(hostContext_);
}

void Vst3Component::onUiTimer() {
  // Also on the host's run loop: a host that calls from more than one thread of its own still
  // never overlaps the tick.
  std::lock_guard<std::recursive_mutex> ui(uiMutex_);
  // Runs under the UI mutex on whichever thread drives the timer. The mutex is recursive, so code
  // called from the tick may lock it again on the same thread.
  plugin_->OnTimer();
  // Without a run loop the editor's window is served from here too.
  if (view_ != nullptr && !view_->onHostRunLoop()) view_->idle();
}

// ---- Host notifications -------------------------------------------------------------------------

void Vst3Component::notifyHost(const Notification& n) {
  if (std::this_thread::get_id() == fallbackThreadId_) {
    // Our timer thread is not the host's UI thread: the host hears of it on its next call.
    std::lock_guard<std::mutex> lock(pendingMutex_);
    // Queued in order, so that a begin, its edits and its end reach the host in the sequence in
    // which they were made.
    pending_.push_back(n);
    return;
  }
  // Without a handler the notification is dropped, not kept for a handler that is set later.
  if (handler_ == nullptr) return;
  switch (n.kind) {
    case Notification::kBegin:
      handler_->beginEdit(n.id);
      break;
    case Notification::kEdit:
      handler_->performEdit(n.id, n.value);
      break;
    case Notification::kEnd:
      handler_->endEdit(n.id);
      break;
    case Notification::kRestart:
      handler_->restartComponent(kParamValuesChanged);
      break;
  }
}

void Vst3Component::flushNotifications() {
  // The queue is swapped out under the lock and delivered after it is released. The host may call
  // back from a notification, and notifyHost can itself take this mutex, which is not recursive.
  std::vector<Notification> taken;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    if (pending_.empty()) return;
    taken.swap(pending_);
  }
  for (const Notification& n : taken) notifyHost(n);
}

void Vst3Component::BeginInformHostOfParamChange(int paramIdx) {
  if (paramIdx < 0 || paramIdx >= static_cast<int>(gestureOpen_.size())) return;
  // From here until the matching end, InformHostOfParamChange sends bare edits for this parameter.
  gestureOpen_[static_cast<size_t>(paramIdx)] = true;
  notifyHost({Notification::kBegin, static_cast<ParamID>(paramIdx), 0.0});
}

void Vst3Component::InformHostOfParamChange(int paramIdx, double normalizedValue) {
  if (paramIdx < 0 || paramIdx >= static_cast<int>(gestureOpen_.size())) return;
  const auto id = static_cast<ParamID>(paramIdx);
  // Hosts take edits only inside a gesture: a lone change gets one of its own.
  const bool lone = !gestureOpen_[static_cast<size_t>(paramIdx)];
  // With no gesture open, a change to 1.2 reaches the host as begin, edit with 1.0, end.
  if (lone) notifyHost({Notification::kBegin, id, 0.0});
  notifyHost({Notification::kEdit, id, clamp01(normalizedValue)});
  if (lone) notifyHost({Notification::kEnd, id, 0.0});
}

void Vst3Component::EndInformHostOfParamChange(int paramIdx) {
  if (paramIdx < 0 || paramIdx >= static_cast<int>(gestureOpen_.size())) return;
  gestureOpen_[static_cast<size_t>(paramIdx)] = false;
  notifyHost({Notification::kEnd, static_cast<ParamID>(paramIdx), 0.0});
}

void Vst3Component::InformHostOfParamValuesChanged() {
  notifyHost({Notification::kRestart, 0, 0.0});
}

// ---- Buses ------------------------------------------------------------------------------------

tresult Vst3Component::getControllerClassId(TUID /*classId*/) {
  return kResultFalse;  // the controller is this object
}

tresult Vst3Component::setIoMode(IoMode /*mode*/) { return kResultOk; }

// An instrument's layout: audio outputs and one event input, with no audio input. The other bus
// methods check their index against these counts.
int32 Vst3Component::getBusCount(MediaType type, BusDirection dir) {
  if (type == kAudio && dir == kOutput) return kMaxOutputBuses;
  if (type == kEvent && dir == kInput) return 1;
  return 0;
}

tresult Vst3Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
  if (index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
  // Zeroed first, so that what is not set below, including the rest of the name, reaches the host
  // as zero.
  std::memset(&bus, 0, sizeof bus);
  bus.mediaType = type;
  bus.direction = dir;
  if (type == kAudio) {
    std::string name;
    plugin_->GetBusName(iplug::kOutput, index, kMaxOutputBuses, name);
    copyUtf16(name, bus.name, 128);
    bus.channelCount = kChannelsPerBus;
    bus.busType = index == 0 ? kMain : kAux;
    bus.flags = index == 0 ? uint32{BusInfo::kDefaultActive} : uint32{0};
  } else {
    copyUtf16("MIDI In", bus.name, 128);
    bus.channelCount = kMidiChannels;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
  }
  return kResultOk;
}

tresult Vst3Component::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/) {
  return kNotImplemented;
}

tresult Vst3Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
  // Only outputs have audio buses, so an index that passes this test for audio also fits
  // busActive_.
  if (index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
  // The state of the event bus is accepted but not kept: takeEvents reads the events whatever it
  // is.
  if (type == kAudio) busActive_[static_cast<size_t>(index)].store(state != 0);
  return kResultOk;
}

tresult Vst3Component::setActive(TBool state) {
  UiScope ui(*this);
  // The release store pairs with the acquire load in process, so an audio thread that sees the
  // component active also sees the set-up done before it.
  active_.store(state != 0, std::memory_order_release);
  return kResultOk;
}

tresult Vst3Component::setBusArrangements(SpeakerArrangement* /*inputs*/, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts) {
  // Only answers whether the proposal fits and stores nothing. Fewer buses than the maximum are
  // fine, but each has to be stereo.
  if (numIns != 0 || numOuts < 1 || numOuts > kMaxOutputBuses || outputs == nullptr)
    return kResultFalse;
  for (int32 i = 0; i < numOuts; ++i)
    if (outputs[i] != SpeakerArr::kStereo) return kResultFalse;
  return kResultTrue;
}

tresult Vst3Component::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  if (dir != kOutput || index < 0 || index >= kMaxOutputBuses) return kInvalidArgument;
  arr = SpeakerArr::kStereo;
  return kResultOk;
}

tresult Vst3Component::canProcessSampleSize(int32 symbolicSampleSize) {
  return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 Vst3Component::getLatencySamples() {
  // A negative latency is raised to 0 first; cast directly, -1 would become 4294967295 samples.
  return static_cast<uint32>(std::max(0, plugin_->GetLatency()));
}

uint32 Vst3Component::getTailSamples() {
  if (plugin_->GetTailIsInfinite()) return kInfiniteTail;
  return static_cast<uint32>(std::max(0, plugin_->GetTailSize()));
}

uint32 Vst3Component::getProcessContextRequirements() {
  // These are the fields fillTimeInfo reads under a validity flag, plus the playing state. A field
  // newly read there needs its requirement here too.
  return IProcessContextRequirements::kNeedProjectTimeMusic | IProcessContextRequirements::kNeedTempo |
         IProcessContextRequirements::kNeedTimeSignature |
         IProcessContextRequirements::kNeedTransportState;
}

// ---- Set-up and processing ----------------------------------------------------------------------

tresult Vst3Component::setupProcessing(ProcessSetup& setup) {
  if (setup.symbolicSampleSize != kSample32 || setup.maxSamplesPerBlock < 1) return kResultFalse;
  UiScope ui(*this);
  // Processing may be running: the host must deactivate first.
  if (active_.load(std::memory_order_acquire)) return kResultFalse;
  // The plug-in sets up for its full bus configuration; inactive buses get null channels.
  if (!plugin_->SetupProcessing(setup.sampleRate, setup.maxSamplesPerBlock, kMaxOutputBuses))
    return kResultFalse;
  // Stored before setUp_, which process tests first with an acquire load, so the relaxed read of
  // maxBlock_ there sees this value. Both are set only once the plug-in has accepted the set-up.
  maxBlock_.store(setup.maxSamplesPerBlock);
  setUp_.store(true);
  return kResultOk;
}

tresult Vst3Component::setProcessing(TBool /*state*/) { return kResultOk; }

int32 Vst3Component::usableBuses(const ProcessData& data) const {
  // The host's count is capped at kMaxOutputBuses, the size the per-bus arrays are indexed by. No
  // output array at all gives 0.
  if (data.outputs == nullptr || data.numOutputs <= 0) return 0;
  return std::min(data.numOutputs, static_cast<int32>(kMaxOutputBuses));
}

// With handedOverToo every active bus is cleared; without it, only those the plug-in will not
// write. Which those are is read from channelPointers_, so process empties that array at its start
// and fills it before asking for the second kind.
void Vst3Component::silence(ProcessData& data, bool handedOverToo) {
  if (data.numSamples <= 0) return;
  const int32 buses = usableBuses(data);
  for (int32 b = 0; b < buses; ++b) {
    // A host that counts more buses than it hands over (one bus of 18 channels announced as 18
    // buses) leaves garbage past its array: the buses it never activated are not read at all.
    if (!busActive_[static_cast<size_t>(b)].load(std::memory_order_relaxed)) continue;
    AudioBusBuffers& bus = data.outputs[b];
    if (bus.channelBuffers32 == nullptr || bus.numChannels <= 0) continue;
    const bool handedOver = channelPointers_[static_cast<size_t>(b * kChannelsPerBus)] != nullptr ||
                            channelPointers_[static_cast<size_t>(b * kChannelsPerBus + 1)] != nullptr;
    // A host may pass a bus with one channel or with more than two; no more than the pair is
    // cleared and flagged.
    const int32 channels = std::min(bus.numChannels, static_cast<int32>(kChannelsPerBus));
    for (int32 c = 0; c < channels; ++c) {
      // The plug-in writes every frame of the pair it was handed.
      if (handedOver && !handedOverToo) continue;
      if (bus.channelBuffers32[c] != nullptr)
        std::memset(bus.channelBuffers32[c], 0, sizeof(float) * static_cast<size_t>(data.numSamples));
    }
    // One bit per channel: two channels give (1 << 2) - 1 = 3. It is set even on a bus the plug-in
    // is about to write; process clears it again after the plug-in succeeds.
    bus.silenceFlags = (uint64{1} << channels) - 1;
  }
}

void Vst3Component::addMidi(int offset, uint8 status, uint8 data1, uint8 data2) {
  if (blockMidi_.size() >= static_cast<size_t>(kMaxEventsPerBlock)) {  // capacity: no growth
    plugin_->CountDroppedHostEvents(1);
    return;
  }
  blockMidi_.push_back(iplug::IMidiMsg(offset, status, data1, data2));
}

void Vst3Component::takeParameterChanges(IParameterChanges* changes, int32 frames) {
  if (changes == nullptr) return;
  // A call without frames only delivers changes; its offsets then all become 0.
  const int32 lastFrame = std::max(0, frames - 1);
  const int32 queues = changes->getParameterCount();
  for (int32 q = 0; q < queues; ++q) {
    IParamValueQueue* queue = changes->getParameterData(q);
    if (queue == nullptr) continue;
    // Resolved once per queue, since all points of a queue belong to one parameter.
    const ParamRef ref = resolve(queue->getParameterId());
    if (ref.kind == ParamRef::kNone) continue;
    const int32 points = queue->getPointCount();
    for (int32 p = 0; p < points; ++p) {
      int32 offset = 0;
      ParamValue value = 0.0;
      if (queue->getPoint(p, offset, value) != kResultOk || std::isnan(value)) continue;
      // Host values are brought into range before use: in a block of 64 frames a point at offset
      // 70 lands on frame 63.
      value = clamp01(value);
      offset = std::clamp(offset, 0, lastFrame);
      switch (ref.kind) {
        case ParamRef::kPlugin:
          if (blockParams_.size() < static_cast<size_t>(kMaxParamPointsPerBlock)) {
            // Only collected here; the plug-in gets the points with the block, after sorting.
            blockParams_.push_back({ref.index, value, offset});
          } else {
            plugin_->CountDroppedHostEvents(1);
          }
          break;
        case ParamRef::kBypass:
          plugin_->SetBypassed(value >= 0.5);  // a switch acts for the whole block
          break;
        case ParamRef::kMidi: {
          // Remembered so that getParamNormalized can report the controller's latest value. It is
          // independent of the other data, so relaxed order is enough.
          midiParamValues_[static_cast<size_t>(ref.index)].store(value, std::memory_order_relaxed);
          // The index is channel * kCountCtrlNumber + controller, as resolve() builds it; division
          // and remainder take it apart again.
          const auto channel = static_cast<uint8>(ref.index / kCountCtrlNumber);
          const int controller = ref.index % kCountCtrlNumber;
          if (controller == kPitchBend) {
            // Pitch bend has 14 bits, sent low seven first. The centre 0.5 gives 8191.5, rounded
            // to 8192, so the data bytes are 0 and 64, which is MIDI's centre position.
            const int bend = static_cast<int>(std::lround(value * 16383.0));
            addMidi(offset, static_cast<uint8>(0xE0 | channel), static_cast<uint8>(bend & 0x7F),
                    static_cast<uint8>(bend >> 7));
          } else if (controller == kAfterTouch) {
            addMidi(offset, static_cast<uint8>(0xD0 | channel), static_cast<uint8>(toMidiByte(value)),
                    0);
          } else {
            addMidi(offset, static_cast<uint8>(0xB0 | channel), static_cast<uint8>(controller),
                    static_cast<uint8>(toMidiByte(value)));
          }
          break;
        }
        case ParamRef::kNone:
          break;
      }
    }
  }
}

void Vst3Component::takeEvents(IEventList* events, int32 frames) {
  if (events == nullptr) return;
  const int32 lastFrame = std::max(0, frames - 1);
  const int32 count = events->getEventCount();
  for (int32 i = 0; i < count; ++i) {
    Event e;
    // Cleared for each event, so that nothing of the previous one remains where the host leaves a
    // field unset.
    std::memset(&e, 0, sizeof e);
    if (events->getEvent(i, e) != kResultOk || e.busIndex != 0) continue;
    const int offset = std::clamp(e.sampleOffset, 0, lastFrame);
    switch (e.type) {
      case Event::kNoteOnEvent: {
        const auto& on = e.noteOn;
        // A channel or pitch out of range would spill into other bits of the MIDI bytes, so such
        // an event is skipped instead of clamped to a different note.
        if (on.channel < 0 || on.channel >= kMidiChannels || on.pitch < 0 || on.pitch > 127) break;
        if (std::isnan(on.velocity)) break;
        // A quiet note-on stays a note-on: velocity 0 would end the note.
        int velocity = toMidiByte(on.velocity);
        // For example 0.003 * 127 is 0.381 and rounds to 0, so it is raised to 1. A velocity of
        // exactly 0 stays 0.
        if (velocity == 0 && on.velocity > 0.0f) velocity = 1;
        addMidi(offset, static_cast<uint8>(0x90 | on.channel), static_cast<uint8>(on.pitch),
                static_cast<uint8>(velocity));
        break;
      }
      case Event::kNoteOffEvent: {
        const auto& off = e.noteOff;
        if (off.channel < 0 || off.channel >= kMidiChannels || off.pitch < 0 || off.pitch > 127) break;
        // A bad release velocity becomes 0 and the note-off still goes out; skipping it would
        // leave the note sounding.
        const int velocity = std::isnan(off.velocity) ? 0 : toMidiByte(off.velocity);
        addMidi(offset, static_cast<uint8>(0x80 | off.channel), static_cast<uint8>(off.pitch),
                static_cast<uint8>(velocity));
        break;
      }
      case Event::kPolyPressureEvent: {
        const auto& pp = e.polyPressure;
        if (pp.channel < 0 || pp.channel >= kMidiChannels || pp.pitch < 0 || pp.pitch > 127) break;
        if (std::isnan(pp.pressure)) break;
        addMidi(offset, static_cast<uint8>(0xA0 | pp.channel), static_cast<uint8>(pp.pitch),
                static_cast<uint8>(toMidiByte(pp.pressure)));
        break;
      }
      default:
        break;  // note expression, chords, scales, sysex: not used by the instrument
    }
  }
}

void Vst3Component::fillTimeInfo(const ProcessContext* context) {
  // Starts from the defaults, so a field the host does not mark as valid, or gives a useless value
  // for, keeps its default and nothing lingers from the last block.
  iplug::ITimeInfo info;
  if (context != nullptr) {
    if ((context->state & ProcessContext::kTempoValid) != 0 && context->tempo > 0.0 &&
        std::isfinite(context->tempo))
      info.mTempo = context->tempo;
    if ((context->state & ProcessContext::kProjectTimeMusicValid) != 0 &&
        std::isfinite(context->projectTimeMusic))
      info.mPPQPos = context->projectTimeMusic;
    // Taken without a test, as VST3 has no validity flag for the sample position.
    info.mSamplePos = static_cast<double>(context->projectTimeSamples);
    if ((context->state & ProcessContext::kTimeSigValid) != 0 && context->timeSigNumerator > 0 &&
        context->timeSigDenominator > 0) {
      info.mNumerator = context->timeSigNumerator;
      info.mDenominator = context->timeSigDenominator;
    }
    info.mTransportIsRunning = (context->state & ProcessContext::kPlaying) != 0;
  }
  timeInfo_ = info;
}

// Stable insertion sort by offset: events arrive nearly sorted, and it allocates nothing.
template <typename T, typename Offset>
static void sortByOffset(std::vector<T>& items, Offset offsetOf) {
  for (size_t i = 1; i < items.size(); ++i) {
    const T item = items[i];
    size_t j = i;
    // Only a strictly later offset moves back, so items at the same offset keep their order:
    // offsets 5, 0 (a), 0 (b) become a, b, 5.
    while (j > 0 && offsetOf(items[j - 1]) > offsetOf(item)) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = item;
  }
}

tresult Vst3Component::process(ProcessData& data) {  // audio thread
  // Zero samples are allowed, because hosts use such a call to deliver parameter changes without
  // audio.
  if (data.symbolicSampleSize != kSample32 || data.numSamples < 0) return kInvalidArgument;
  // Must come before any call of silence(), which reads these pointers; those of the last block
  // would make it skip buses and refer to buffers the host may have taken back.
  channelPointers_.fill(nullptr);
  if (!setUp_.load(std::memory_order_acquire)) {
    silence(data, true);
    return kNotInitialized;
  }
  // Inactive (or not yet active): silence, and nothing reaches the plug-in.
  if (!active_.load(std::memory_order_acquire)) {
    silence(data, true);
    return kResultOk;
  }
  // The plug-in was set up for at most maxBlock_ frames, so a longer block is refused whole
  // instead of being handed on.
  if (data.numSamples > maxBlock_.load(std::memory_order_relaxed)) {
    silence(data, true);
    return kInvalidArgument;
  }

  // clear() keeps the reserved capacity, so filling the lists again allocates nothing.
  blockParams_.clear();
  blockMidi_.clear();
  // Controllers are collected before notes, and the sort is stable, so at an equal offset a
  // controller or pitch bend reaches the plug-in ahead of the note it may apply to.
  takeParameterChanges(data.inputParameterChanges, data.numSamples);
  takeEvents(data.inputEvents, data.numSamples);
  sortByOffset(blockParams_, [](const iplug::IParamChange& c) { return c.sampleOffset; });
  sortByOffset(blockMidi_, [](const iplug::IMidiMsg& m) { return m.mOffset; });
  fillTimeInfo(data.processContext);

  // Channels of active buses with buffers; a bus the host left out or switched off is null.
  int channels = 0;
  const int32 buses = usableBuses(data);
  for (int32 b = 0; b < buses; ++b) {
    // Tested before data.outputs[b] is touched, for the reason given in silence().
    if (!busActive_[static_cast<size_t>(b)].load(std::memory_order_relaxed)) continue;
    AudioBusBuffers& bus = data.outputs[b];
    // The plug-in is handed whole pairs only; a bus with a single channel stays null here and is
    // cleared below.
    const bool usable = bus.channelBuffers32 != nullptr && bus.numChannels >= kChannelsPerBus;
    if (!usable) continue;
    for (int c = 0; c < kChannelsPerBus; ++c)
      channelPointers_[static_cast<size_t>(b * kChannelsPerBus + c)] = bus.channelBuffers32[c];
    // Counts up to the last usable bus, gaps included. With buses 0 and 2 usable it is 6, and
    // entries 2 and 3 stay null, so each bus keeps its fixed place in the array.
    channels = (b + 1) * kChannelsPerBus;
  }
  silence(data, false);  // an active bus the plug-in is not handed (no pair) is silent

  iplug::ProcessData block;
  block.timeInfo = timeInfo_;
  block.paramChanges = blockParams_.data();
  block.nParamChanges = static_cast<int>(blockParams_.size());
  block.midiMsgs = blockMidi_.data();
  block.nMidiMsgs = static_cast<int>(blockMidi_.size());
  // With no usable channel the block is still handed over, without outputs, so that parameter
  // changes and MIDI take effect.
  block.outputs = channels > 0 ? channelPointers_.data() : nullptr;
  block.nOutputChannels = channels;
  block.nFrames = data.numSamples;
  if (!plugin_->ProcessHostBlock(block)) {
    // The plug-in may have written part of the block before failing, so its own channels are
    // cleared as well.
    silence(data, true);
    return kResultFalse;
  }
  // Undoes the flags silence() set on the buses the plug-in has now written. Pointers are non-null
  // only for active buses, so no other entry of the host's array is touched.
  for (int32 b = 0; b < buses; ++b) {
    if (channelPointers_[static_cast<size_t>(b * kChannelsPerBus)] != nullptr ||
        channelPointers_[static_cast<size_t>(b * kChannelsPerBus + 1)] != nullptr)
      data.outputs[b].silenceFlags = 0;
  }
  return kResultOk;
}

// ---- Parameters -------------------------------------------------------------------------------

Vst3Component::ParamRef Vst3Component::resolve(ParamID id) const {
  // A plug-in parameter's id is its index, so these ids come first. The bypass switch and the MIDI
  // controllers have ids of their own outside that range.
  if (id < static_cast<ParamID>(plugin_->NParams())) return {ParamRef::kPlugin, static_cast<int>(id)};
  if (id == kBypassParamId) return {ParamRef::kBypass, 0};
  if (id >= kMidiParamBase) {
    // Each channel spans 256 ids: an offset of 519 is channel 2, controller 7. Ids in the unused
    // rest of a channel's span, or past the last channel, resolve to nothing.
    const ParamID rest = id - kMidiParamBase;
    const auto channel = static_cast<int>(rest / 256);
    const auto controller = static_cast<int>(rest % 256);
    if (channel < kMidiChannels && controller < kCountCtrlNumber)
      return {ParamRef::kMidi, channel * kCountCtrlNumber + controller};
  }
  return {};
}

ParamID Vst3Component::idAtIndex(int32 index) const {
  const int32 plugins = plugin_->NParams();
  // The order hosts enumerate: the plug-in's parameters, then bypass, then the controllers channel
  // by channel. With 10 plug-in parameters index 10 is bypass and 11 is controller 0 of the first
  // channel. The index must already be checked, as getParameterInfo does.
  if (index < plugins) return static_cast<ParamID>(index);
  if (index == plugins) return kBypassParamId;
  const int32 midi = index - plugins - 1;
  // Turns the dense position into the id with its 256-wide channel spans; resolve() is the
  // inverse.
  return kMidiParamBase + static_cast<ParamID>((midi / kCountCtrlNumber) * 256 + midi % kCountCtrlNumber);
}

int32 Vst3Component::getParameterCount() { return plugin_->NParams() + 1 + kMidiParamCount; }

tresult Vst3Component::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
  if (paramIndex < 0 || paramIndex >= getParameterCount()) return kInvalidArgument;
  std::memset(&info, 0, sizeof info);
  info.id = idAtIndex(paramIndex);
  info.unitId = kRootUnitId;
  const ParamRef ref = resolve(info.id);
  switch (ref.kind) {
    case ParamRef::kPlugin: {
      const iplug::IParam* p = plugin_->GetParam(ref.index);
      copyUtf16(p->GetName(), info.title, 128);
      copyUtf16(p->GetShortName(), info.shortTitle, 128);
      copyUtf16(p->GetLabel(), info.units, 128);
      // Counts steps, not values: a range of 0 to 4 has five values and four steps. 0 tells the
      // host the parameter is continuous.
      info.stepCount = p->IsStepped() ? static_cast<int32>(std::lround(p->GetMax() - p->GetMin())) : 0;
      info.defaultNormalizedValue = p->ToNormalized(p->GetDefault());
      info.flags = ParameterInfo::kCanAutomate;
      if (p->IsStepped() && p->NDisplayTexts() > 0) info.flags |= ParameterInfo::kIsList;
      break;
    }
    case ParamRef::kBypass:
      copyUtf16("Bypass", info.title, 128);
      copyUtf16("Bypass", info.shortTitle, 128);
      info.stepCount = 1;
      info.defaultNormalizedValue = 0.0;
      info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
      break;
    case ParamRef::kMidi: {
      // Titles count channels from 1, as musicians do; the ids and the MIDI messages count from 0.
      const int channel = ref.index / kCountCtrlNumber + 1;
      const int controller = ref.index % kCountCtrlNumber;
      char title[64];
      if (controller == kPitchBend) {
        std::snprintf(title, sizeof title, "MIDI Pitch Bend ch %d", channel);
      } else if (controller == kAfterTouch) {
        std::snprintf(title, sizeof title, "MIDI Channel Pressure ch %d", channel);
      } else {
        std::snprintf(title, sizeof title, "MIDI CC %d ch %d", controller, channel);
      }
      copyUtf16(title, info.title, 128);
      // Eight characters at most, as hosts shorten titles: channel first ("16 CC127").
      char shortTitle[32];
      if (controller == kPitchBend) {
        std::snprintf(shortTitle, sizeof shortTitle, "%d Bend", channel);
      } else if (controller == kAfterTouch) {
        std::snprintf(shortTitle, sizeof shortTitle, "%d Press", channel);
      } else {
        std::snprintf(shortTitle, sizeof shortTitle, "%d CC%d", channel, controller);
      }
      copyUtf16(shortTitle, info.shortTitle, 128);
      // The same resolutions takeParameterChanges sends: 14 bits for pitch bend, 7 for the rest.
      info.stepCount = controller == kPitchBend ? 16383 : 127;
      // Matches the resting values the constructor stores.
      info.defaultNormalizedValue = controller == kPitchBend ? 0.5 : 0.0;
      info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsHidden;
      break;
    }
    case ParamRef::kNone:
      return kInvalidArgument;
  }
  return kResultOk;
}

tresult Vst3Component::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                             String128 string) {
  if (string == nullptr || std::isnan(valueNormalized)) return kInvalidArgument;
  const ParamRef ref = resolve(id);
  const double x = clamp01(valueNormalized);
  std::string text;
  switch (ref.kind) {
    case ParamRef::kPlugin: {
      const iplug::IParam* p = plugin_->GetParam(ref.index);
      text = p->GetDisplay(p->FromNormalized(x));
      break;
    }
    case ParamRef::kBypass:
      text = x >= 0.5 ? "On" : "Off";
      break;
    case ParamRef::kMidi: {
      const int controller = ref.index % kCountCtrlNumber;
      const int steps = controller == kPitchBend ? 16383 : 127;
      // Scaled and rounded like the MIDI message itself, so the text shows the number that is
      // sent: 0.5 reads as 64 for a controller and 8192 for pitch bend.
      text = std::to_string(std::lround(x * steps));
      break;
    }
    case ParamRef::kNone:
      return kInvalidArgument;
  }
  copyUtf16(text, string, 128);
  return kResultOk;
}

tresult Vst3Component::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
  if (string == nullptr) return kInvalidArgument;
  const ParamRef ref = resolve(id);
  // 128 is the length of a VST3 string, so the host's array is not read beyond that.
  std::string text = toUtf8(string, 128);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  if (ref.kind == ParamRef::kNone || text.empty()) return kInvalidArgument;
  if (ref.kind == ParamRef::kBypass) {
    // Accepts the texts getParamStringByValue gives, plus 1 and 0. The match is exact, capitals
    // included; on other text the caller's value stays as it was.
    if (text == "On" || text == "1") {
      valueNormalized = 1.0;
    } else if (text == "Off" || text == "0") {
      valueNormalized = 0.0;
    } else {
      return kResultFalse;
    }
    return kResultOk;
  }
  if (ref.kind == ParamRef::kPlugin) {
    // The parameter reads its own texts back (names, units, the side of a pan).
    const iplug::IParam* p = plugin_->GetParam(ref.index);
    double value = 0.0;
    if (!p->ValueFromText(text, value)) return kResultFalse;
    valueNormalized = p->ToNormalized(value);
    return kResultOk;
  }
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // Text that does not start with a number is refused, as are infinity and NaN. What follows the
  // number is ignored.
  if (end == text.c_str() || !std::isfinite(number)) return kResultFalse;
  const int controller = ref.index % kCountCtrlNumber;
  const double steps = controller == kPitchBend ? 16383.0 : 127.0;
  // A number above the range ends at the top: 200 for a controller gives 1.0.
  valueNormalized = clamp01(number / steps);
  return kResultOk;
}

ParamValue Vst3Component::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
  const ParamRef ref = resolve(id);
  const double x = std::isnan(valueNormalized) ? 0.0 : clamp01(valueNormalized);
  if (ref.kind == ParamRef::kPlugin) return plugin_->GetParam(ref.index)->FromNormalized(x);
  // Bypass and the controllers have no plain unit, so plain and normalized are the same for them;
  // an unknown id gets its clamped input back.
  return x;
}

ParamValue Vst3Component::plainParamToNormalized(ParamID id, ParamValue plainValue) {
  const ParamRef ref = resolve(id);
  if (std::isnan(plainValue)) return 0.0;
  if (ref.kind == ParamRef::kPlugin) {
    const iplug::IParam* p = plugin_->GetParam(ref.index);
    // Constrained first, so that ToNormalized works on a value the parameter can take.
    return p->ToNormalized(p->Constrain(plainValue));
  }
  return clamp01(plainValue);
}

ParamValue Vst3Component::getParamNormalized(ParamID id) {
  const ParamRef ref = resolve(id);
  switch (ref.kind) {
    case ParamRef::kPlugin:
      return plugin_->GetParam(ref.index)->GetNormalized();
    case ParamRef::kBypass:
      return plugin_->GetBypassed() ? 1.0 : 0.0;
    case ParamRef::kMidi:
      // An atomic, because process stores it on the audio thread while the host may ask from
      // another.
      return midiParamValues_[static_cast<size_t>(ref.index)].load(std::memory_order_relaxed);
    case ParamRef::kNone:
      break;
  }
  return 0.0;
}

tresult Vst3Component::setParamNormalized(ParamID id, ParamValue value) {
  const ParamRef ref = resolve(id);
  if (ref.kind == ParamRef::kNone || std::isnan(value)) return kInvalidArgument;
  const double x = clamp01(value);
  UiScope ui(*this);
  switch (ref.kind) {
    case ParamRef::kPlugin:
      // The host's own editor or its automation display: the value, OnParamChange, the UI.
      return plugin_->SetParameterValueFromHost(ref.index, x) ? kResultOk : kResultFalse;
    case ParamRef::kBypass:
      plugin_->SetBypassed(x >= 0.5);
      return kResultOk;
    case ParamRef::kMidi:
      // Only remembers the value. MIDI messages are made solely from the changes that arrive
      // through process.
      midiParamValues_[static_cast<size_t>(ref.index)].store(x, std::memory_order_relaxed);
      return kResultOk;
    case ParamRef::kNone:
      break;
  }
  return kInvalidArgument;
}

tresult Vst3Component::setComponentHandler(IComponentHandler* handler) {
  UiScope ui(*this);
  // Setting the same handler again changes no count. Otherwise the new one is referenced before
  // the old is released, and null simply drops the old, after which notifyHost sends nothing.
  if (handler == handler_) return kResultOk;
  if (handler != nullptr) handler->addRef();
  if (handler_ != nullptr) handler_->release();
  handler_ = handler;
  return kResultOk;
}

IPlugView* Vst3Component::createView(FIDString name) {
  UiScope ui(*this);
  if (name == nullptr || std::strcmp(name, "editor") != 0 || !plugin_->GetConfig().plugHasUI) return nullptr;
  // The new view's reference goes to the host, which releases it when it is done.
  return new Vst3View(*this);
}

tresult Vst3Component::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                   CtrlNumber midiControllerNumber, ParamID& id) {
  if (busIndex != 0 || channel < 0 || channel >= kMidiChannels || midiControllerNumber < 0 ||
      midiControllerNumber >= kCountCtrlNumber)
    return kResultFalse;
  // The id resolve() takes apart: channel 2 with controller 7 is kMidiParamBase + 519.
  id = kMidiParamBase + static_cast<ParamID>(channel * 256 + midiControllerNumber);
  return kResultTrue;
}

// ---- State ------------------------------------------------------------------------------------

tresult Vst3Component::applyState(IBStream* state, bool unlessAlreadyApplied) {
  std::vector<uint8> bytes;
  // An empty stream is refused here, which also covers one whose first read failed, as readStream
  // reports that as a plain end.
  if (!readStream(state, bytes, kMaxStateBytes) || bytes.empty()) return kResultFalse;
  // Only identical bytes are skipped; a state that differs from the last one applied is always
  // read.
  if (unlessAlreadyApplied && bytes == lastAppliedState_) return kResultOk;
  iplug::IByteChunk stream;
  stream.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  // A refused stream changes nothing, the bypass switch included.
  if (!plugin_->SetHostState(stream)) return kResultFalse;
  // Kept only after the plug-in accepted the state, so refused bytes are not mistaken for applied
  // ones later.
  lastAppliedState_ = std::move(bytes);
  return kResultOk;
}

tresult Vst3Component::setComponentStream(IBStream* state) {
  UiScope ui(*this);
  // Always applied, even when the bytes equal the last ones: parameters may have moved since, and
  // the host wants them back.
  return applyState(state, false);
}

tresult Vst3Component::getComponentStream(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  UiScope ui(*this);
  iplug::IByteChunk stream;
  // Collected in memory before the first write, so the stream receives nothing when the plug-in
  // cannot give its state.
  if (!plugin_->GetHostState(stream)) return kResultFalse;
  return writeStream(state, stream.GetData(), stream.Size()) ? kResultOk : kResultFalse;
}

tresult Vst3Component::setComponentState(IBStream* state) {
  UiScope ui(*this);
  // The host hands the controller the component's state after setState on the component; the
  // two are one object, so the same bytes are not read twice.
  return applyState(state, true);
}

// The component's stream already carries the whole state, so the controller has none of its own:
// nothing is read here, and nothing is written below.
tresult Vst3Component::setControllerStream(IBStream* /*state*/) { return kResultOk; }

tresult Vst3Component::getControllerStream(IBStream* /*state*/) { return kResultOk; }

}  // namespace vst3
