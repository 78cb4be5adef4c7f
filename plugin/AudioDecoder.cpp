// libsndfile behind the audio file reader (see AudioDecoder.h).
#include "plugin/AudioDecoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Text.h"

namespace {

// Turns a sound file into float samples, kept per channel or averaged to one. A reader must be
// opened first, which checks the header and the library's log before any samples are taken; then
// read or readMono is called until it returns 0. Both advance the same framesRead_ count, and
// readMono goes through read, so the damage checks cover it too. The whole-file functions run that
// loop and give up at the first error.
constexpr int64_t kBlockFrames = 4096;
constexpr int kMaxChannels = 256;

// libsndfile reads what there is of a truncated WAV or AIFF and says so only in its log, as
// "data : <header size> (should be <real size>)" for the sample data chunk.
// True when the file's first bytes are those of a container audioContainerOf knows. Reads the
// first 64 KiB at most (enough for the ID3 tags of real files; a longer tag is refused).
bool startsAsTakenAudio(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  std::vector<uint8_t> head(65536);
  const size_t got = std::fread(head.data(), 1, head.size(), in);
  std::fclose(in);
  return audioContainerOf(head.data(), got) != AudioContainer::kUnknown;
}

// libsndfile reads what there is of a truncated WAV or AIFF and says so only in its log, as
// "data : <header size> (should be <real size>)" for the sample data chunk.
bool logShowsShortData(SNDFILE* file) {
  char log[8192] = {};
  // One byte less than the buffer is offered, so the zeroed last byte still ends the text for the
  // searches below.
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log - 1);
  for (const char* chunk : {"data :", "SSND :"}) {
    for (const char* at = std::strstr(log, chunk); at; at = std::strstr(at + 1, chunk)) {
      const char* lineEnd = std::strchr(at, '\n');
      const char* should = std::strstr(at, "(should be");
      // The phrase counts only on the chunk's own line, since a later line may carry it for
      // another chunk. No newline means this is the last line.
      if (should != nullptr && (lineEnd == nullptr || should < lineEnd)) return true;
    }
  }
  return false;
}

}  // namespace

AudioContainer audioContainerOf(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr) return AudioContainer::kUnknown;
  auto at = [&](size_t offset, const char* tag) {
    return offset + 4 <= size && std::memcmp(bytes + offset, tag, 4) == 0;
  };
  if ((at(0, "RIFF") || at(0, "RIFX") || at(0, "RF64")) && at(8, "WAVE")) return AudioContainer::kWav;
  if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return AudioContainer::kAiff;
  if (at(0, "fLaC")) return AudioContainer::kFlac;
  // A FLAC file may start with an ID3v2 tag: "ID3", version (2 bytes), flags, a 28-bit size in
  // four 7-bit bytes, then the tag (and a 10-byte footer when flag bit 4 is set).
  if (size >= 10 && std::memcmp(bytes, "ID3", 3) == 0 && ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80) == 0) {
    const size_t tag = (size_t(bytes[6]) << 21) | (size_t(bytes[7]) << 14) | (size_t(bytes[8]) << 7) | bytes[9];
    const size_t flac = 10 + tag + ((bytes[5] & 0x10) != 0 ? 10 : 0);
    if (at(flac, "fLaC")) return AudioContainer::kFlac;
  }
  return AudioContainer::kUnknown;
}

AudioFileReader::~AudioFileReader() {
  if (file_ != nullptr) sf_close(file_);
}

bool AudioFileReader::fail(const std::string& what, std::string& error) const {
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on the chained operator+.
  error.assign(1, '"');
  error += fileNameOf(path_);
  error += "\" ";
  error += what;
  return false;
}

bool AudioFileReader::open(const std::string& path, std::string& error) {
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
  path_ = path;
  // Only the containers the import takes reach libsndfile, which would try any format it knows
  // (and leaks inside its Ogg reader on some malformed files). The whole start is read: an ID3
  // tag in front of a FLAC stream may be long.
  if (!startsAsTakenAudio(path)) return fail("is not an audio file that can be read", error);
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  // Format 0: libsndfile identifies the file by its header, whatever its name says.
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return fail("is not an audio file that can be read", error);
  file_ = file;
  if (info.samplerate < kMinAudioFileRate || info.samplerate > kMaxAudioFileRate) {
    return fail("declares a sample rate of " + std::to_string(info.samplerate) +
                    " Hz (audio files use 1 kHz to 768 kHz)", error);
  }
  if (info.channels < 1 || info.channels > kMaxChannels) {
    return fail("declares " + std::to_string(info.channels) + " channels", error);
  }
  if (info.frames < 0) return fail("does not say how long it is", error);
  if (logShowsShortData(file_)) return fail("is truncated or damaged", error);
  sampleRate_ = info.samplerate;
  channelCount_ = info.channels;
  frameCount_ = info.frames;
  framesRead_ = 0;
  channelMagnitudes_ = 0.0f;
  return true;
}

int64_t AudioFileReader::read(float* out, int64_t maxFrames, std::string& error) {
  if (file_ == nullptr) return -1;
  // Never asks beyond the declared length, so a short read below means missing data, not the
  // normal end. With 10000 frames and maxFrames 4096, successive calls return 4096, 4096, 1808 and
  // then 0.
  const int64_t wanted = std::min(maxFrames, frameCount_ - framesRead_);
  if (wanted <= 0) return 0;
  const sf_count_t got = sf_readf_float(file_, out, wanted);
  if (got < wanted) {
    fail("is truncated or damaged", error);
    return -1;
  }
  for (int64_t i = 0; i < got * channelCount_; ++i) {
    if (!std::isfinite(out[i])) {
      fail("holds samples that are not numbers", error);
      return -1;
    }
    // Comes after the finite check, since a NaN would stick in the sum. A stereo frame of 0.5 and
    // -0.5 adds 1.0 here although its mix is 0.
    if (channelMagnitudes_ <= kChannelSilenceSum) channelMagnitudes_ += std::fabs(out[i]);
  }
  framesRead_ += got;
  return got;
}

int64_t AudioFileReader::readMono(float* out, int64_t maxFrames, std::string& error) {
  if (channelCount_ == 1) return read(out, maxFrames, error);
  // At most one block per call, however much is asked, which bounds the scratch buffer; callers
  // repeat until 0.
  const int64_t frames = std::min(maxFrames, kBlockFrames);
  interleaved_.resize(static_cast<size_t>(frames * channelCount_));
  const int64_t got = read(interleaved_.data(), frames, error);
  for (int64_t i = 0; i < got; ++i) {
    const float* frame = interleaved_.data() + i * channelCount_;
    float sum = 0.0f;
    for (int c = 0; c < channelCount_; ++c) sum += frame[c];
    out[i] = sum / static_cast<float>(channelCount_);
  }
  return got;
}

bool AudioFileReader::rewind(std::string& error) {
  if (file_ == nullptr || sf_seek(file_, 0, SEEK_SET) != 0) {
    return fail("cannot be re-read", error);
  }
  framesRead_ = 0;
  return true;
}

bool decodeAudioFile(const std::string& path, float& sampleRate, int& channelCount,
                     std::vector<std::vector<float>>& channels, bool mono, std::string& error) {
  channels.clear();
  AudioFileReader reader;
  if (!reader.open(path, error)) return false;
  const int fileChannels = reader.channelCount();
  const int outChannels = mono ? 1 : fileChannels;
  std::vector<std::vector<float>> decoded(outChannels);
  std::vector<float> block(static_cast<size_t>(kBlockFrames * fileChannels));
  for (;;) {
    const int64_t got = mono ? reader.readMono(block.data(), kBlockFrames, error)
                             : reader.read(block.data(), kBlockFrames, error);
    if (got < 0) return false;
    if (got == 0) break;
    for (int c = 0; c < outChannels; ++c) {
      for (int64_t i = 0; i < got; ++i) {
        // Interleaved order: in a stereo file, frame 2 of channel 1 is block[5]. The mono block
        // already holds one float per frame.
        decoded[c].push_back(mono ? block[i] : block[i * fileChannels + c]);
      }
    }
  }
  // Handed over only after the last block, so a failure midway leaves channels empty.
  channels = std::move(decoded);
  sampleRate = static_cast<float>(reader.sampleRate());
  channelCount = outChannels;
  return true;
}

std::vector<float> loadAudioChannel(const std::string& path, float& sampleRate, bool mono,
                                    int& channelCount, std::string& error) {
  std::vector<std::vector<float>> channels;
  if (!decodeAudioFile(path, sampleRate, channelCount, channels, mono, error)) return {};
  // A file with zero frames decodes successfully into empty lists, so it needs its own message.
  if (channels.empty() || channels[0].empty()) {
    error.assign(1, '"');
    error += fileNameOf(path);
    error += "\" holds no samples";
    return {};
  }
  return std::move(channels[0]);
}
