// Voice: band state clearing.
#include "engine/voice/Voice.h"

#include <algorithm>

// Zeroes both complex band states in place and leaves their sizes unchanged.
void Voice::clearBandState() {
  std::fill(bandStateA.begin(), bandStateA.end(), std::complex<float>{});
  std::fill(bandStateB.begin(), bandStateB.end(), std::complex<float>{});
}
