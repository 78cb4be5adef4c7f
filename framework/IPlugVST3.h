// iplug::IPlugVST3: the plug-in base. A plug-in derives from it, hands it its Config and overrides
// the entry points below; the host side (a DAW adapter or framework/host's OfflineHost) calls the
// "host side" operations, which call the entry points in the order and on the threads noted.
//
// The program names three threads, the same way in every header:
//   UI thread      the host's main thread: the editor, the framework's 20 ms idle timer, host-side
//                  edits, state and presets, construction of instances;
//   set-up thread  the host's thread that sets up processing (OnReset), while nothing renders;
//   audio thread   the host's process calls (ProcessBlock, host automation, MIDI input).
// "Any thread" means any of the three.
//
// Sections: I/O configurations, host callbacks and process data, the base class (plug-in API,
// entry points, host side), private state.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/Config.h"
#include "framework/IByteChunk.h"
#include "framework/IMidi.h"
#include "framework/IParam.h"
#include "framework/IPlugConstants.h"
#include "framework/ITimeInfo.h"
#include "framework/SpscRing.h"
#include "framework/igraphics/IGEditorDelegate.h"

namespace iplug {

namespace igraphics {
class IGraphics;
}

// One entry of Config::channelIOStr: channel counts per input bus and per output bus.
struct IOConfig {
  std::vector<int> inputBuses;
  std::vector<int> outputBuses;
  int NOutputChannels() const;
};
// Parses "0-2 0-2.2": configurations separated by spaces, "in-out", buses joined by "."; a side
// "0" has no bus. Malformed entries are skipped.
std::vector<IOConfig> parseChannelIO(const char* text);

// What the plug-in tells its host about edits from its own editor (automation recording).
class IHostCallbacks {
 public:
  virtual ~IHostCallbacks() = default;
  virtual void BeginInformHostOfParamChange(int paramIdx) = 0;
  virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) = 0;
  virtual void EndInformHostOfParamChange(int paramIdx) = 0;
  virtual void InformHostOfParamValuesChanged() = 0;  // many values changed at once (preset, dice)
};

struct IParamChange {
  int paramIdx = 0;
  double normalizedValue = 0.0;
  int sampleOffset = 0;
};

// The most one host process call hands over, and what happens beyond. An adapter takes at most
// kMaxMidiMsgsPerBlock MIDI messages and kMaxParamChangesPerBlock parameter points from one host
// call, and the plug-in's queues behind ProcessHostBlock hold two calls' worth, so nothing grows
// on the audio thread. What a call brings beyond those limits (the latest in the call's order) is
// dropped by the adapter or by ProcessHostBlock (MIDI) and counted in NDroppedHostEvents. MIDI
// that finds the plug-in's queue full is dropped too and counted by that queue
// (IMidiQueue::NDropped); only calls without frames (a host's flush, which renders nothing) can
// fill it. Parameter changes that find their queue full are not dropped: it applies what it holds
// at once, in order.
constexpr int kMaxMidiMsgsPerBlock = 4096;
constexpr int kMaxParamChangesPerBlock = 8192;
// MIDI from the editor (SendMidiMsgFromUI) waiting for the next block; a full ring refuses.
constexpr int kMaxMidiMsgsFromUI = 1024;

// One host process call.
struct ProcessData {
  ITimeInfo timeInfo;
  const IParamChange* paramChanges = nullptr;
  int nParamChanges = 0;
  const IMidiMsg* midiMsgs = nullptr;  // offsets 0..nFrames-1
  int nMidiMsgs = 0;
  sample** outputs = nullptr;  // nOutputChannels pointers, any of which may be null
  int nOutputChannels = 0;
  int nFrames = 0;
};

// The editor side (CreateGraphics, LayoutUI, OpenWindow, CloseWindow, GetUI) comes from
// IGEditorDelegate.
class IPlugVST3 : public igraphics::IGEditorDelegate {
 public:
  static constexpr double kTimerIntervalSeconds = 0.020;

  explicit IPlugVST3(const Config& config);
  virtual ~IPlugVST3();
  IPlugVST3(const IPlugVST3&) = delete;
  IPlugVST3& operator=(const IPlugVST3&) = delete;

  // ---- Plug-in API
  const Config& GetConfig() const { return config_; }
  // A new host parameter at the end of the list. At construction, before a host sees the plug-in.
  // A plug-in that keeps its own values gives it a value source (IParam::SetValueSource); every
  // value the host, a state or an editor sets then reaches the plug-in through that source, with
  // who set it, before OnParamChange is called.
  IParam* AddParam();
  IParam* GetParam(int paramIdx);
  const IParam* GetParam(int paramIdx) const;
  int NParams() const { return static_cast<int>(params_.size()); }
  // Frames of tail after the input stops; -1 is reported to the host as an infinite tail.
  void SetTailSize(int frames) { tailSize_ = frames; }
  int GetTailSize() const { return tailSize_; }
  bool GetTailIsInfinite() const { return tailSize_ < 0; }
  int GetLatency() const { return config_.latency; }
  double GetSampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
  int GetBlockSize() const { return blockSize_.load(std::memory_order_relaxed); }
  // Audio thread, inside ProcessBlock: the transport of this block and the channels the host gave.
  const ITimeInfo& GetTimeInfo() const { return timeInfo_; }
  int NOutChansConnected() const { return nOutChans_; }
  int NInChansConnected() const { return 0; }
  // The front end that created this instance (the host adapter's name).
  const char* GetAPIName() const { return apiName_.c_str(); }
  bool GetBypassed() const { return bypassed_.load(std::memory_order_relaxed); }

  // UI thread: reaches ProcessMidiMsg before the next block. False when the hand-over is full.
  bool SendMidiMsgFromUI(const IMidiMsg& msg) override;
  // UI thread: an edit from the editor. Sets the value, calls OnParamChange(kUI) and tells the
  // host inside a begin/end gesture.
  void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;
  // Gestures nest: the host hears the outermost begin and end only (a drag's press and release
  // around the edits it sends).
  void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
  // UI thread, inside a begin/end gesture: tells the host the parameter's current value.
  void InformHostOfParamChangeFromUI(int paramIdx);
  void EndInformHostOfParamChangeFromUI(int paramIdx) override;
  // UI thread: every gesture still open ends (the host hears each end once).
  void EndGesturesFromUI() override;
  // UI thread: many parameter values changed at once without the host (a preset, the dice); the
  // host reads them all again. Never from the audio thread.
  void InformHostOfParamValuesChangedFromUI();

  // ---- Entry points (defaults do nothing unless noted)
  virtual void ProcessBlock(sample** inputs, sample** outputs, int nFrames);  // audio: silence
  virtual void ProcessMidiMsg(const IMidiMsg& msg);                            // audio
  virtual void OnReset() {}                                                    // set-up
  virtual void OnParamChange(int /*paramIdx*/, EParamSource /*source*/, int /*sampleOffset*/) {}
  virtual void OnParamChangeUI(int /*paramIdx*/, EParamSource /*source*/) {}  // UI
  virtual void OnMidiMsgUI(const IMidiMsg& /*msg*/) {}                        // UI
  virtual void OnIdle() {}                                                    // UI, every 20 ms
  // UI thread. Default: every parameter value as a double, in index order.
  virtual bool SerializeState(IByteChunk& chunk) const;
  // UI thread: the position after the state, or startPos when it was refused.
  virtual int UnserializeState(const IByteChunk& chunk, int startPos);
  // UI thread: the editor's graphics context, or null when the plug-in has none (the default).
  igraphics::IGraphics* CreateGraphics() override { return nullptr; }
  void LayoutUI(igraphics::IGraphics* /*graphics*/) override {}
  virtual void GetBusName(ERoute direction, int busIdx, int nBuses, std::string& name) const;

  // ---- Host side
  void SetHostCallbacks(IHostCallbacks* callbacks) { hostCallbacks_ = callbacks; }
  void SetAPIName(const char* name) { apiName_ = name != nullptr ? name : ""; }
  const std::vector<IOConfig>& GetIOConfigs() const { return ioConfigs_; }
  // Set-up thread, processing stopped: chooses the I/O configuration with nOutputBuses output
  // buses, announces every parameter with kReset, then calls OnReset. False (and nothing changed)
  // for a rate that is not positive and finite or outside the Config's bounds, a block size below
  // 1 or no such configuration.
  // A host that sets up while another of its threads is still inside ProcessHostBlock breaks the
  // rules; the set-up then waits for that block to end and holds the engine until it is done,
  // while any block that meets it is silent (the audio thread never waits). Called from inside
  // ProcessHostBlock on the audio thread itself, it is refused.
  bool SetupProcessing(double sampleRate, int maxBlockSize, int nOutputBuses);
  int NOutputBuses() const { return nOutputBuses_; }
  // Audio thread: one process call (transport, parameter changes, MIDI, then ProcessBlock).
  // False without a set-up or with more frames than the set-up allows. A call that finds the
  // engine held by a set-up (or by another process call) writes silence, touches nothing else and
  // counts in NSilencedBlocks.
  bool ProcessHostBlock(const ProcessData& data);
  int64_t NDroppedHostEvents() const { return droppedHostEvents_.load(std::memory_order_relaxed); }
  // Audio thread: an adapter's own drops past the per-call limits.
  void CountDroppedHostEvents(int64_t n) { droppedHostEvents_.fetch_add(n, std::memory_order_relaxed); }
  int64_t NSilencedBlocks() const { return silencedBlocks_.load(std::memory_order_relaxed); }
  // UI thread, every 20 ms: OnParamChangeUI for host automation since the last tick, OnMidiMsgUI
  // for each MIDI message the audio thread received, then OnIdle.
  void OnTimer();
  // UI thread, host-side edit (the host's generic editor): value, OnParamChange, OnParamChangeUI.
  bool SetParameterValueFromHost(int paramIdx, double normalizedValue);
  // The host's state stream: the plug-in's state followed by the 4-byte bypass word.
  bool GetHostState(IByteChunk& stream) const;
  // Reads the bypass word from the stream's last 4 bytes; the plug-in sees the bytes before it.
  // False, with nothing changed, when the stream is shorter than the word, the word is neither 0
  // nor 1 or the plug-in refused its state; the bypass switch is set only when all of it is taken.
  bool SetHostState(const IByteChunk& stream);
  void SetBypassed(bool bypassed) { bypassed_.store(bypassed, std::memory_order_relaxed); }

 private:
  Config config_;
  std::vector<IOConfig> ioConfigs_;
  std::vector<std::unique_ptr<IParam>> params_;
  int tailSize_ = 0;
  std::string apiName_ = "unknown";
  IHostCallbacks* hostCallbacks_ = nullptr;

  std::atomic<double> sampleRate_{0.0};  // written at set-up, read anywhere
  std::atomic<int> blockSize_{0};
  int nOutputBuses_ = 0;
  std::atomic<bool> bypassed_{false};  // written by the host's UI thread, read by the audio thread

  // Audio thread only.
  ITimeInfo timeInfo_;
  int nOutChans_ = 0;

  // Who holds the engine: nobody, a process call or a set-up (try-acquired by the audio thread).
  enum EngineHolder : int { kEngineFree, kEngineProcessing, kEngineSettingUp };
  std::atomic<int> engineHolder_{kEngineFree};
  std::atomic<std::thread::id> processingThread_{};  // the holder while kEngineProcessing
  static_assert(std::atomic<std::thread::id>::is_always_lock_free, "the audio thread never locks");
  std::atomic<int64_t> droppedHostEvents_{0};
  std::atomic<int64_t> silencedBlocks_{0};
  void SilenceOutputs(const ProcessData& data);
  bool AcquireEngineForSetUp();

  SpscRing<IMidiMsg, kMaxMidiMsgsFromUI> midiFromUI_;  // UI -> audio
  // Audio -> UI (OnMidiMsgUI): room for one call's messages; when the UI thread is behind, the
  // newest are left out of its copy.
  SpscRing<IMidiMsg, kMaxMidiMsgsPerBlock> midiToUI_;
  // Audio -> UI: one flag per parameter that host automation changed since the last timer tick
  // (OnParamChangeUI), so no number of automation points can lose an editor refresh.
  std::unique_ptr<std::atomic<bool>[]> changedByHost_;
  size_t changedByHostSize_ = 0;

  std::vector<int> uiGestureDepth_;  // UI thread: open editor gestures per parameter
};

}  // namespace iplug
