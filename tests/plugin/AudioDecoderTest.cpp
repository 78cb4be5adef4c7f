// The audio decoder against sox: formats, rates and bit depths, channel mixing, and the files it
// must refuse (text named .wav, truncated files, impossible header rates).
#include "plugin/AudioDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

// Generates and converts the test files through the sox command line. -D turns dithering off, so
// no random noise is added when the bit depth is reduced and repeated decodes can be compared. A
// fatal assertion leaves only this function, so a caller carries on after a failed command.
void sox(const std::string& arguments) {
  const std::string command = "sox -D " + arguments + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// sox's own float decoding of one channel of a file (channel 0: the average of all).
std::vector<float> soxChannel(const std::string& path, int channel, const std::string& scratch) {
  // The scratch prefix must end in a separator, as it is joined by plain concatenation. Each call
  // with the same prefix overwrites the same raw file, which is why the samples are returned in
  // memory.
  const std::string raw = scratch + "channel.f32";
  sox(path + " -t raw -e floating-point -b 32 " + raw +
      (channel == 0 ? " channels 1" : " remix " + std::to_string(channel)));
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> samples;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
  return samples;
}

// A WAV header with the given rate over a few 16-bit samples, as a hostile or broken writer
// might produce.
void writeWavWithRate(const std::string& path, uint32_t rate) {
  // The header is packed by hand so that any 32-bit rate can be stored in it. The byte rate is
  // wrapped to 32 bits because struct.pack rejects larger values; 0x7FFFFFFF doubled is 4294967294
  // and still fits. The path goes into a single-quoted Python literal, so it must hold no quote or
  // backslash.
  const std::string script =
      "import struct\n"
      "rate = " + std::to_string(rate) + "\n"
      "data = struct.pack('<100h', *([1000, -1000] * 50))\n"
      "fmt = struct.pack('<HHIIHH', 1, 1, rate, rate * 2 % 2**32, 2, 16)\n"
      "body = b'WAVE' + b'fmt ' + struct.pack('<I', 16) + fmt + b'data' + "
      "struct.pack('<I', len(data)) + data\n"
      "open('" + path + "', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)\n";
  testing_support::runPython(script);
}

}  // namespace

TEST(AudioDecoder, DecodesFormatsRatesAndDepthsAsSoxDoes) {
  testing_support::TempFolder folder;
  struct Case {
    const char* file;
    const char* options;  // sox output options
    int rate;
    int channels;
  };
  const Case cases[] = {
      {"a.wav", "-b 16", 44100, 1},         {"b.wav", "-b 24", 48000, 2},
      {"c.aiff", "-b 16", 22050, 1},        {"d.flac", "-b 24", 96000, 2},
      {"e.wav", "-e floating-point -b 32", 8000, 1}, {"f.aif", "-b 8", 11025, 3},
      {"g.flac", "-b 16", 192000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = folder.path() + c.file;
    // Each channel gets its own tone (440, 1200, 3000 Hz in order), so swapped channels would not
    // match. At 44100 Hz, 0.2 seconds gives 8820 frames.
    sox("-n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " " +
        c.options + " " + path + " synth 0.2 sine 440 sine 1200 sine 3000 gain -3");
    float rate = 0.0f;
    int channelCount = 0;
    std::vector<std::vector<float>> channels;
    std::string error;
    ASSERT_TRUE(decodeAudioFile(path, rate, channelCount, channels, false, error)) << error;
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(channelCount, c.channels);
    // Fatal, because the loop below indexes channels up to this count.
    ASSERT_EQ(channels.size(), static_cast<size_t>(c.channels));
    for (int ch = 0; ch < c.channels; ++ch) {
      // sox's remix counts channels from 1, and 0 would ask soxChannel for the average, hence ch +
      // 1.
      const std::vector<float> expected = soxChannel(path, ch + 1, folder.path());
      ASSERT_EQ(channels[ch].size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        // One 16-bit step is 1/32768, about 3e-5, so an error of a single step at that depth
        // already fails.
        ASSERT_NEAR(channels[ch][i], expected[i], 1e-6f);
      }
    }
    // Mono: every frame the average of its channels.
    const std::vector<float> mono = loadAudioChannel(path, rate, true, channelCount, error);
    // channelCount still holds the file's own count from the decode above, so for b.wav this shows
    // it going from 2 to 1.
    EXPECT_EQ(channelCount, 1);
    ASSERT_EQ(mono.size(), channels[0].size());
    for (size_t i = 0; i < mono.size(); ++i) {
      float sum = 0.0f;
      for (const auto& channel : channels) sum += channel[i];
      ASSERT_FLOAT_EQ(mono[i], sum / c.channels);
    }
  }
}

TEST(AudioDecoder, RecognisesFilesByContentNotName) {
  testing_support::TempFolder folder;
  // An AIFF named .wav decodes; a text file named .wav is refused, naming the file.
  sox("-n -r 44100 -b 16 " + folder.path() + "real.aiff synth 0.1 sine 440");
  // sox picks the output format from the extension, so the file is written as .aiff first and only
  // then renamed.
  std::rename((folder.path() + "real.aiff").c_str(), (folder.path() + "aiff.wav").c_str());
  float rate = 0.0f;
  int channelCount = 0;
  std::string error;
  EXPECT_FALSE(
      loadAudioChannel(folder.path() + "aiff.wav", rate, true, channelCount, error).empty());
  EXPECT_EQ(rate, 44100.0f);

  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(folder.path() + "notes.wav") << "These are my notes, not a recording.\n";
  rate = -1.0f;
  EXPECT_TRUE(
      loadAudioChannel(folder.path() + "notes.wav", rate, true, channelCount, error).empty());
  EXPECT_NE(error.find("notes.wav"), std::string::npos) << error;
  EXPECT_EQ(rate, -1.0f);  // outputs untouched
  // Without this the message about notes.wav would satisfy the check for the missing file.
  error.clear();
  EXPECT_TRUE(
      loadAudioChannel(folder.path() + "missing.wav", rate, true, channelCount, error).empty());
  EXPECT_FALSE(error.empty());
}

TEST(AudioDecoder, RefusesTruncatedFiles) {
  testing_support::TempFolder folder;
  for (const char* name : {"t.wav", "t.aiff", "t.flac"}) {
    SCOPED_TRACE(name);
    const std::string whole = folder.path() + name;
    // Noise compresses poorly, so the FLAC file stays large too and half its length falls well
    // inside the audio data.
    sox("-n -r 48000 -b 24 " + whole + " synth 0.5 pinknoise");
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string cut = folder.path() + "cut_" + name;
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    float rate = 0.0f;
    int channelCount = 0;
    std::vector<std::vector<float>> channels;
    std::string error;
    // Decoding the whole file first proves it is valid and fills channels, so finding it empty
    // later shows that the refused decode cleared it.
    EXPECT_TRUE(decodeAudioFile(whole, rate, channelCount, channels, true, error)) << error;
    EXPECT_FALSE(decodeAudioFile(cut, rate, channelCount, channels, true, error));
    EXPECT_TRUE(channels.empty());
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
  }
}

TEST(AudioDecoder, RefusesHeaderRatesOutsideWhatAudioFilesUse) {
  testing_support::TempFolder folder;
  struct Case {
    uint32_t rate;
    bool accepted;
  };
  // Both limits are tested from each side: 1000 and 768000 are accepted, 999 and 768001 refused.
  for (const Case& c : {Case{1000, true}, Case{768000, true}, Case{999, false}, Case{1, false},
                        Case{768001, false}, Case{0x7FFFFFFF, false}}) {
    SCOPED_TRACE(c.rate);
    const std::string path = folder.path() + "rate" + std::to_string(c.rate) + ".wav";
    writeWavWithRate(path, c.rate);
    float rate = 0.0f;
    int channelCount = 0;
    std::string error;
    const std::vector<float> samples = loadAudioChannel(path, rate, true, channelCount, error);
    EXPECT_EQ(!samples.empty(), c.accepted) << error;
    if (c.accepted) {
      EXPECT_EQ(rate, static_cast<float>(c.rate));
      // writeWavWithRate packs 50 pairs of samples in one channel, and the count stays 100
      // whatever the rate.
      EXPECT_EQ(samples.size(), 100u);
    } else {
      EXPECT_NE(error.find("sample rate"), std::string::npos) << error;
    }
  }
}
