// The engine block of the state chunk, and loading a ".blob" sound into a track.
//
// Block layout (little-endian, no gaps): version u16; every Param's value as f32 in index order
// (a Param first stored by a newer block version is absent and takes its default); per track,
// per slot A then B, a present byte and, when present, the zero-terminated name ("*" appended
// when edited) and a blob record; after each track's slots its velocity curve; the four LFO
// shapes; the mute mask u16; the solo track i16.
//
// Reading parses the whole block into an image first and changes the engine only when every
// field is there: a block cut short never leaves the engine half loaded.
#include <cassert>
#include <cmath>
#include <memory>

#include "engine/BandSynth.h"
#include "core/Bytes.h"
#include "core/Files.h"
#include "core/Text.h"

namespace {

constexpr int kEngineBlockVersion = 4;
constexpr int kSoundNameLimit = 4096;
constexpr int kParamBytes = 4;
constexpr const char* kEditedMark = "*";
constexpr const char* kAbsentSoundName = "<off>";
constexpr const char* kBlobExtension = ".blob";

struct SoundImage {
  bool present = false;
  std::string name;  // without the edited mark
  int editCount = 0;
  Blob blob;
};

// Everything a block holds, parsed but not applied. The shapes are read again from the block on
// apply, into the live shapes, once the image showed that they fit.
struct EngineBlockImage {
  int version = 0;
  int paramsAt = 0;  // offset of the first value
  SoundImage sounds[kTrackCount][2];
  int velocityCurveAt[kTrackCount] = {};
  int lfoShapesAt = 0;
  uint16_t muteMask = 0;
  int16_t soloTrack = -1;
  int length = 0;
};

// True when position lies within the buffer: every field read so far was whole.
bool within(int position, uint32_t size) {
  return position >= 0 && static_cast<int64_t>(position) <= static_cast<int64_t>(size);
}

// Parses a block; false (image partly filled) when a field is missing or a record unreadable.
bool parseBlock(const BandSynth& synth, const uint8_t* buffer, uint32_t size,
                EngineBlockImage& image) {
  if (buffer == nullptr) return false;
  const int end = static_cast<int>(std::min<uint32_t>(size, 0x7FFFFFFF));
  int position = 0;
  image.version = readInt(buffer, position, end, 2, 0);
  image.paramsAt = position;
  for (const Param& param : synth.params) {
    if (image.version < param.firstVersion) continue;
    position += kParamBytes;
  }
  if (!within(position, size)) return false;

  for (int t = 0; t < kTrackCount; ++t) {
    for (int slot = 0; slot < 2; ++slot) {
      if (!within(position + 1, size)) return false;
      SoundImage& sound = image.sounds[t][slot];
      sound.present = readInt(buffer, position, end, 1, 0) != 0;
      if (sound.present) {
        sound.name = readString(buffer, position, end);
        if (!within(position, size)) return false;  // no terminating zero
        if (matchString(sound.name, kEditedMark, MatchMode::kEnd, false)) {
          sound.name.pop_back();
          sound.editCount = 1;
        }
        if (sound.blob.read(buffer, end, &position) != kBlobRecordSize) return false;
      }
    }
    image.velocityCurveAt[t] = position;
    WaveShape scratch = synth.tracks[t].velocityCurve;
    scratch.editLog = nullptr;
    scratch.read(buffer, position, end, false);
    if (!within(position, size)) return false;
  }
  image.lfoShapesAt = position;
  for (const WaveShape& shape : synth.lfoShapes) {
    WaveShape scratch = shape;
    scratch.editLog = nullptr;
    scratch.read(buffer, position, end, false);
    if (!within(position, size)) return false;
  }
  if (!within(position + 4, size)) return false;
  image.muteMask = static_cast<uint16_t>(readInt(buffer, position, end, 2, 0));
  image.soloTrack = static_cast<int16_t>(readInt(buffer, position, end, 2, 1));
  image.length = position;
  return true;
}

}  // namespace

int BandSynth::writeState(uint8_t* buffer, uint32_t size) const {
  const int end = buffer == nullptr ? 0 : static_cast<int>(std::min<uint32_t>(size, 0x7FFFFFFF));
  int position = 0;
  writeInt(buffer, position, end, kEngineBlockVersion, 2);
  for (size_t i = 0; i < params.size(); ++i) writeFloat(buffer, position, end, stateValue(int(i)));
  for (const Track& track : tracks) {
    for (int slot = 0; slot < 2; ++slot) {
      const Blob& blob = track.sounds.slot(slot);
      writeInt(buffer, position, end, blob.present != 0 ? 1 : 0, 1);
      if (blob.present == 0) continue;
      const std::string name = blob.editCount != 0 ? blob.name + kEditedMark : blob.name;
      writeString(buffer, position, end, name.c_str(), kSoundNameLimit);
      blob.write(buffer, end, &position);
    }
    track.velocityCurve.write(buffer, position, end, false);
  }
  for (const WaveShape& shape : lfoShapes) shape.write(buffer, position, end, false);
  writeInt(buffer, position, end, muteMask.load(), 2);
  writeInt(buffer, position, end, soloTrack.load(), 2);
  return position;
}

int BandSynth::measureState(const uint8_t* buffer, uint32_t size) const {
  auto image = std::make_unique<EngineBlockImage>();
  return parseBlock(*this, buffer, size, *image) ? image->length : 0;
}

int BandSynth::readState(const uint8_t* buffer, uint32_t size) {
  auto image = std::make_unique<EngineBlockImage>();
  if (!parseBlock(*this, buffer, size, *image)) return 0;
  const int end = static_cast<int>(std::min<uint32_t>(size, 0x7FFFFFFF));

  // From here on every field is known to be there.
  keepEffectValues = 1;  // the listener calls below are no modifications
  int position = image->paramsAt;
  for (Param& param : params) param.readValue(buffer, position, end, image->version);
  for (int t = 0; t < kTrackCount; ++t) {
    Track& track = tracks[t];
    for (int slot = 0; slot < 2; ++slot) {
      SoundImage& sound = image->sounds[t][slot];
      Blob& blob = track.sounds.slot(slot);
      if (sound.present) {
        blob.assign(sound.blob, false);
        blob.name = std::move(sound.name);
        blob.editCount = sound.editCount;
        blob.present = 1;
      } else {
        blob.resetGrid();
        blob.name = kAbsentSoundName;
        blob.editCount = 0;
        blob.present = 0;
      }
      blob.changeCount += 1;
    }
    position = image->velocityCurveAt[t];
    track.velocityCurve.read(buffer, position, end, false);
  }
  position = image->lfoShapesAt;
  for (WaveShape& shape : lfoShapes) shape.read(buffer, position, end, false);
  muteMask = image->muteMask;
  soloTrack = image->soloTrack;
  effects_.notePendingRanges();
  return image->length;
}

void BandSynth::loadTrackSound(int track, int slot, const std::string& name) {
  assert(track >= 0 && track < kTrackCount && (slot == 0 || slot == 1));
  if (name.empty()) return;
  // Only the ".blob" extension is taken off the name: a name like "Tom 1.5" keeps its dot.
  const bool hasExtension = matchString(name, kBlobExtension, MatchMode::kEnd, false);
  const std::string stem = hasExtension ? name.substr(0, name.size() - 5) : name;
  const std::string path = soundFolder + stem + kBlobExtension;
  const std::vector<uint8_t> bytes = readFileBytes(path);
  if (bytes.empty()) return;
  Blob loaded;
  const int size = static_cast<int>(bytes.size());
  if (loaded.read(bytes.data(), size, nullptr) != size) return;
  Blob& blob = tracks[track].sounds.slot(slot);
  blob.assign(loaded, false);
  blob.editCount = 0;
  blob.name = stem;
  blob.present = 1;
}
