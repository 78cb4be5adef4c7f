// Audio files for the import (decodeAudioFile): a refused file leaves every output as it was; a
// decoded one gives channels of one length with finite samples at a rate audio files use.
#include <cmath>

#include "fuzz/FuzzSupport.h"
#include "plugin/AudioDecoder.h"

void writeSeeds(const std::string& folder) {
  // Tiny files of each container the import takes, written by sox (an outside writer).
  const std::string base = "sox -D -n -r 8000 -c 1 ";
  const std::string tone = " synth 0.005 sine 440 2>/dev/null";
  for (const std::string& file : {std::string("-b 16 ") + folder + "tone.wav", "-b 8 " + folder + "tone.aiff",
                                  "-b 16 " + folder + "tone.flac",
                                  "-e floating-point -b 32 " + folder + "float.wav"}) {
    if (std::system((base + file + tone).c_str()) != 0) std::fprintf(stderr, "sox failed for %s\n", file.c_str());
  }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  writeSeedsWhenAsked();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return -1;
  const std::string path = fuzz_support::scratchFolder() + "input.wav";
  fuzz_support::writeBytes(path, data, size);
  float rate = -1.0f;
  int channelCount = -1;
  std::vector<std::vector<float>> channels;
  std::string error;
  for (const bool mono : {false, true}) {
    if (!decodeAudioFile(path, rate, channelCount, channels, mono, error)) {
      FUZZ_CHECK(!error.empty());
      FUZZ_CHECK(channels.empty() && rate == -1.0f && channelCount == -1);
      return 0;
    }
    FUZZ_CHECK(rate >= kMinAudioFileRate && rate <= kMaxAudioFileRate);
    FUZZ_CHECK(!channels.empty() && static_cast<int>(channels.size()) == channelCount);
    FUZZ_CHECK(!mono || channelCount == 1);
    for (const std::vector<float>& channel : channels) {
      FUZZ_CHECK(channel.size() == channels[0].size());
      for (const float v : channel) FUZZ_CHECK(std::isfinite(v));
    }
    rate = -1.0f;
    channelCount = -1;
    channels.clear();
  }
  return 0;
}
