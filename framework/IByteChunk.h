// iplug::IByteChunk: a growable byte buffer for plug-in state; writers append, readers take a
// position and return the position after what they read, or -1 when it does not fit.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace iplug {

class IByteChunk {
 public:
  int Size() const { return static_cast<int>(bytes_.size()); }
  // New bytes are zero. Returns the new size.
  int Resize(int newSize) {
    bytes_.resize(static_cast<size_t>(newSize < 0 ? 0 : newSize), 0);
    return Size();
  }
  void Clear() { bytes_.clear(); }
  uint8_t* GetData() { return bytes_.data(); }
  const uint8_t* GetData() const { return bytes_.data(); }

  // Appends; returns the new size.
  int PutBytes(const void* data, int size) {
    if (size > 0) {
      const auto* p = static_cast<const uint8_t*>(data);
      bytes_.insert(bytes_.end(), p, p + size);
    }
    return Size();
  }
  int GetBytes(void* out, int size, int startPos) const {
    if (startPos < 0 || size < 0 || startPos > Size() - size) return -1;
    if (size > 0) std::memcpy(out, bytes_.data() + startPos, static_cast<size_t>(size));
    return startPos + size;
  }

  // Plain values in the machine's byte order (little-endian on every target we build for).
  template <typename T>
  int Put(const T* value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return PutBytes(value, static_cast<int>(sizeof(T)));
  }
  template <typename T>
  int Get(T* value, int startPos) const {
    static_assert(std::is_trivially_copyable_v<T>);
    return GetBytes(value, static_cast<int>(sizeof(T)), startPos);
  }

  bool IsEqual(const IByteChunk& other) const { return bytes_ == other.bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace iplug
