// ParamChangeQueue: host parameter changes that wait, as MIDI waits in the MIDI queue, for the
// frame at which the host placed them. A fixed array: the audio thread adds and takes without
// allocating.
//
// Threads: audio thread only (the host's process call adds, ProcessBlock takes); the set-up thread
// may drain it while processing is stopped.
#pragma once

#include <cassert>

#include "framework/IPlugVST3.h"

class ParamChangeQueue {
 public:
  // Changes pending at once: a change waits at most a hop past its call, so two calls' worth of
  // what an adapter takes from one. Beyond that (calls without frames piling up, or a host side
  // that hands over more) a full queue applies what it holds at once, in order, so no change is
  // lost or overtaken.
  static constexpr int kCapacity = 2 * iplug::kMaxParamChangesPerBlock;

  struct Change {
    int index = 0;     // engine Param index
    float value = 0;   // the value the host set
    int offset = 0;    // frames from the start of the current block; negative once it is past
  };

  bool empty() const { return count_ == 0; }
  int size() const { return count_; }
  bool full() const { return count_ == kCapacity; }

  // Changes keep the host's order (for one parameter that is the order of its offsets).
  void add(int index, float value, int offset) {
    assert(!full());
    changes_[count_++] = Change{index, value, offset};
  }

  // Calls apply(change) for every change at or before frame, in the order they came, and keeps the
  // others in order.
  template <typename Apply>
  void takeUpTo(int frame, Apply&& apply) {
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
      if (changes_[i].offset <= frame) {
        apply(changes_[i]);
      } else {
        changes_[kept++] = changes_[i];
      }
    }
    count_ = kept;
  }

  template <typename Apply>
  void takeAll(Apply&& apply) {
    for (int i = 0; i < count_; ++i) apply(changes_[i]);
    count_ = 0;
  }

  // The block of frames is done: the remaining offsets count from the next block.
  void advance(int frames) {
    for (int i = 0; i < count_; ++i) changes_[i].offset -= frames;
  }

 private:
  Change changes_[kCapacity];
  int count_ = 0;
};
