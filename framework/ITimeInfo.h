// iplug::ITimeInfo: the host transport, copied by the framework before each block.
#pragma once

namespace iplug {

struct ITimeInfo {
  double mTempo = 120.0;    // beats per minute
  double mSamplePos = -1.0; // frames since the song start; -1 when the host does not say
  double mPPQPos = -1.0;    // song position in quarter notes; -1 when the host does not say
  int mNumerator = 4;
  int mDenominator = 4;
  bool mTransportIsRunning = false;
};

}  // namespace iplug
