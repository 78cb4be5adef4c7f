// The renderer's MIDI file reader (parseMidiFile): a refused file leaves the output as it came;
// a read one gives channel messages in time order inside the file's length.
#include "fuzz/FuzzSupport.h"
#include "tools/orvek-render/MidiFileEvents.h"

void writeSeeds(const std::string& folder) {
  // The fixtures (made by mido and by hand) are copied in by make_corpus.sh; one more here, a
  // format 1 file with a tempo change and running status.
  const std::vector<uint8_t> file = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0,
      'M', 'T', 'r', 'k', 0, 0, 0, 11, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00,
      'M', 'T', 'r', 'k', 0, 0, 0, 13, 0x00, 0x99, 36, 100, 0x83, 0x60, 36, 0, 0x00, 0xFF, 0x2F, 0x00, 0x00};
  fuzz_support::writeBytes(folder + "tempo.mid", file);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  writeSeedsWhenAsked();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return -1;
  MidiFileEvents out;
  out.events.push_back({7, 7.0 / 48000.0, 0x90, 60, 1});  // what was there before
  out.lengthSeconds = 1.5;
  std::string error;
  if (!parseMidiFile(data, size, 48000.0, out, error)) {
    FUZZ_CHECK(!error.empty());
    FUZZ_CHECK(out.events.size() == 1 && out.events[0].frame == 7 && out.lengthSeconds == 1.5);
    return 0;
  }
  FUZZ_CHECK(out.lengthSeconds >= 0.0 && out.lengthSeconds <= kMaxMidiFileSeconds);
  int64_t last = 0;
  for (const TimedMidiMsg& e : out.events) {
    FUZZ_CHECK(e.status >= 0x80 && e.status <= 0xEF);
    FUZZ_CHECK(e.data1 < 0x80 && e.data2 < 0x80);
    FUZZ_CHECK(e.frame >= last);
    FUZZ_CHECK(e.seconds <= out.lengthSeconds);
    last = e.frame;
  }
  return 0;
}
