// iplug::OfflineHost: drives one plug-in instance as a DAW would, without a sound card and on a
// single thread (it plays the host's set-up, audio and UI threads in turn). Loads the instance
// through the module factory, sets up processing, keeps a transport, delivers parameter changes
// and MIDI with each block, runs the 20 ms UI timer on rendered time and saves and restores state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/PluginFactory.h"

namespace iplug {

class OfflineHost : private IHostCallbacks {
 public:
  // An edit that the plug-in reported from its editor, as a host records automation.
  struct Gesture {
    enum Kind { kBegin, kEdit, kEnd };
    Kind kind = kBegin;
    int paramIdx = 0;
    double normalizedValue = 0.0;
  };

  // Takes a reference on the factory and creates an instance of its first audio module class.
  explicit OfflineHost(PluginFactory& factory, const char* frontEndName = "offline host");
  ~OfflineHost() override;
  OfflineHost(const OfflineHost&) = delete;
  OfflineHost& operator=(const OfflineHost&) = delete;

  bool loaded() const { return plugin_ != nullptr; }
  const std::string& error() const { return error_; }
  IPlugVST3& plugin() { return *plugin_; }
  const ClassInfo* classInfo() const { return classInfo_; }

  // Set-up (stops nothing: offline, nothing runs meanwhile). Allocates the output buffers.
  bool setup(double sampleRate, int maxBlockSize, int nOutputBuses);
  double sampleRate() const { return sampleRate_; }
  int maxBlockSize() const { return maxBlockSize_; }
  int outputChannels() const { return static_cast<int>(buffers_.size()); }

  // Transport. While playing, each block advances the song position by its length.
  void setTempo(double bpm) { transport_.mTempo = bpm; }
  void setPlaying(bool playing) { transport_.mTransportIsRunning = playing; }
  // Song position in quarter notes (the frame position follows at the current tempo).
  void setSongPosition(double quarters);
  const ITimeInfo& transport() const { return transport_; }

  // Events for coming blocks; offsets count frames from the start of the next block and may lie
  // beyond it (the event then waits for its block). A negative offset counts as 0.
  void queueParamChange(int paramIdx, double normalizedValue, int sampleOffset = 0);
  void queueMidi(const IMidiMsg& msg);

  // One process call of frames (1..maxBlockSize) into the host's buffers, then the UI timer for
  // every 20 ms of rendered time that passed.
  bool processBlock(int frames);
  // The same into channel pointers chosen by the caller (any may be null; channels may be fewer
  // than the set-up gives).
  bool processBlock(float** outputs, int channels, int frames);
  // The last block's samples of channel c (host buffers).
  const float* channel(int c) const { return buffers_[static_cast<size_t>(c)].data(); }
  // Runs the plug-in's UI timer now (OnMidiMsgUI, then OnIdle).
  void runTimer();

  // The host's state stream: the plug-in's state and the bypass word. A refused stream changes
  // nothing, the bypass switch included.
  bool saveState(IByteChunk& stream) const;
  bool restoreState(const IByteChunk& stream);

  const std::vector<Gesture>& gestures() const { return gestures_; }
  // How often the plug-in said that many parameter values changed at once (a preset, the dice).
  int paramValuesChangedCount() const { return paramValuesChangedCount_; }
  int64_t renderedFrames() const { return renderedFrames_; }

 private:
  void BeginInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamValuesChanged() override;

  PluginFactory& factory_;
  const ClassInfo* classInfo_ = nullptr;
  std::unique_ptr<IPlugVST3> plugin_;
  std::string error_;

  double sampleRate_ = 0.0;
  int maxBlockSize_ = 0;
  std::vector<std::vector<float>> buffers_;
  std::vector<float*> pointers_;
  ITimeInfo transport_;

  std::vector<IParamChange> pendingParams_;  // offsets relative to the next block
  std::vector<IMidiMsg> pendingMidi_;        // sorted by offset, stable
  std::vector<IParamChange> blockParams_;
  std::vector<IMidiMsg> blockMidi_;

  int64_t renderedFrames_ = 0;
  double timerDueFrames_ = 0.0;  // rendered frames at which the next UI timer tick is due
  std::vector<Gesture> gestures_;
  int paramValuesChangedCount_ = 0;
};

}  // namespace iplug
