// Byte-stream readers and writers.
#include "core/Bytes.h"

#include <cstring>

namespace {

// position + n <= size without overflowing int for any position and n.
bool fits(int position, int size, int n) {
  // The sum is taken in 64 bits: position 2147483647 with n = 4 gives 2147483651, which is above
  // any int size, where an int sum would overflow.
  return position >= 0 && n >= 0 && static_cast<int64_t>(position) + n <= size;
}

}  // namespace

int32_t readInt(const uint8_t* buffer, int& position, int size, int n, int isSigned) {
  uint32_t value = 0;
  if (buffer != nullptr && n >= 1 && n <= 4 && fits(position, size, n)) {
    for (int k = 0; k < n; ++k) value |= static_cast<uint32_t>(buffer[position + k]) << (8 * k);
    if (isSigned && n < 4) {
      const uint32_t signBit = 1u << (8 * n - 1);
      // For n = 1 and the byte 0xFE, signBit is 0x80 and the mask is 0xFFFFFF00, so value becomes
      // 0xFFFFFFFE, which is -2.
      if (value & signBit) value |= ~((signBit << 1) - 1);  // sign-extend
    }
  }
  // The position moves even when nothing was read, so a caller can read a run of fields and
  // compare position with size once at the end.
  position += n;
  return static_cast<int32_t>(value);
}

float readFloat(const uint8_t* buffer, int& position, int size) {
  float value = 0.0f;
  if (buffer != nullptr && fits(position, size, 4)) {
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits |= static_cast<uint32_t>(buffer[position + k]) << (8 * k);
    std::memcpy(&value, &bits, sizeof value);
  }
  position += 4;
  return value;
}

std::string readString(const uint8_t* buffer, int& position, int size) {
  if (buffer == nullptr || position < 0 || position >= size) return {};
  const uint8_t* start = buffer + position;
  const void* zero = std::memchr(start, 0, static_cast<size_t>(size - position));
  if (zero == nullptr) {
    std::string text(reinterpret_cast<const char*>(start), static_cast<size_t>(size - position));
    // One past size counts the missing terminator: with size 5 and position 2 the text has three
    // bytes and position becomes 6, while a terminated string that ends the buffer leaves it at 5.
    position = size + 1;
    return text;
  }
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
  position += static_cast<int>(length) + 1;
  return std::string(reinterpret_cast<const char*>(start), length);
}

bool compareStringAt(const uint8_t* buffer, int offset, int end, const char* text, int maxLength) {
  if (buffer == nullptr || text == nullptr || offset < 0) return false;
  const size_t room = end > offset ? static_cast<size_t>(end - offset) : 0;
  const size_t a = strnlen(reinterpret_cast<const char*>(buffer + offset), room);
  // Both lengths are capped before the comparison: with maxLength 3, "abcdef" equals a stored
  // "abc" but not a stored "abcd", whose length is 4.
  const size_t b = strnlen(text, maxLength > 0 ? static_cast<size_t>(maxLength) : 0);
  return a == b && std::memcmp(buffer + offset, text, a) == 0;
}

bool writeInt(uint8_t* buffer, int& position, int size, int32_t value, int n) {
  const bool ok = buffer != nullptr && n >= 1 && n <= 4 && fits(position, size, n);
  if (ok) {
    const uint32_t bits = static_cast<uint32_t>(value);
    // Bits above the n low bytes are dropped and the result is still true: 300 with n = 1 stores
    // 44.
    for (int k = 0; k < n; ++k) buffer[position + k] = static_cast<uint8_t>(bits >> (8 * k));
  }
  position += n;
  return ok;
}

bool writeIntBigEndian(uint8_t* buffer, int& position, int size, uint32_t value, int n) {
  const bool ok = buffer != nullptr && n >= 1 && n <= 4 && fits(position, size, n);
  if (ok) {
    // 0x1234 with n = 2 is shifted by 8 and then by 0, so 0x12 is stored before 0x34.
    for (int k = 0; k < n; ++k) buffer[position + k] = static_cast<uint8_t>(value >> (8 * (n - 1 - k)));
  }
  position += n;
  return ok;
}

bool writeFloat(uint8_t* buffer, int& position, int size, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return writeInt(buffer, position, size, static_cast<int32_t>(bits), 4);
}

bool writeBytes(uint8_t* buffer, int& position, int size, const void* data, int n) {
  bool ok = false;
  if (buffer != nullptr && data != nullptr && position >= 0 && n > 0) {
    const int64_t room = static_cast<int64_t>(size) - position;
    // A position at or past size makes room zero or negative and nothing is copied. With position
    // 6, size 8 and n = 4, two bytes are copied and position becomes 10.
    const int64_t count = room < n ? room : n;
    if (count >= 1) {
      std::memcpy(buffer + position, data, static_cast<size_t>(count));
      ok = count == n;
    }
  }
  position += n;
  return ok || n == 0;
}

bool writeString(uint8_t* buffer, int& position, int size, const char* text, int maxLength) {
  // A null text is written as an empty string, which still takes one byte for the terminator.
  const int length = text == nullptr ? 0 : static_cast<int>(strnlen(text, maxLength > 0 ? static_cast<size_t>(maxLength) : 0));
  const bool ok = buffer != nullptr && fits(position, size, length + 1);
  if (ok) {
    if (length > 0) std::memcpy(buffer + position, text, static_cast<size_t>(length));
    buffer[position + length] = 0;
  }
  position += length + 1;
  return ok;
}
