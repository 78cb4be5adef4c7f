// A four-entry ring that hands copies of a UI-side object (a track's Blob) to the audio thread
// without locks: the UI thread publishes a complete copy, the audio thread takes the newest one.
//
// Threads: publish runs on the UI thread only; acquire runs on the audio thread only.
//
// The UI thread writes entry (counter + 1) & 3 and then publishes it by incrementing counter
// (release). The audio thread loads counter (acquire), reads entry counter & 3 and acknowledges the
// counter value it took (release). The UI thread never writes the entry the audio thread took last:
// it publishes only while it is fewer than three entries ahead of the acknowledgement, so at most
// three newer entries exist and the fourth one, still in use, stays untouched. A publication held
// back that way is retried at the next call; the newest UI-side state always gets through once the
// audio thread has moved on.
#pragma once

#include <atomic>
#include <cstdint>

// T needs: int changeCount, int present, void assign(const T& source, bool withName).
template <typename T>
class SnapshotRing {
 public:
  static constexpr uint32_t kEntries = 4;
  static constexpr uint32_t kMask = kEntries - 1;
  static constexpr uint32_t kMaxLead = kEntries - 1;  // published entries ahead of the audio thread

  // UI thread: copies source into the ring when it differs from the newest entry (change count or
  // presence). Returns true when a copy was published; false when nothing changed or when the
  // audio thread still holds the entry that would be written (try again later).
  bool publish(const T& source) {
    const uint32_t count = counter_.load(std::memory_order_relaxed);  // only this thread writes it
    const T& newest = entries_[count & kMask];
    if (newest.changeCount == source.changeCount && newest.present == source.present) return false;
    if (count - acknowledged_.load(std::memory_order_acquire) >= kMaxLead) return false;
    T& entry = entries_[(count + 1) & kMask];
    entry.assign(source, false);
    entry.changeCount = source.changeCount;
    entry.present = source.present;
    counter_.store(count + 1, std::memory_order_release);
    return true;
  }

  // Audio thread: the newest complete entry. It stays valid and unchanged until the next acquire
  // on this ring.
  const T& acquire() {
    const uint32_t count = counter_.load(std::memory_order_acquire);
    acknowledged_.store(count, std::memory_order_release);
    return entries_[count & kMask];
  }

  // Either thread while the other is not running (construction, state set-up): the newest entry.
  const T& newestUnsynchronised() const {
    return entries_[counter_.load(std::memory_order_relaxed) & kMask];
  }

  // Audio thread: the present flag of the newest complete entry, without taking it. Safe without an
  // acknowledgement: the UI thread cannot write the newest entry until the audio thread has
  // acknowledged a newer one.
  int newestPresent() const { return entries_[counter_.load(std::memory_order_acquire) & kMask].present; }

  uint32_t publishedCount() const { return counter_.load(std::memory_order_acquire); }

 private:
  T entries_[kEntries];
  std::atomic<uint32_t> counter_{0};       // written: UI thread (release); read: audio (acquire)
  std::atomic<uint32_t> acknowledged_{0};  // written: audio thread (release); read: UI (acquire)
};
