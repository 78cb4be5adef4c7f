// EffectRack: the engine's four effect slots (0 and 1 send, 2 and 3 main), the UI thread's hand-over
// of effects into them, and their run on the audio thread after the tracks of each piece.
//
// Threads: bind, service, notePendingRanges and stateValue run on the UI thread (bind at the
// engine's construction); run, rest and atRest on the audio thread; isKeptEffectValue on any
// thread. The slots themselves are driven without locks through their target, mix and type
// fields (see effects/FxSlot.h).
#pragma once

#include "core/Param.h"
#include "core/Relaxed.h"
#include "effects/FxSlot.h"
#include "engine/models/RateTables.h"
#include "model/EngineParams.h"

class EffectRack {
 public:
  // Frames of one piece at most: a piece never crosses a hop end.
  static constexpr int kMaxPieceFrames = kHopFrames;

  // The engine's parameter list, whose effect-slot groups (Power, Type and the two effect values)
  // drive the slots. Bound once, before any other call.
  void bind(Param* params) { params_ = params; }

  // UI thread, every idle tick once the engine is prepared for sampleRate: swaps an effect whose
  // slot wants another type (or was prepared for another rate) once the slot is silent and clears
  // the buffers of a slot that was switched off.
  void service(float sampleRate);

  // audio thread: the slots over one piece of frames (at most kMaxPieceFrames) at pos. The send
  // slots process their buses in place (wet only) and add them to the main bus, outputs 0 and
  // 1 mod channels; the main slots then process the main bus in place.
  void run(float** outputs, int channels, int pos, int frames, float* const sendBus[2][2],
           double tempo, float sampleRate);
  // audio thread: a sleeping render's share of run, for count pieces of the given lengths.
  void rest(const int* pieces, int count, double tempo, float sampleRate);
  // audio thread: every slot is off, or resting with no fade to run (always true while the rack is
  // switched off): a run on silence would only move the slots' clocks.
  bool atRest(float sampleRate) const;

  // Any thread: param is a slot's effect value whose value an installation is keeping (a state
  // load's or, for an effect re-created at a new rate, the user's), so its change is no edit.
  bool isKeptEffectValue(const Param* param) const;

  // UI thread, after a state read: per slot, the ranges that the deferred installation of the
  // stored type will clamp the two effect values into.
  void notePendingRanges();
  // The value the engine block stores for params[index]: for an effect value still waiting for
  // its installation, the value that installation will set, so a saved state does not change when
  // the installation happens.
  float stateValue(int index) const;

  FxSlot (&slots())[kFxSlotCount] { return slots_; }
  const FxSlot (&slots() const)[kFxSlotCount] { return slots_; }
  // Set by a state read, cleared by service once the stored effects are installed; read by any
  // thread (the plug-in's listener ignores the values such an installation sets).
  Relaxed<int>& keepValues() { return keepValues_; }
  const Relaxed<int>& keepValues() const { return keepValues_; }

  // Tests and benchmarks: with the rack off the slots neither run nor rest.
  void setOn(bool on) { on_ = on; }
  bool on() const { return on_; }

 private:
  // 1 when the slot's effect is wanted and prepared for sampleRate.
  float slotTarget(int slot, float sampleRate) const;

  struct PendingRanges {
    int type = -1;  // -1: no installation pending from the read
    float low[2] = {};
    float high[2] = {};
  };

  Param* params_ = nullptr;
  FxSlot slots_[kFxSlotCount];
  PendingRanges pending_[kFxSlotCount];
  Relaxed<int> keepValues_ = 0;
  bool on_ = true;  // audio thread reads; written only while nothing renders
  // A main slot's copy of the bus when the host gives a mono output or a missing channel.
  float copy_[2][kMaxPieceFrames] = {};
};
