// Undo history ring, the undo key table, and the sound edits that store undo steps.
#include "plugin/UndoHistory.h"

#include <algorithm>
#include <cmath>

#include "core/Files.h"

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
  // Saving after some undos makes the new snapshot the newest, so the redo entries beyond it stay
  // in the ring but can no longer be reached.
  newest_ = position_;
  BlobMix::assign(entry(ring_, position_), mix);
  return edit;
}

int UndoHistory::stepsAvailable(int direction) const {
  // The first bound keeps undo off entries that newer snapshots have overwritten, the second off
  // positions below 0. With newest 100 and position 90 it gives min(78, 90) = 78, which ends at
  // position 12, the oldest snapshot still held.
  if (direction < 0) return std::min(position_ - newest_ + (kUndoRingSize - 1), position_);
  if (direction > 0) return newest_ - position_;
  return -1;
}

bool UndoHistory::step(int delta, BlobMix& mix) {
  if (ring_.empty() || delta < -stepsAvailable(-1) || delta > stepsAvailable(1)) return false;
  position_ += delta;
  BlobMix::assign(mix, entry(ring_, position_));
  return true;
}

int undoKeyStep(int keyCode, bool shift, bool ctrl, bool alt, bool isUp) {
  if (isUp || keyCode != kUndoKeyCode || !ctrl || alt) return 0;
  return shift ? 1 : -1;
}

// ---- Sound edits

namespace {

// At transform 0.0005 slot 1 is 0.9995 away and is left alone; at 0.5 both slots are mirrored.
constexpr float kAudibleSlotDistance = 0.999f;  // a slot further than this from Transform is silent

}  // namespace

void mirrorAudibleSlots(BlobMix& sounds, float transform, MirrorAxis axis) {
  for (int slot = 0; slot < 2; ++slot) {
    if (std::fabs(static_cast<float>(slot) - transform) < kAudibleSlotDistance) sounds.slot(slot).mirror(axis);
  }
}

bool writeBlobFile(const Blob& blob, const std::string& path) {
  // The first pass has no buffer and yields the record's size; the second must report that same
  // size, or no file is written.
  const int size = blob.write(nullptr, 0, nullptr);
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  if (blob.write(bytes.data(), size, nullptr) != size) return false;
  return writeFile(bytes.data(), bytes.size(), path, true);
}
