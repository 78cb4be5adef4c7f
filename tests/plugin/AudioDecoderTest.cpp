// The audio decoder against sox: formats, rates and bit depths, channel mixing, and the files it
// must refuse (text named .wav, truncated files, impossible header rates).
#include "plugin/AudioDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

// Being a void function lets it use ASSERT_EQ, but a failure leaves only this helper: the calling
// test is marked failed and still runs on.
void sox(const std::string& arguments) {
  // -D turns off sox's dithering, so reducing to 8 or 16 bits adds no random noise. The shell
  // receives the string as it stands, so paths in it must need no quoting.
  const std::string command = "sox -D " + arguments + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// sox's own float decoding of one channel of a file (channel 0: the average of all).
std::vector<float> soxChannel(const std::string& path, int channel, const std::string& scratch) {
  // scratch is joined without a separator, so it must end in one. Each call overwrites the same
  // raw file, which is why the samples are read into memory before returning.
  const std::string raw = scratch + "channel.f32";
  // Options before the output name describe that file: bare 32-bit floats with no header, which
  // can be read straight into a float. The effect follows the name; remix counts channels from 1.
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
  // The body is 4 + 8 + 16 + 8 + 200 = 236 bytes: one channel of 100 samples, 2 bytes each. The
  // byte rate is taken modulo 2^32 because struct.pack raises an error on a value that does not
  // fit, as rate * 2 would from 2^31 up.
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
  // The three-channel row makes the mixing check cover more than mono and stereo.
  const Case cases[] = {
      {"a.wav", "-b 16", 44100, 1},         {"b.wav", "-b 24", 48000, 2},
      {"c.aiff", "-b 16", 22050, 1},        {"d.flac", "-b 24", 96000, 2},
      {"e.wav", "-e floating-point -b 32", 8000, 1}, {"f.aif", "-b 8", 11025, 3},
      {"g.flac", "-b 16", 192000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = folder.path() + c.file;
    // synth deals its tones out to the channels in turn, 440 Hz to the first, 1200 to the second
    // and 3000 to the third, so swapped channels cannot pass the comparison.
    sox("-n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " " +
        c.options + " " + path + " synth 0.2 sine 440 sine 1200 sine 3000 gain -3");
    float rate = 0.0f;
    int channelCount = 0;
    std::vector<std::vector<float>> channels;
    std::string error;
    ASSERT_TRUE(decodeAudioFile(path, rate, channelCount, channels, false, error)) << error;
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(channelCount, c.channels);
    ASSERT_EQ(channels.size(), static_cast<size_t>(c.channels));
    // Channels count from 0 here and from 1 in sox's remix, hence ch + 1. The sizes are asserted
    // first so that the sample loop stays within both vectors.
    for (int ch = 0; ch < c.channels; ++ch) {
      const std::vector<float> expected = soxChannel(path, ch + 1, folder.path());
      ASSERT_EQ(channels[ch].size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        // The tolerance is far below one 16-bit step (1/32768, about 3e-5). Scaling 16-bit samples
        // by 32767 instead of 32768 would move a peak near 0.7 by about 2e-5 and fail.
        ASSERT_NEAR(channels[ch][i], expected[i], 1e-6f);
      }
    }
    // Mono: every frame the average of its channels.
    const std::vector<float> mono = loadAudioChannel(path, rate, true, channelCount, error);
    // channelCount went in holding the file's own count, so for the files with several channels a
    // 1 here shows that the call wrote it.
    EXPECT_EQ(channelCount, 1);
    ASSERT_EQ(mono.size(), channels[0].size());
    for (size_t i = 0; i < mono.size(); ++i) {
      // For three channels holding 0.3, 0.6 and 0 the expected sample is 0.9 / 3 = 0.3.
      // ASSERT_FLOAT_EQ leaves room for a few units of rounding, so the order of summing need not
      // match exactly.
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
  // sox picks the format from the extension, so the file is written as .aiff and renamed
  // afterwards. If the rename failed, aiff.wav would not exist and the next check would report it.
  std::rename((folder.path() + "real.aiff").c_str(), (folder.path() + "aiff.wav").c_str());
  float rate = 0.0f;
  int channelCount = 0;
  std::string error;
  EXPECT_FALSE(
      loadAudioChannel(folder.path() + "aiff.wav", rate, true, channelCount, error).empty());
  EXPECT_EQ(rate, 44100.0f);

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // decoder opens the file.
  std::ofstream(folder.path() + "notes.wav") << "These are my notes, not a recording.\n";
  // A value no decode produces: the 44100 left from the AIFF could not show whether the refused
  // call had written to rate.
  rate = -1.0f;
  EXPECT_TRUE(
      loadAudioChannel(folder.path() + "notes.wav", rate, true, channelCount, error).empty());
  EXPECT_NE(error.find("notes.wav"), std::string::npos) << error;
  EXPECT_EQ(rate, -1.0f);  // outputs untouched
  // Without this the last check would pass on the message left over from notes.wav.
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
    // Half a second at 48000 Hz and 3 bytes a sample is about 72000 bytes in the WAV, so a cut at
    // half falls deep in the samples and leaves the header whole. The refusal must therefore come
    // from the missing data, not from an unknown container.
    sox("-n -r 48000 -b 24 " + whole + " synth 0.5 pinknoise");
    std::ifstream in(whole, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration; {} is the
    // end-of-stream iterator.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string cut = folder.path() + "cut_" + name;
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    float rate = 0.0f;
    int channelCount = 0;
    std::vector<std::vector<float>> channels;
    std::string error;
    EXPECT_TRUE(decodeAudioFile(whole, rate, channelCount, channels, true, error)) << error;
    EXPECT_FALSE(decodeAudioFile(cut, rate, channelCount, channels, true, error));
    // The whole file filled channels just before, so finding it empty proves that the refused call
    // cleared it.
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
  // Both limits are tested from each side: 1000 and 768000 pass, 999 and 768001 do not. 0x7FFFFFFF
  // is the largest rate that still fits a signed 32-bit integer.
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
      // The accepted rates are whole numbers below 2^24, which a float holds exactly, so plain
      // equality is right.
      EXPECT_EQ(rate, static_cast<float>(c.rate));
      EXPECT_EQ(samples.size(), 100u);
    } else {
      EXPECT_NE(error.find("sample rate"), std::string::npos) << error;
    }
  }
}

// Only WAV, AIFF and FLAC reach the decoder: real files of other formats that libsndfile would
// read (sox writes them) are refused by their first bytes, whatever their name says; the taken
// containers decode, RF64 and FLAC behind an ID3v2 tag among them.
TEST(AudioDecoder, DecodesOnlyTheContainersTheImportTakes) {
  testing_support::TempFolder folder;
  struct Case {
    const char* made;     // what sox writes
    const char* options;  // sox output options
    const char* named;    // what the file is called when read
    bool decoded;
  };
  const Case cases[] = {
      {"a.wav", "-b 16", "a.wav", true},
      {"c.aifc", "-b 16", "c.aif", true},
      {"d.flac", "-b 16", "d.flac", true},
      {"e.ogg", "", "e.wav", false},
      {"f.au", "-b 16", "f.wav", false},
      {"g.caf", "-b 16", "g.aiff", false},
      {"h.w64", "-b 16", "h.wav", false},
      {"i.voc", "-b 16", "i.flac", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    const std::string made = folder.path() + c.made;
    sox("-n -r 44100 " + std::string(c.options) + " " + made + " synth 0.1 sine 440");
    const std::string path = folder.path() + c.named;
    // sox needs the true extension to choose what it writes, so the misleading name is given
    // afterwards. Rows whose two names agree have nothing to rename.
    if (path != made) {
      ASSERT_EQ(std::rename(made.c_str(), path.c_str()), 0);
    }
    float rate = 0.0f;
    int channelCount = 0;
    std::vector<std::vector<float>> channels;
    std::string error;
    EXPECT_EQ(decodeAudioFile(path, rate, channelCount, channels, true, error), c.decoded) << error;
    if (!c.decoded) {
      // The opening quote directly before the name means the message must give the bare file name,
      // without its folder.
      EXPECT_NE(error.find(std::string("\"") + c.named + "\" is not an audio file that can be read"),
                std::string::npos)
          << error;
      EXPECT_TRUE(channels.empty());
    }
  }

  // RF64 (a WAV whose sizes live in a ds64 chunk), made from a sox WAV as libsndfile writes it;
  // FLAC behind an ID3v2 tag, as some taggers write it. The tag alone, or a tag whose size points
  // past the stream's start, is refused.
  sox("-n -r 44100 -b 16 " + folder.path() + "plain.flac synth 0.1 sine 440");
  sox("-n -r 44100 -b 16 " + folder.path() + "plain.wav synth 0.1 sine 440");
  // Tag sizes hold 7 bits a byte: 300 is 2 * 128 + 44, written 0, 0, 2, 44. With the 10-byte tag
  // header the FLAC stream starts at byte 310. Dropping the last 10 bytes of the tag puts it at
  // 300 while the size still points to 310. In the RF64 file 0xFFFFFFFF in the 32-bit size fields
  // refers the reader to ds64, whose 28 bytes are three 64-bit counts and an empty table's length.
  testing_support::runPython(
      "import struct\n"
      "folder = '" + folder.path() + "'\n"
      "flac = open(folder + 'plain.flac', 'rb').read()\n"
      "def tag(size, flags=0):\n"
      "    s = bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])\n"
      "    return b'ID3' + bytes([4, 0, flags]) + s + b'\\0' * size\n"
      "open(folder + 'tagged.flac', 'wb').write(tag(300) + flac)\n"
      "open(folder + 'tagonly.flac', 'wb').write(tag(300))\n"
      "wav = open(folder + 'plain.wav', 'rb').read()\n"
      "chunks, at = [], 12\n"
      "while at + 8 <= len(wav):\n"
      "    cid, n = wav[at:at + 4], struct.unpack('<I', wav[at + 4:at + 8])[0]\n"
      "    chunks.append((cid, wav[at + 8:at + 8 + n]))\n"
      "    at += 8 + n + (n & 1)\n"
      "fmt = dict(chunks)[b'fmt ']\n"
      "data = dict(chunks)[b'data']\n"
      "frames = len(data) // struct.unpack('<H', fmt[12:14])[0]\n"
      "body = (b'WAVE' + b'ds64' + struct.pack('<IQQQI', 28, 0, len(data), frames, 0) +\n"
      "        b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', 0xFFFFFFFF) + data)\n"
      "body = body.replace(struct.pack('<QQQ', 0, len(data), frames), struct.pack('<QQQ', len(body) + 4, len(data), frames), 1)\n"
      "open(folder + 'sixty-four.wav', 'wb').write(b'RF64' + struct.pack('<I', 0xFFFFFFFF) + body)\n"
      "open(folder + 'wrongsize.flac', 'wb').write(tag(300)[:-10] + flac)\n");
  // wrongsize.flac still contains a complete FLAC stream, so its refusal shows that the stream is
  // looked for only where the tag's size points.
  for (const auto& [name, decoded] : std::vector<std::pair<const char*, bool>>{
           {"tagged.flac", true}, {"sixty-four.wav", true}, {"tagonly.flac", false},
           {"wrongsize.flac", false}}) {
    SCOPED_TRACE(name);
    float rate = 0.0f;
    int channelCount = 0;
    std::vector<std::vector<float>> channels;
    std::string error;
    EXPECT_EQ(decodeAudioFile(folder.path() + name, rate, channelCount, channels, true, error),
              decoded)
        << error;
  }
}

TEST(AudioDecoder, ContainerOfFirstBytes) {
  struct Case {
    // A std::string carries its own length, so a row can hold zero bytes.
    std::string bytes;
    AudioContainer container;
  };
  // Fills the four size bytes between the outer chunk's name and the form type at offset 8; their
  // value must not affect the result.
  const std::string pad(4, 'x');
  // "RIFF" + pad + "WAV" is 11 bytes, one short of a full form type, and "fLa" is one short of its
  // marker. The ID3 rows pass the length 10 because the literal would otherwise end at its first
  // zero byte, and add "fLaC" separately because \x80 would take the f as another hex digit.
  const Case cases[] = {
      {"RIFF" + pad + "WAVE", AudioContainer::kWav},   {"RIFX" + pad + "WAVE", AudioContainer::kWav},
      {"RF64" + pad + "WAVE", AudioContainer::kWav},   {"FORM" + pad + "AIFF", AudioContainer::kAiff},
      {"FORM" + pad + "AIFC", AudioContainer::kAiff},  {"fLaC", AudioContainer::kFlac},
      {"RIFF" + pad + "AVI ", AudioContainer::kUnknown}, {"RIFF" + pad + "WAV", AudioContainer::kUnknown},
      {"OggS", AudioContainer::kUnknown},              {"fLa", AudioContainer::kUnknown},
      {"FORM" + pad + "8SVX", AudioContainer::kUnknown}, {"", AudioContainer::kUnknown},
      // An ID3 size byte with its top bit set is no tag (sizes are 7 bits a byte).
      {std::string("ID3\4\0\0\0\0\0\x80", 10) + "fLaC", AudioContainer::kUnknown},
      {std::string("ID3\4\0\0\0\0\0\0", 10) + "fLaC", AudioContainer::kFlac},
  };
  for (const Case& c : cases)
    EXPECT_EQ(audioContainerOf(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.container)
        << c.bytes;
  // The claimed 12 bytes would be enough for a RIFF or FORM header, so the null pointer itself has
  // to be checked before anything is read.
  EXPECT_EQ(audioContainerOf(nullptr, 12), AudioContainer::kUnknown);
}
