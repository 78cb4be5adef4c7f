// The offline host's process loop, transport, event delivery, timer and state.
#include "framework/host/OfflineHost.h"

#include <algorithm>
#include <cmath>

namespace iplug {

// Plays the host's side of one plug-in instance, block by block. The constructor creates the
// instance, or leaves error_ set and the host unloaded; setup must then succeed before
// processBlock accepts anything. Queued parameter changes and MIDI wait in the pending lists until
// their block comes, travel to the plug-in in one ProcessData with the transport, and the
// transport and the UI timer advance afterwards. Edits reported by the plug-in come back through
// the private callbacks and are only recorded.
OfflineHost::OfflineHost(PluginFactory& factory, const char* frontEndName) : factory_(factory) {
  factory_.addRef();
  transport_.mPPQPos = 0.0;
  transport_.mSamplePos = 0.0;
  for (int i = 0; i < factory_.countClasses(); ++i) {
    const ClassInfo* info = factory_.getClassInfo(i);
    if (info->category == PluginFactory::kAudioModuleClass) {
      classInfo_ = info;
      break;
    }
  }
  if (classInfo_ == nullptr) {
    error_ = "the module offers no audio module class";
    return;
  }
  plugin_ = factory_.createInstance(classInfo_->cid);
  if (plugin_ == nullptr) {
    error_ = "the module could not create an instance of " + classInfo_->name;
    return;
  }
  plugin_->SetAPIName(frontEndName);
  plugin_->SetHostCallbacks(this);
}

OfflineHost::~OfflineHost() {
  // The instance goes first: it was given this host as its callbacks, and the factory that made it
  // should still be referenced meanwhile.
  plugin_.reset();
  factory_.release();
}

bool OfflineHost::setup(double sampleRate, int maxBlockSize, int nOutputBuses) {
  if (!loaded()) return false;
  int channels = -1;
  // No break, so the last configuration with the wanted bus count decides the channel count.
  for (const IOConfig& config : plugin_->GetIOConfigs())
    if (static_cast<int>(config.outputBuses.size()) == nOutputBuses)
      channels = config.NOutputChannels();
  if (channels < 0) {
    error_ = "the plug-in has no configuration with " + std::to_string(nOutputBuses) +
             " output buses";
    return false;
  }
  if (!plugin_->SetupProcessing(sampleRate, maxBlockSize, nOutputBuses)) {
    error_ = "the plug-in refused the set-up";
    return false;
  }
  sampleRate_ = sampleRate;
  maxBlockSize_ = maxBlockSize;
  buffers_.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(maxBlockSize)));
  pointers_.clear();
  // Taken after the buffers have their final size; the pointers hold until the next setup replaces
  // the buffers.
  for (auto& buffer : buffers_) pointers_.push_back(buffer.data());
  blockParams_.reserve(256);
  blockMidi_.reserve(1024);
  // The first tick falls one interval after what is already rendered: at 48000 Hz, 960 frames
  // later.
  timerDueFrames_ = static_cast<double>(renderedFrames_) + IPlugVST3::kTimerIntervalSeconds * sampleRate;
  return true;
}

void OfflineHost::setSongPosition(double quarters) {
  transport_.mPPQPos = quarters;
  // At 120 bpm and 48000 Hz, 4 quarters are 2 seconds, so frame 96000. Before setup the rate is 0
  // and so is the result.
  transport_.mSamplePos =
      transport_.mTempo > 0.0 ? quarters * 60.0 / transport_.mTempo * sampleRate_ : 0.0;
}

void OfflineHost::queueParamChange(int paramIdx, double normalizedValue, int sampleOffset) {
  pendingParams_.push_back({paramIdx, normalizedValue, std::max(sampleOffset, 0)});
}

void OfflineHost::queueMidi(const IMidiMsg& msg) {
  IMidiMsg copy = msg;
  copy.mOffset = std::max(copy.mOffset, 0);
  // upper_bound lands behind equal offsets, so messages for the same frame keep the order in which
  // they were queued.
  const auto at = std::upper_bound(pendingMidi_.begin(), pendingMidi_.end(), copy,
                                   [](const IMidiMsg& a, const IMidiMsg& b) {
                                     return a.mOffset < b.mOffset;
                                   });
  pendingMidi_.insert(at, copy);
}

bool OfflineHost::processBlock(int frames) {
  return processBlock(pointers_.data(), static_cast<int>(pointers_.size()), frames);
}

bool OfflineHost::processBlock(float** outputs, int channels, int frames) {
  // maxBlockSize_ is 0 until setup succeeds, so this also refuses every block before then.
  if (!loaded() || frames < 1 || frames > maxBlockSize_) return false;

  // Events of this block; later ones move one block closer.
  blockParams_.clear();
  // Compacts the list in place: the write position never passes the read position, and the waiting
  // events keep their order.
  auto keepParam = pendingParams_.begin();
  for (const IParamChange& change : pendingParams_) {
    // With 512 frames, an offset of 511 belongs to this block, while 700 waits and becomes 188 for
    // the next one.
    if (change.sampleOffset < frames) {
      blockParams_.push_back(change);
    } else {
      *keepParam++ = {change.paramIdx, change.normalizedValue, change.sampleOffset - frames};
    }
  }
  pendingParams_.erase(keepParam, pendingParams_.end());
  blockMidi_.clear();
  auto keepMidi = pendingMidi_.begin();
  for (const IMidiMsg& msg : pendingMidi_) {
    if (msg.mOffset < frames) {
      blockMidi_.push_back(msg);
    } else {
      IMidiMsg later = msg;
      later.mOffset -= frames;
      *keepMidi++ = later;
    }
  }
  pendingMidi_.erase(keepMidi, pendingMidi_.end());

  ProcessData data;
  // Copied before the advance below, so the plug-in sees the position of the block's first frame.
  data.timeInfo = transport_;
  data.paramChanges = blockParams_.data();
  data.nParamChanges = static_cast<int>(blockParams_.size());
  data.midiMsgs = blockMidi_.data();
  data.nMidiMsgs = static_cast<int>(blockMidi_.size());
  data.outputs = outputs;
  data.nOutputChannels = channels;
  data.nFrames = frames;
  // A refused block leaves the transport, the frame count and the timer where they were.
  if (!plugin_->ProcessHostBlock(data)) return false;

  if (transport_.mTransportIsRunning) {
    // 480 frames at 48000 Hz and 120 bpm add 0.02 quarters. A negative position means unknown and
    // stays as it is.
    if (transport_.mTempo > 0.0 && transport_.mPPQPos >= 0.0)
      transport_.mPPQPos += frames / sampleRate_ * transport_.mTempo / 60.0;
    if (transport_.mSamplePos >= 0.0) transport_.mSamplePos += frames;
  }
  // Counted even while the transport is stopped, so the UI timer keeps running.
  renderedFrames_ += frames;
  // A long block can owe several ticks: 2048 frames at 48000 Hz, with the first due at 960, run
  // two and leave the next due at 2880.
  while (static_cast<double>(renderedFrames_) >= timerDueFrames_) {
    runTimer();
    timerDueFrames_ += IPlugVST3::kTimerIntervalSeconds * sampleRate_;
  }
  return true;
}

void OfflineHost::runTimer() {
  if (loaded()) plugin_->OnTimer();
}

bool OfflineHost::saveState(IByteChunk& stream) const {
  return loaded() && plugin_->GetHostState(stream);
}

bool OfflineHost::restoreState(const IByteChunk& stream) {
  return loaded() && plugin_->SetHostState(stream);
}

void OfflineHost::BeginInformHostOfParamChange(int paramIdx) {
  gestures_.push_back({Gesture::kBegin, paramIdx, 0.0});
}

void OfflineHost::InformHostOfParamChange(int paramIdx, double normalizedValue) {
  gestures_.push_back({Gesture::kEdit, paramIdx, normalizedValue});
}

void OfflineHost::EndInformHostOfParamChange(int paramIdx) {
  gestures_.push_back({Gesture::kEnd, paramIdx, 0.0});
}

void OfflineHost::InformHostOfParamValuesChanged() { ++paramValuesChangedCount_; }

}  // namespace iplug
