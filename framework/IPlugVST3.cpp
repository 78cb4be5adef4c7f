// The plug-in base: parameters, I/O configurations, the process call order, the UI-thread timer,
// the hand-overs between the editor and the audio thread, and the host's state stream.
#include "framework/IPlugVST3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace iplug {
namespace {

// Bus channel counts joined by "."; "0" is no bus. False on anything but digits and dots.
bool parseBuses(const std::string& text, std::vector<int>& buses) {
  buses.clear();
  if (text.empty()) return false;
  std::stringstream parts(text);
  std::string part;
  while (std::getline(parts, part, '.')) {
    // At most three digits per part keeps atoi in range, so a count never exceeds 999. The digit
    // check also refuses signs and a second dash, as in "0-2-2".
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos)
      return false;
    buses.push_back(std::atoi(part.c_str()));
  }
  // Only a lone "0" means no bus: "0" gives an empty list, "2.2" gives {2, 2}, and "2.0" fails the
  // loop below.
  if (buses.size() == 1 && buses[0] == 0) buses.clear();
  for (int channels : buses)
    if (channels <= 0) return false;
  return true;
}

// Must equal the size of the int32_t that GetHostState appends, because SetHostState counts back
// from the end of the stream by it.
constexpr int32_t kBypassWordSize = 4;

}  // namespace

int IOConfig::NOutputChannels() const {
  int total = 0;
  for (int channels : outputBuses) total += channels;
  return total;
}

std::vector<IOConfig> parseChannelIO(const char* text) {
  std::vector<IOConfig> configs;
  std::stringstream entries(text != nullptr ? text : "");
  std::string entry;
  while (entries >> entry) {
    const size_t dash = entry.find('-');
    if (dash == std::string::npos) continue;
    IOConfig config;
    // For "0-2.2" the inputs come from "0" (no bus) and the outputs from "2.2". Both sides must
    // parse, or the entry is skipped and the next one is tried.
    if (parseBuses(entry.substr(0, dash), config.inputBuses) &&
        parseBuses(entry.substr(dash + 1), config.outputBuses))
      configs.push_back(std::move(config));
  }
  return configs;
}

IPlugVST3::IPlugVST3(const Config& config)
    : config_(config), ioConfigs_(parseChannelIO(config.channelIOStr)) {
  for (int i = 0; i < config.nParams; ++i) AddParam();
}

IPlugVST3::~IPlugVST3() = default;

IParam* IPlugVST3::AddParam() {
  // Each parameter has its own heap object, so pointers handed out earlier stay valid when the
  // vector grows.
  params_.push_back(std::make_unique<IParam>());
  // Construction time only, before any host thread runs: the flags are made anew, all clear.
  changedByHostSize_ = params_.size();
  changedByHost_ = std::make_unique<std::atomic<bool>[]>(changedByHostSize_);
  for (size_t i = 0; i < changedByHostSize_; ++i) changedByHost_[i].store(false);
  return params_.back().get();
}

IParam* IPlugVST3::GetParam(int paramIdx) {
  // A bad index gives null, and the methods below rely on that to filter indices from the host and
  // the editor.
  return paramIdx >= 0 && paramIdx < NParams() ? params_[static_cast<size_t>(paramIdx)].get()
                                                : nullptr;
}

const IParam* IPlugVST3::GetParam(int paramIdx) const {
  return paramIdx >= 0 && paramIdx < NParams() ? params_[static_cast<size_t>(paramIdx)].get()
                                                : nullptr;
}

bool IPlugVST3::SendMidiMsgFromUI(const IMidiMsg& msg) {
  IMidiMsg atStart = msg;
  // An editor message has no position inside a block, so it is placed on the first frame of the
  // block that drains the ring.
  atStart.mOffset = 0;
  return midiFromUI_.push(atStart);
}

void IPlugVST3::BeginInformHostOfParamChangeFromUI(int paramIdx) {
  if (GetParam(paramIdx) == nullptr) return;
  if (uiGestureDepth_.size() < params_.size()) uiGestureDepth_.resize(params_.size(), 0);
  // Depth before the increment: 0 to 1 tells the host, 1 to 2 stays silent. The count is kept even
  // without host callbacks.
  if (uiGestureDepth_[static_cast<size_t>(paramIdx)]++ == 0 && hostCallbacks_ != nullptr)
    hostCallbacks_->BeginInformHostOfParamChange(paramIdx);
}

void IPlugVST3::EndInformHostOfParamChangeFromUI(int paramIdx) {
  if (GetParam(paramIdx) == nullptr || static_cast<size_t>(paramIdx) >= uiGestureDepth_.size() ||
      uiGestureDepth_[static_cast<size_t>(paramIdx)] == 0)
    return;  // an end without a begin
  if (--uiGestureDepth_[static_cast<size_t>(paramIdx)] == 0 && hostCallbacks_ != nullptr)
    hostCallbacks_->EndInformHostOfParamChange(paramIdx);
}

void IPlugVST3::EndGesturesFromUI() {
  for (size_t i = 0; i < uiGestureDepth_.size(); ++i) {
    if (uiGestureDepth_[i] == 0) continue;
    // Cleared before the host is told, so a late end from the editor finds depth 0 and is ignored.
    uiGestureDepth_[i] = 0;
    if (hostCallbacks_ != nullptr) hostCallbacks_->EndInformHostOfParamChange(static_cast<int>(i));
  }
}

void IPlugVST3::InformHostOfParamChangeFromUI(int paramIdx) {
  const IParam* param = GetParam(paramIdx);
  // Sends the value read back from the parameter, not the one the caller asked for.
  if (hostCallbacks_ != nullptr && param != nullptr)
    hostCallbacks_->InformHostOfParamChange(paramIdx, param->GetNormalized());
}

void IPlugVST3::InformHostOfParamValuesChangedFromUI() {
  if (hostCallbacks_ != nullptr) hostCallbacks_->InformHostOfParamValuesChanged();
}

void IPlugVST3::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
  IParam* param = GetParam(paramIdx);
  if (param == nullptr || std::isnan(normalizedValue)) return;
  // Inside a drag the depth goes from 1 to 2 and back, so the host hears only the value. A lone
  // edit gets its own begin and end.
  BeginInformHostOfParamChangeFromUI(paramIdx);
  param->SetNormalized(normalizedValue, kUI);
  OnParamChange(paramIdx, kUI, -1);
  InformHostOfParamChangeFromUI(paramIdx);
  EndInformHostOfParamChangeFromUI(paramIdx);
}

void IPlugVST3::ProcessBlock(sample** /*inputs*/, sample** outputs, int nFrames) {
  // ProcessHostBlock sets nOutChans_ to 0 when there is no output array, so outputs is not read
  // then.
  for (int c = 0; c < nOutChans_; ++c)
    if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(sample) * static_cast<size_t>(nFrames));
}

void IPlugVST3::ProcessMidiMsg(const IMidiMsg& /*msg*/) {}

bool IPlugVST3::SerializeState(IByteChunk& chunk) const {
  // Values carry no count or index. Their order is the format, so inserting or reordering
  // parameters changes what a saved state means.
  for (const auto& param : params_) {
    const double value = param->Value();
    chunk.Put(&value);
  }
  return true;
}

int IPlugVST3::UnserializeState(const IByteChunk& chunk, int startPos) {
  // Read into a temporary first: a short chunk changes nothing.
  std::vector<double> values(params_.size());
  int pos = startPos;
  for (double& value : values) {
    pos = chunk.Get(&value, pos);
    if (pos < 0) return startPos;
  }
  for (size_t i = 0; i < values.size(); ++i) params_[i]->Set(values[i], kPresetRecall);
  return pos;
}

void IPlugVST3::GetBusName(ERoute direction, int busIdx, int /*nBuses*/, std::string& name) const {
  name = direction == kOutput ? "Output " + std::to_string(busIdx + 1) : "";
}

bool IPlugVST3::AcquireEngineForSetUp() {
  for (;;) {
    // Reset on every pass, because a failed exchange overwrites it with the current holder. The
    // weak form may also fail while the engine is free; the loop then just tries again.
    int expected = kEngineFree;
    if (engineHolder_.compare_exchange_weak(expected, kEngineSettingUp, std::memory_order_acquire))
      return true;
    // Waiting for our own process call would never end.
    if (expected == kEngineProcessing &&
        processingThread_.load(std::memory_order_relaxed) == std::this_thread::get_id())
      return false;
    std::this_thread::yield();  // a process call ends within its block
  }
}

bool IPlugVST3::SetupProcessing(double sampleRate, int maxBlockSize, int nOutputBuses) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || maxBlockSize < 1) return false;
  // A bound of 0 or less means no limit on that side.
  if (config_.minSampleRate > 0.0 && sampleRate < config_.minSampleRate) return false;
  if (config_.maxSampleRate > 0.0 && sampleRate > config_.maxSampleRate) return false;
  bool found = false;
  for (const IOConfig& config : ioConfigs_)
    found = found || static_cast<int>(config.outputBuses.size()) == nOutputBuses;
  if (!found) return false;
  // Taken after all the checks, so a refused set-up leaves the running configuration untouched.
  if (!AcquireEngineForSetUp()) return false;
  // Stored before the announcements, so OnParamChange and OnReset already see the new rate and
  // block size.
  sampleRate_.store(sampleRate, std::memory_order_relaxed);
  blockSize_.store(maxBlockSize, std::memory_order_relaxed);
  nOutputBuses_ = nOutputBuses;
  for (int i = 0; i < NParams(); ++i) OnParamChange(i, kReset, -1);
  OnReset();
  // Pairs with the acquire in ProcessHostBlock: the next block sees everything written during this
  // set-up.
  engineHolder_.store(kEngineFree, std::memory_order_release);
  return true;
}

void IPlugVST3::SilenceOutputs(const ProcessData& data) {
  if (data.outputs == nullptr || data.nFrames <= 0) return;
  for (int c = 0; c < data.nOutputChannels; ++c)
    if (data.outputs[c] != nullptr)
      std::memset(data.outputs[c], 0, sizeof(sample) * static_cast<size_t>(data.nFrames));
}

bool IPlugVST3::ProcessHostBlock(const ProcessData& data) {
  if (data.nFrames < 0) return false;
  int expected = kEngineFree;
  // The strong form is needed: there is no retry here, so a spurious failure would silence a block
  // for nothing.
  if (!engineHolder_.compare_exchange_strong(expected, kEngineProcessing,
                                             std::memory_order_acquire)) {
    // Works from data alone, since members such as nOutChans_ belong to whoever holds the engine.
    SilenceOutputs(data);
    silencedBlocks_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  // Lets AcquireEngineForSetUp recognise a set-up called from inside this very block and refuse it
  // instead of spinning forever.
  processingThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  // Frees the engine on every way out, including the early return below.
  struct Release {
    std::atomic<int>& holder;
    ~Release() { holder.store(kEngineFree, std::memory_order_release); }
  } release{engineHolder_};

  // Read with the engine held: a set-up that just ended may have changed them.
  if (GetSampleRate() <= 0.0 || data.nFrames > GetBlockSize()) return false;
  timeInfo_ = data.timeInfo;
  nOutChans_ = data.outputs != nullptr ? data.nOutputChannels : 0;
  if (nOutChans_ < 0) nOutChans_ = 0;

  // With 5000 messages the first 4096 are kept and 904 are counted as dropped; a negative count
  // becomes 0.
  const int nMidiMsgs = std::min(std::max(data.nMidiMsgs, 0), kMaxMidiMsgsPerBlock);
  if (data.nMidiMsgs > nMidiMsgs)
    droppedHostEvents_.fetch_add(data.nMidiMsgs - nMidiMsgs, std::memory_order_relaxed);

  // All changes are applied before any MIDI or audio of the block. The offset is only passed on,
  // for a plug-in that wants to place the change within the block.
  for (int i = 0; i < data.nParamChanges; ++i) {
    const IParamChange& change = data.paramChanges[i];
    IParam* param = GetParam(change.paramIdx);
    if (param == nullptr || std::isnan(change.normalizedValue)) continue;
    param->SetNormalized(change.normalizedValue, kHost, change.sampleOffset);
    OnParamChange(change.paramIdx, kHost, change.sampleOffset);
    // Raised after the value is set, with release order, so the timer tick that takes the flag
    // also sees the change.
    changedByHost_[static_cast<size_t>(change.paramIdx)].store(true, std::memory_order_release);
  }

  // Read once, so a switch flipped by the UI thread during the block cannot split its treatment.
  const bool bypassed = GetBypassed();
  IMidiMsg msg;
  // The ring is emptied even under bypass; otherwise old editor notes would sound when bypass
  // ends.
  while (midiFromUI_.pop(msg))
    if (!bypassed) ProcessMidiMsg(msg);
  for (int i = 0; i < nMidiMsgs; ++i) {
    if (bypassed) break;
    ProcessMidiMsg(data.midiMsgs[i]);
    midiToUI_.push(data.midiMsgs[i]);
  }

  if (bypassed) {
    // The qualified name skips the virtual override and runs the base version, which writes
    // silence.
    IPlugVST3::ProcessBlock(nullptr, data.outputs, data.nFrames);
  } else {
    ProcessBlock(nullptr, data.outputs, data.nFrames);
  }
  return true;
}

void IPlugVST3::OnTimer() {
  // The exchange reads and clears in one step, so a change arriving afterwards raises the flag for
  // the next tick. Many automation points between two ticks give one call.
  for (size_t i = 0; i < changedByHostSize_; ++i)
    if (changedByHost_[i].exchange(false, std::memory_order_acquire))
      OnParamChangeUI(static_cast<int>(i), kHost);
  IMidiMsg msg;
  while (midiToUI_.pop(msg)) OnMidiMsgUI(msg);
  OnIdle();
}

bool IPlugVST3::SetParameterValueFromHost(int paramIdx, double normalizedValue) {
  IParam* param = GetParam(paramIdx);
  if (param == nullptr || std::isnan(normalizedValue)) return false;
  param->SetNormalized(normalizedValue, kHost);
  // The offset -1 marks a change with no position in a block.
  OnParamChange(paramIdx, kHost, -1);
  OnParamChangeUI(paramIdx, kHost);
  return true;
}

bool IPlugVST3::GetHostState(IByteChunk& stream) const {
  // Serialized apart, so a failure leaves the caller's stream as it was.
  IByteChunk state;
  if (!SerializeState(state)) return false;
  stream.PutBytes(state.GetData(), state.Size());
  const int32_t bypass = GetBypassed() ? 1 : 0;
  stream.Put(&bypass);
  return true;
}

bool IPlugVST3::SetHostState(const IByteChunk& stream) {
  // A 28-byte stream gives a 24-byte state with the bypass word at position 24.
  const int stateSize = stream.Size() - kBypassWordSize;
  if (stateSize < 0) return false;
  int32_t bypass = 0;
  stream.Get(&bypass, stateSize);
  // Both parts are checked before either changes: a word other than 0 or 1 refuses the stream
  // before the plug-in sees it, and the switch moves only once the plug-in took its state.
  if (bypass != 0 && bypass != 1) return false;

  IByteChunk state;
  state.PutBytes(stream.GetData(), stateSize);
  // UnserializeState reports refusal by returning its start position, here 0, so only a positive
  // position counts as taken.
  if (UnserializeState(state, 0) <= 0) return false;
  SetBypassed(bypass == 1);
  return true;
}

}  // namespace iplug
