// Field-by-field byte streams: every byte format of the program is written and read with these.
//
// A stream is a plain buffer, an int position that each call advances and an int size that bounds
// it. Writers advance the position even when a field does not fit or the buffer is null, so a pass
// with a null buffer measures a format and a pass over a short buffer reports what it needed.
// Readers never touch a byte at or beyond the size. Integers are little-endian unless a name says
// otherwise; floats are IEEE singles; strings are zero-terminated.
#pragma once

#include <cstdint>
#include <string>

// The n bytes (1..4) at position as an unsigned little-endian number, or 0 when they do not fit.
// With isSigned and n < 4 the value is read as two's complement; with n = 4 the 32 bits stand.
int32_t readInt(const uint8_t* buffer, int& position, int size, int n, int isSigned);
float readFloat(const uint8_t* buffer, int& position, int size);
// Up to the first zero byte before size; without one, the rest of the buffer (position = size + 1).
std::string readString(const uint8_t* buffer, int& position, int size);
// True when the zero-terminated string at buffer + offset (at most end - offset bytes) equals text
// (at most maxLength bytes).
bool compareStringAt(const uint8_t* buffer, int offset, int end, const char* text, int maxLength);

bool writeInt(uint8_t* buffer, int& position, int size, int32_t value, int n);
bool writeIntBigEndian(uint8_t* buffer, int& position, int size, uint32_t value, int n);
bool writeFloat(uint8_t* buffer, int& position, int size, float value);
// Copies what fits of the n bytes; true only when all were copied.
bool writeBytes(uint8_t* buffer, int& position, int size, const void* data, int n);
// Writes the text (at most maxLength bytes) and its terminator, or nothing when they do not fit.
bool writeString(uint8_t* buffer, int& position, int size, const char* text, int maxLength);
