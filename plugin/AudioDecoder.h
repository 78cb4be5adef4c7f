// Audio files (WAV, AIFF and FLAC, recognised by their content) decoded to 32-bit float at the
// file's own rate. UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;  // libsndfile's SNDFILE

// Header sample rates outside what audio files use are refused before anything is allocated.
constexpr int kMinAudioFileRate = 1000;    // Hz
constexpr int kMaxAudioFileRate = 768000;  // Hz

enum class AudioContainer { kUnknown, kWav, kAiff, kFlac };
// The container the first bytes of a file announce: RIFF, RIFX or RF64 with WAVE; FORM with AIFF
// or AIFC; fLaC, also after an ID3v2 tag. Anything else is unknown and never decoded.
AudioContainer audioContainerOf(const uint8_t* bytes, size_t size);

// Reads a file block by block, mixing every frame to the average of its channels. Damage that
// libsndfile reports (a data chunk longer than the file, fewer frames than the header declares)
// makes the reader fail rather than give a shortened sound.
class AudioFileReader {
 public:
  AudioFileReader() = default;
  ~AudioFileReader();
  AudioFileReader(const AudioFileReader&) = delete;
  AudioFileReader& operator=(const AudioFileReader&) = delete;

  // False, with a message naming the file, when it cannot be opened or decoded.
  bool open(const std::string& path, std::string& error);
  int sampleRate() const { return sampleRate_; }
  int channelCount() const { return channelCount_; }
  int64_t frameCount() const { return frameCount_; }  // as the header declares

  // Up to maxFrames frames (interleaved, channelCount floats each); returns the frames read, 0 at
  // the end, -1 (with the message) when the file turns out damaged.
  int64_t read(float* out, int64_t maxFrames, std::string& error);
  // The same averaged over the channels: one float per frame.
  int64_t readMono(float* out, int64_t maxFrames, std::string& error);
  bool rewind(std::string& error);
  // True once the frames read so far hold sound in some channel (their magnitudes sum above
  // 1e-30), before any mixing: tells a silent file from one whose channels cancel in the mix.
  bool channelsHeldSound() const { return !(channelMagnitudes_ <= kChannelSilenceSum); }

 private:
  bool fail(const std::string& what, std::string& error) const;

  sf_private_tag* file_ = nullptr;
  std::string path_;
  std::vector<float> interleaved_;  // one block for readMono
  int sampleRate_ = 0;
  int channelCount_ = 0;
  int64_t frameCount_ = 0;
  int64_t framesRead_ = 0;
  static constexpr float kChannelSilenceSum = 1e-30f;
  float channelMagnitudes_ = 0.0f;  // summed until it passes kChannelSilenceSum
};

// The whole file: channels gets one list per output channel (one, the average, when mono and the
// file has several), sampleRate the file's rate and channelCount 1 when mono, else the file's.
// False with a message (channels empty, the other outputs untouched) when it cannot be decoded.
bool decodeAudioFile(const std::string& path, float& sampleRate, int& channelCount,
                     std::vector<std::vector<float>>& channels, bool mono, std::string& error);
// decodeAudioFile, then the first channel; empty (with the message) when nothing was decoded.
std::vector<float> loadAudioChannel(const std::string& path, float& sampleRate, bool mono,
                                    int& channelCount, std::string& error);
