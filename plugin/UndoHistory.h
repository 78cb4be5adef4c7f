// Undo history of one track's sounds: a ring of BlobMix snapshots; the editor's undo keys; the
// two sound edits that store undo steps, on the pair they are given.
//
// UI thread only. Position counts the snapshots since the last restart (0, 1, 2, ...); its entry is
// ring[position mod kUndoRingSize]. The ring holds positions newest - (kUndoRingSize - 1) to
// newest, so after kUndoRingSize or more edits the oldest reachable snapshot is newest - 88.
#pragma once

#include <string>
#include <vector>

#include "model/blob/Blob.h"

constexpr int kUndoRingSize = 89;

class UndoHistory {
 public:
  // Stores a copy of mix as the newest snapshot. With restart (or before the first snapshot) the
  // history starts again at position 0 and false is returned; otherwise the snapshot follows the
  // current position (dropping any redo steps) and true is returned: it counts as an edit.
  bool save(const BlobMix& mix, bool restart);
  // direction < 0: undo steps available; > 0: redo steps; 0: -1.
  int stepsAvailable(int direction) const;
  // Moves delta snapshots (negative: undo) and copies that snapshot into mix; false, and nothing
  // changed, when fewer steps are available.
  bool step(int delta, BlobMix& mix);
  bool empty() const { return ring_.empty(); }
  int position() const { return position_; }

 private:
  static BlobMix& entry(std::vector<BlobMix>& ring, int position);

  std::vector<BlobMix> ring_;  // kUndoRingSize entries once started
  int position_ = 0;
  int newest_ = 0;
};

// The editor's undo keys: Ctrl+Z (without Alt) on a key press is -1 (undo), Ctrl+Shift+Z is +1
// (redo); every other key and every release is 0 (not handled).
constexpr int kUndoKeyCode = 90;  // virtual key code of Z
int undoKeyStep(int keyCode, bool shift, bool ctrl, bool alt, bool isUp);

// Mirrors each slot of sounds that a track's "Transform" at normalized position transform lets be
// heard (slot A alone at 0, B alone at 1, both in between).
void mirrorAudibleSlots(BlobMix& sounds, float transform, MirrorAxis axis);
// Writes blob as one ".blob" record at path (folders made); false when it cannot be written.
bool writeBlobFile(const Blob& blob, const std::string& path);
