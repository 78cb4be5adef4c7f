// ImportSlot: the sound slot an import goes to, shared by the sample import and the editor's port.
#pragma once

// A sound slot of the selected track that imports go to. kNone: for a drop, the slot is chosen
// by the track's "Transform"; for a single file, only the sound file is written.
enum class ImportSlot : int { kNone = -1, kA = 0, kB = 1 };
