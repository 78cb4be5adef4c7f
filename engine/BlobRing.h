// The tracks' blob hand-over rings: UI-side Blob edits reach the audio thread as complete copies.
#pragma once

#include "engine/Blob.h"
#include "engine/SnapshotRing.h"

using BlobRing = SnapshotRing<Blob>;
