// Tambrel's state chunk (the host's state and the ".orvek" preset files), the preset loader and
// saver, and the status message.
//
// Chunk: "TambrlState", a zero byte, the version (i32), the engine block, the sequencer block and,
// from version 0x00010011, the preset name ("*" appended when modified), zero-terminated.
//
// Reading checks the whole chunk before it changes anything: the header, then the engine block
// (BandSynth::measureState), then the sequencer block (read into a scratch sequencer) and the
// name. Only a chunk whose every field is there is applied; any other leaves the instance exactly
// as it was and says why in the status message.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <vector>

#include "plugin/Tambrel.h"
#include "core/Bytes.h"
#include "core/Clock.h"
#include "core/Files.h"
#include "core/Text.h"

namespace {

constexpr const char* kStateMagic = "TambrlState";
constexpr int kStateMagicSize = 11;
constexpr int kStateHeaderSize = 16;  // magic, its zero byte, version
constexpr int kOldestStateVersion = 2308;
constexpr int kFirstVersionWithName = 0x00010011;
constexpr int kPresetNameLimit = 4096;
constexpr int kStateCapacity = 65536;  // what a state is expected to fit; larger ones are kept whole
constexpr const char* kModifiedMark = "*";
constexpr int kRestoredModificationCount = 100;

static_assert(kStateHeaderSize == kStateMagicSize + 1 + 4);

constexpr const char* kNotRecognized = "The saved data is not recognized, possibly corrupted data.";
constexpr const char* kTooNew =
    "This preset was created with a newer version of Orvek. You need to upgrade to load this.";
constexpr const char* kTooOld = "This preset is too old to open with your version of Orvek, sorry!";
constexpr const char* kIncomplete =
    "The saved data is incomplete, possibly corrupted data. Nothing was loaded.";

}  // namespace

// ---- Writing

int Tambrel::writeState(uint8_t* buffer, int size) const {
  assert(buffer != nullptr);
  size = std::max(size, 0);
  int position = 0;
  writeString(buffer, position, size, kStateMagic, kPresetNameLimit);
  writeInt(buffer, position, size, kVersion, 4);
  // Fields that no longer fit are skipped while the length still counts them.
  position += engine_.writeState(buffer + std::min(position, size),
                                static_cast<uint32_t>(std::max(size - position, 0)));
  position += sequencer_.writeState(buffer + std::min(position, size), std::max(size - position, 0));
  const std::string name = isModified() ? presetName_ + kModifiedMark : presetName_;
  writeString(buffer, position, size, name.c_str(), kPresetNameLimit);
  return position;
}

bool Tambrel::SerializeState(iplug::IByteChunk& chunk) const {
  const int start = chunk.Size();
  chunk.Resize(start + kStateCapacity);
  int length = writeState(chunk.GetData() + start, kStateCapacity);
  if (length > kStateCapacity) {
    // Only with sound names of thousands of characters: give the state the room it needs rather
    // than store it cut short.
    chunk.Resize(start + length);
    length = writeState(chunk.GetData() + start, length);
  }
  chunk.Resize(start + length);
  return true;
}

bool Tambrel::savePreset(const std::string& path) {
  const std::string previousName = presetName_;
  const int previousCount = modificationCount_.load(std::memory_order_relaxed);
  const int previousSaved = savedSequencerEditCount_;
  // The file holds the name without "*": saving clears the mark.
  presetName_ = stripExtension(fileNameOf(path));
  modificationCount_ = 0;
  savedSequencerEditCount_ = sequencer_.editCounter();

  std::vector<uint8_t> buffer(kStateCapacity, 0);
  int length = writeState(buffer.data(), kStateCapacity);
  if (length > kStateCapacity) {
    buffer.assign(static_cast<size_t>(length), 0);
    length = writeState(buffer.data(), length);
  }
  if (!writeFile(buffer.data(), static_cast<size_t>(length), path, true)) {
    // Nothing was saved: the instance is still as modified as it was.
    presetName_ = previousName;
    modificationCount_ = previousCount;
    savedSequencerEditCount_ = previousSaved;
    setStatusMessage(("couldn't save preset: " + path).c_str());
    return false;
  }
  return true;
}

// ---- Reading

int Tambrel::readState(const uint8_t* buffer, int size, Source origin) {
  ++loadCount_;
  if (buffer == nullptr) size = 0;
  size = std::max(size, 0);
  // The first eleven bytes must be the magic; the zero byte after it is not examined.
  if (!compareStringAt(buffer, 0, std::min(size, kStateMagicSize), kStateMagic, kStateMagicSize)) {
    setStatusMessage(kNotRecognized);
    return 0;
  }
  if (size < kStateHeaderSize) {
    setStatusMessage(kIncomplete);
    return 0;
  }
  int position = kStateMagicSize + 1;
  const int version = readInt(buffer, position, size, 4, 0);
  if (version > kVersion) {
    setStatusMessage(kTooNew);
    return 0;
  }
  if (version < kOldestStateVersion) {
    setStatusMessage(kTooOld);
    return 0;
  }

  // Check every block before anything changes.
  const int engineAt = position;
  const int engineLength =
      engine_.measureState(buffer + engineAt, static_cast<uint32_t>(size - engineAt));
  if (engineLength <= 0) {
    setStatusMessage(kIncomplete);
    return 0;
  }
  const int sequencerAt = engineAt + engineLength;
  int sequencerLength = 0;
  {
    Sequencer scratch(kSequencerTracks, kSequencerSteps, kSequencerReservedSteps);
    sequencerLength = scratch.readState(buffer + sequencerAt, size - sequencerAt, version);
  }
  if (sequencerLength < 0 || sequencerLength > size - sequencerAt) {
    setStatusMessage(kIncomplete);
    return 0;
  }
  int end = sequencerAt + sequencerLength;
  std::string name;
  bool nameModified = false;
  if (version >= kFirstVersionWithName) {
    // The name must be there, with its terminating zero (readString steps past the end
    // without one).
    if (end < size) name = readString(buffer, end, size);
    if (end == sequencerAt + sequencerLength || end > size) {
      setStatusMessage(kIncomplete);
      return 0;
    }
    if (matchString(name, kModifiedMark, MatchMode::kEnd, false)) {
      name.pop_back();
      nameModified = true;
    }
  }

  // The whole chunk is there: apply it.
  {
    const ParamEditBatch batch(*this, origin);
    const int engineRead = engine_.readState(buffer + engineAt, static_cast<uint32_t>(size - engineAt));
    assert(engineRead == engineLength);
    (void)engineRead;
  }
  selectedTrack_ = std::max(synthTrack(), 0);
  const int sequencerRead = sequencer_.readState(buffer + sequencerAt, size - sequencerAt, version);
  assert(sequencerRead == sequencerLength);
  (void)sequencerRead;
  saveUndoSnapshot(true);
  // The state's sounds, effects and LFO loops go to the audio thread now rather than at the next
  // idle tick: a host may process right after setState, and a note in that first block must find
  // them. (Before the first reset the engine is not ready; OnReset then hands them over.)
  engine_.setFx();
  modificationCount_ = nameModified ? kRestoredModificationCount : 0;
  savedSequencerEditCount_ = sequencer_.editCounter();
  presetName_ = name;
  return end;
}

bool Tambrel::isCurrentState(const uint8_t* buffer, int size) const {
  if (buffer == nullptr || size <= 0) return false;
  std::vector<uint8_t> current(static_cast<size_t>(size));
  return writeState(current.data(), size) == size && std::equal(current.begin(), current.end(), buffer);
}

int Tambrel::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
  if (startPos < 0 || startPos > chunk.Size()) return startPos;
  const uint8_t* bytes = chunk.GetData() + startPos;
  const int size = chunk.Size() - startPos;
  // A host that hands a new instance back the state it has just read from it (Ardour 7 does, before
  // it sets up processing) changes nothing; counted as a load, it would keep the first reset from
  // choosing the start-up preset.
  if (loadCount_ == 0 && isCurrentState(bytes, size)) return startPos + size;
  return startPos + readState(bytes, size, Source::kHostState);
}

bool Tambrel::loadPreset(const std::string& path) {
  const std::vector<uint8_t> bytes = readFileBytes(path);
  if (bytes.empty()) {
    setStatusMessage(("couldn't open preset: " + path).c_str());
    return false;
  }
  const float sync = hostSyncParam_->effectiveValue();
  const bool keepSync = !(sync == 0.0f);  // NaN counts as on
  const int n = readState(bytes.data(), static_cast<int>(bytes.size()));
  // A refused file changed nothing; keep its name and the modified mark too.
  if (n == 0) return false;
  // A preset never changes the host synchronisation.
  hostSyncParam_->setNormalized(keepSync ? 1.0f : 0.0f);
  presetName_ = stripExtension(fileNameOf(path));
  modificationCount_ = 0;
  refreshGUI();
  // Bytes after the chunk: loaded, but not a clean preset file.
  return n == static_cast<int>(bytes.size());
}

bool Tambrel::isModified() const {
  return modificationCount_.load(std::memory_order_relaxed) >= 1 ||
         sequencer_.editCounter() != savedSequencerEditCount_;
}

// ---- Status

void Tambrel::setStatusMessage(const char* text) {
  std::snprintf(statusText_, sizeof statusText_, "%s", text != nullptr ? text : "");
  statusTime_ = secondsSinceStart();
}
