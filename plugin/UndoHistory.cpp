// Undo history ring and the undo key table.
#include "plugin/UndoHistory.h"

#include <algorithm>

namespace {

void copyMix(BlobMix& destination, const BlobMix& source) {
  destination.a.assign(source.a, true);
  destination.b.assign(source.b, true);
}

}  // namespace

BlobMix& UndoHistory::entry(std::vector<BlobMix>& ring, int position) {
  return ring[static_cast<size_t>(position % kUndoRingSize)];
}

bool UndoHistory::save(const BlobMix& mix, bool restart) {
  bool edit = false;
  if (restart || ring_.empty()) {
    ring_.resize(kUndoRingSize);
    position_ = 0;
  } else {
    position_ += 1;
    edit = true;
  }
  newest_ = position_;
  copyMix(entry(ring_, position_), mix);
  return edit;
}

int UndoHistory::stepsAvailable(int direction) const {
  if (direction < 0) return std::min(position_ - newest_ + (kUndoRingSize - 1), position_);
  if (direction > 0) return newest_ - position_;
  return -1;
}

bool UndoHistory::step(int delta, BlobMix& mix) {
  if (ring_.empty() || delta < -stepsAvailable(-1) || delta > stepsAvailable(1)) return false;
  position_ += delta;
  copyMix(mix, entry(ring_, position_));
  return true;
}

int undoKeyStep(int keyCode, bool shift, bool ctrl, bool alt, bool isUp) {
  if (isUp || keyCode != kUndoKeyCode || !ctrl || alt) return 0;
  return shift ? 1 : -1;
}
