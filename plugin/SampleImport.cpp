// Collecting dropped audio files, analysing them into sound files, and the queue step (see
// SampleImport.h).
#include "plugin/SampleImport.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "engine/analyser/Analyser.h"
#include "plugin/AudioDecoder.h"
#include "plugin/Paths.h"
#include "core/Files.h"
#include "core/Text.h"

namespace {

// Turns dropped paths into entries, and each entry into a sound file by way of a job that owns one
// analysis. The analysis reads the audio in two passes, and the job then encodes and writes the
// result. Direct import runs a job to its end in one call, while the queue gives it a limited
// number of frames per tick; both go through the same step methods. Finished states are kept, so
// stepping again does no more work.
constexpr int64_t kBlockFrames = 4096;
// The summed magnitudes of a file have to exceed this, or it is refused as silent.
constexpr float kImportSilenceSum = 1e-30f;

}  // namespace

bool hasExtension(const std::string& path, const std::vector<std::string>& extensions,
                  bool ignoreCase) {
  for (const std::string& extension : extensions) {
    if (matchString(path, extension, MatchMode::kEnd, ignoreCase)) return true;
  }
  return false;
}

void collectImportEntries(const std::vector<std::string>& paths,
                          std::vector<std::pair<std::string, std::string>>& entries) {
  for (const std::string& path : paths) {
    const PathKind kind = pathKind(path);
    if (kind == PathKind::kFile && hasExtension(path, kAudioExtensions, true)) {
      std::string folder, name;
      splitPath(path, &folder, &name);
      entries.emplace_back(folder, name);
    } else if (kind == PathKind::kFolder) {
      // Trailing separators are cut so that the last part is the folder's own name; a lone "/" is
      // kept.
      std::string trimmed = path;
      while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) {
        trimmed.pop_back();
      }
      std::string parent, folderName;
      splitPath(trimmed, &parent, &folderName);
      for (const std::string& relative : listFiles(trimmed)) {
        if (hasExtension(relative, kAudioExtensions, true)) {
          // Dropping "/a/Kit/" with "low/x.wav" inside enters "Kit/low/x.wav", so the sound keeps
          // its subfolders.
          entries.emplace_back(parent, folderName + "/" + relative);
        }
      }
    }
  }
}

ImportSlot firstImportSlot(ImportSlot slot, float transformNormalized) {
  if (slot != ImportSlot::kNone) return slot;
  return transformNormalized > 0.5f ? ImportSlot::kB : ImportSlot::kA;
}

AudioFileAnalysis::AudioFileAnalysis(std::string path) : path_(std::move(path)) {}

// An empty reason keeps the message the reader has already filled in; otherwise the text reads
// like "x.wav" is silent, with the name in quotes. The scanner and the block are released, as no
// later step uses them.
AudioFileAnalysis::State AudioFileAnalysis::fail(std::string& message, const std::string& why) {
  if (!why.empty()) {
    message.assign(1, '"');
    message += fileNameOf(path_);
    message += "\" ";
    message += why;
  }
  scanner_.reset();
  block_ = {};
  return state_ = State::kFailed;
}

// After the first pass: refuse what holds no sound, else go back for the trimming pass.
AudioFileAnalysis::State AudioFileAnalysis::endOfMeasure(std::string& message) {
  // Tested before silence, because a file without frames also has a sum of 0 and would be reported
  // as silent.
  if (frames_ == 0) return fail(message, "holds no samples");
  // The negated comparison also refuses a sum that is NaN.
  if (!(magnitudes_ > kImportSilenceSum) || !scanner_->measured()) {
    // A stereo file whose channels cancel sounds fine on headphones: say why it was refused.
    const bool cancelled = reader_.channelCount() > 1 && reader_.channelsHeldSound();
    return fail(message, cancelled ? "is silent when mixed to mono" : "is silent");
  }
  if (!reader_.rewind(message)) return fail(message, "");
  pass_ = Pass::kTrim;
  return state_;
}

// The file is opened by the first step, not by the constructor. The budget runs on across the
// passes, so one call can end the measuring and begin the trimming. The end of a pass shows only
// as a read of 0 frames: a budget used up exactly at the last frame leaves the end to the next
// step.
AudioFileAnalysis::State AudioFileAnalysis::step(int64_t maxFrames, Blob& out,
                                                 std::string& message) {
  // With no budget the loop never runs, and a caller stepping until the end would wait forever.
  assert(maxFrames > 0);
  if (state_ != State::kReading) return state_;
  if (pass_ == Pass::kOpen) {
    if (!reader_.open(path_, message)) return fail(message, "");
    scanner_ = std::make_unique<AudioTrimScanner>(static_cast<float>(reader_.sampleRate()), 0);
    block_.resize(kBlockFrames);
    pass_ = Pass::kMeasure;
  }
  for (int64_t budget = maxFrames; budget > 0;) {
    const int64_t got = reader_.readMono(block_.data(), std::min(budget, kBlockFrames), message);
    if (got < 0) return fail(message, "");
    budget -= got;
    framesRead_ += got;
    if (pass_ == Pass::kMeasure) {
      if (got == 0) {
        // On success the pass is now kTrim, and the loop goes on with the budget unchanged, since
        // 0 frames were read.
        if (endOfMeasure(message) != State::kReading) return state_;
        continue;
      }
      // The limit is tested before each sample, so adding stops once it is passed and later blocks
      // skip the loop.
      for (int64_t i = 0; i < got && !(magnitudes_ > kImportSilenceSum); ++i) {
        magnitudes_ += std::fabs(block_[i]);
      }
      scanner_->measure(block_.data(), got);
      frames_ += got;
    } else {
      if (got == 0) {
        // The one place that hands out to the scanner, after the whole trimming pass; earlier
        // failures leave it untouched.
        if (!scanner_->analyze(out, true)) return fail(message, "gives no sound to analyse");
        scanner_.reset();
        block_ = {};
        return state_ = State::kDone;
      }
      scanner_->trim(block_.data(), got);
    }
  }
  return state_;
}

bool analyzeAudioFile(const std::string& path, Blob& out, std::string& message) {
  AudioFileAnalysis analysis(path);
  AudioFileAnalysis::State state;
  do {
    state = analysis.step(std::numeric_limits<int64_t>::max(), out, message);
  } while (state == AudioFileAnalysis::State::kReading);
  return state == AudioFileAnalysis::State::kDone;
}

// The path is joined from the members, as the parameters have been moved from. This relies on
// folder_ and name_ being declared before analysis_.
SampleImportJob::SampleImportJob(std::string folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)), analysis_(folder_ + name_) {
  // "Kit/low/x.wav" becomes "0 User/Kit/low/x".
  blob_.name = kUserSoundFolder + stripExtension(name_);
}

// Encoding and writing happen in the step that ends the analysis, on top of its frame budget.
SampleImportJob::State SampleImportJob::step(int64_t maxFrames) {
  if (state_ != State::kReading) return state_;
  switch (analysis_.step(maxFrames, blob_, message_)) {
    case AudioFileAnalysis::State::kReading:
      return state_;
    case AudioFileAnalysis::State::kFailed:
      return state_ = State::kRefused;
    case AudioFileAnalysis::State::kDone:
      break;
  }
  // The call without a buffer only yields the size; the second has to return the same number, or
  // the job is refused before the disk is touched.
  const int size = blob_.write(nullptr, 0, nullptr);
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  if (blob_.write(bytes.data(), size, nullptr) != size) {
    message_ = fileNameOf(name_);
    message_ += " could not be encoded";
    return state_ = State::kRefused;
  }
  const std::string file = soundsFolderPath() + blob_.name + kSoundExtension;
  if (!writeFile(bytes.data(), bytes.size(), file, true)) {
    message_ = "could not write " + file;
    return state_ = State::kRefused;
  }
  // Set only after the write succeeded, so a refused job has an empty sound name.
  soundName_ = blob_.name;
  return state_ = State::kWritten;
}

// Only one of the two outputs is set: soundName on success, message on failure.
bool writeImportedSound(const std::string& folder, const std::string& name,
                        std::string& soundName, std::string& message) {
  SampleImportJob job(folder, name);
  while (job.step(std::numeric_limits<int64_t>::max()) == SampleImportJob::State::kReading) {
  }
  if (job.state() != SampleImportJob::State::kWritten) {
    message = job.message();
    return false;
  }
  soundName = job.soundName();
  return true;
}

// A tick works on one entry at most. The tick after the last entry clears the queue, leaving
// importedCount and refusals as they are.
void stepImportQueue(ImportQueue& queue, int64_t maxFrames,
                     const ImportFinishedFunction& finished) {
  const int32_t count = static_cast<int32_t>(queue.entries.size());
  if (queue.index < 0) return;
  if (queue.index >= count) {
    queue.entries.clear();
    queue.index = -1;
    queue.job.reset();
    return;
  }
  if (queue.job == nullptr) {
    const auto& entry = queue.entries[static_cast<size_t>(queue.index)];
    queue.job = std::make_unique<SampleImportJob>(entry.first, entry.second);
  }
  if (queue.job->step(maxFrames) == SampleImportJob::State::kReading) return;
  // Taken out of the queue first, so queue.job is already null while finished runs, yet the job
  // lives until this function returns.
  const std::unique_ptr<SampleImportJob> job = std::move(queue.job);
  finished(*job);
  // Refused entries are passed over too, so one bad file does not hold up the rest.
  ++queue.index;
}
