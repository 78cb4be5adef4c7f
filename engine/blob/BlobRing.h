// The tracks' blob hand-over rings: UI-side Blob edits reach the audio thread as complete copies.
#pragma once

#include "model/blob/Blob.h"
#include "engine/blob/SnapshotRing.h"

using BlobRing = SnapshotRing<Blob>;
