// BlobMix copies: a whole track sound pair, names included (the undo history's snapshots).
#include "engine/blob/BlobRing.h"

void BlobMix::assign(BlobMix& destination, const BlobMix& source) {
  destination.a.assign(source.a, true);
  destination.b.assign(source.b, true);
}
