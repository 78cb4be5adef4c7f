// Byte streams: encodings checked against Python's struct module, and the measuring/bounds rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "tests/support/TestSupport.h"
#include "core/Bytes.h"

namespace {

// Checks the byte stream readers and writers, first against hex text printed by Python, then
// against fixed bytes for bounds, strings and comparisons. The integer and float calls take a
// buffer, a position passed by reference and an end, and they move the position by the full field
// width even when the field does not fit. That is what lets a null buffer measure a layout.
// kIntCases feeds both the Python script and the C++ loop, so the two must walk it in the same
// order.
struct IntCase {
  int64_t value;
  int n;
};

// Every integer width our formats use, at the boundaries and in between.
const std::vector<IntCase> kIntCases = {
    {0, 1},          {127, 1},        {128, 1},          {255, 1},        {-1, 1},
    {-128, 1},       {0x1234, 2},     {32767, 2},        {-32768, 2},     {65535, 2},
    {0x123456, 3},   {-1, 3},         {0x7FFFFF, 3},     {0x12345678, 4}, {-2, 4},
    {2147483647, 4}, {-2147483648LL, 4}, {0x00020003, 4},
};

}  // namespace

TEST(ByteStream, IntegerAndFloatEncodingsMatchPythonStruct) {
  const std::vector<float> floats = {0.0f, -0.0f, 1.0f, -1.5f, 3.14159265f, 1e-40f, 1e38f,
                                     INFINITY, 64.0f / 65535.0f};
  std::ostringstream script;
  // Masking to n bytes turns -1 in one byte into 255, which the unsigned formats accept. struct
  // has no three-byte format, so le packs four bytes and drops the last, while be drops leading
  // bytes.
  script << "import struct\n"
            "fmt={1:'<B',2:'<H',3:None,4:'<I'}\n"
            "def le(v,n):\n"
            "  v &= (1<<(8*n))-1\n"
            "  return struct.pack('<I',v)[:n] if n==3 else struct.pack(fmt[n],v)\n"
            "def be(v,n):\n"
            "  v &= (1<<(8*n))-1\n"
            "  return struct.pack('>I',v)[4-n:]\n";
  script << "cases=[";
  for (const IntCase& c : kIntCases) script << "(" << c.value << "," << c.n << "),";
  script << "]\nfloats=[";
  // Floats travel as bit patterns, so -0.0, the denormal 1e-40 and infinity reach Python without
  // passing through decimal text.
  for (float f : floats) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    script << "struct.unpack('<f',struct.pack('<I'," << bits << "))[0],";
  }
  script << "]\n"
            "for v,n in cases: print(le(v,n).hex(), be(v,n).hex())\n"
            "for f in floats: print(struct.pack('<f',f).hex())\n";
  std::istringstream expected(testing_support::runPython(script.str()));

  for (const IntCase& c : kIntCases) {
    std::vector<uint8_t> little(c.n), big(c.n);
    int pos = 0;
    // The end equals the field width, so the write has to succeed with no byte to spare.
    EXPECT_TRUE(writeInt(little.data(), pos, c.n, static_cast<int32_t>(c.value), c.n));
    pos = 0;
    EXPECT_TRUE(writeIntBigEndian(big.data(), pos, c.n, static_cast<uint32_t>(c.value), c.n));
    std::string wantLittle, wantBig;
    // Extraction skips blanks and newlines, so the tokens arrive in print order: little then big
    // for each case, then the floats.
    expected >> wantLittle >> wantBig;
    EXPECT_EQ(testing_support::hexBytes(little), wantLittle) << c.value << " in " << c.n;
    EXPECT_EQ(testing_support::hexBytes(big), wantBig) << c.value << " in " << c.n;
  }
  for (float f : floats) {
    std::vector<uint8_t> bytes(4);
    int pos = 0;
    writeFloat(bytes.data(), pos, 4, f);
    std::string want;
    expected >> want;
    EXPECT_EQ(testing_support::hexBytes(bytes), want) << f;
    pos = 0;
    const float back = readFloat(bytes.data(), pos, 4);
    // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
    EXPECT_EQ(std::memcmp(&back, &f, 4), 0);
  }
}

TEST(ByteStream, ReadIntSignedAndUnsignedWidths) {
  struct Case {
    std::vector<uint8_t> bytes;
    int isSigned;
    int32_t expected;
  } cases[] = {
      {{0x80}, 1, -128},          {{0x7F}, 1, 127},          {{0xFF}, 1, -1},
      {{0x80}, 0, 128},           {{0xFF, 0xFF}, 1, -1},     {{0x00, 0x80}, 1, -32768},
      {{0xFF, 0xFF}, 0, 65535},   {{0xFF, 0xFF, 0xFF}, 1, -1}, {{0x00, 0x00, 0x80}, 1, -8388608},
      {{0xFE, 0xFF, 0xFF, 0xFF}, 0, -2}, {{0x03, 0x00, 0x02, 0x00}, 1, 0x00020003},
  };
  // Bytes are little-endian and the sign comes from the top bit of the last one: 00 00 80 is
  // 0x800000, read as signed -8388608. At four bytes the result is an int32_t, so FE FF FF FF
  // gives -2 even when read as unsigned.
  for (const Case& c : cases) {
    int pos = 0;
    const int n = static_cast<int>(c.bytes.size());
    EXPECT_EQ(readInt(c.bytes.data(), pos, n, n, c.isSigned), c.expected);
    EXPECT_EQ(pos, n);
  }
}

TEST(ByteStream, ReadsPastTheEndGiveZeroAndStillAdvance) {
  const uint8_t bytes[3] = {1, 2, 3};
  int pos = 1;
  // Two bytes remain at position 1 but four are wanted: no partial value is built, and the
  // position still becomes 1 + 4.
  EXPECT_EQ(readInt(bytes, pos, 3, 4, 0), 0);
  EXPECT_EQ(pos, 5);
  pos = 0;
  EXPECT_EQ(readFloat(bytes, pos, 3), 0.0f);
  EXPECT_EQ(pos, 4);
  pos = 0;
  EXPECT_EQ(readFloat(nullptr, pos, 100), 0.0f);
  EXPECT_EQ(pos, 4);
  // A negative or huge position never touches memory.
  pos = -8;
  EXPECT_EQ(readInt(bytes, pos, 3, 2, 0), 0);
  pos = 2147483600;
  EXPECT_EQ(readInt(bytes, pos, 3, 4, 0), 0);
}

TEST(ByteStream, ReadStringWithAndWithoutTerminator) {
  const uint8_t terminated[] = {'a', 'b', 'c', 0, 'x'};
  int pos = 0;
  EXPECT_EQ(readString(terminated, pos, 5), "abc");
  EXPECT_EQ(pos, 4);
  // This read starts on the 'x' at index 4 and is ended by the size, not by a zero byte.
  EXPECT_EQ(readString(terminated, pos, 5), "x");
  EXPECT_EQ(pos, 6);  // no terminator: size + 1
  // Already beyond the end, so the position stays put instead of growing with each call.
  EXPECT_EQ(readString(terminated, pos, 5), "");
  EXPECT_EQ(pos, 6);
  const uint8_t open[] = {'a', 'b', 'c'};
  pos = 0;
  EXPECT_EQ(readString(open, pos, 3), "abc");
  EXPECT_EQ(pos, 4);
  pos = 0;
  // Unlike readFloat, a null buffer leaves the position alone, since there is no string length to
  // add.
  EXPECT_EQ(readString(nullptr, pos, 3), "");
  EXPECT_EQ(pos, 0);
}

TEST(ByteStream, WritersMeasureWithANullBufferAndNeverWritePartialStrings) {
  int pos = 0;
  // The result is false because nothing was stored, yet the position adds up: 4 + 4 + 3 characters
  // and a zero byte = 12.
  EXPECT_FALSE(writeInt(nullptr, pos, 0, 7, 4));
  EXPECT_FALSE(writeFloat(nullptr, pos, 0, 1.0f));
  EXPECT_FALSE(writeString(nullptr, pos, 0, "abc", 100));
  EXPECT_EQ(pos, 12);

  uint8_t buffer[8];
  std::memset(buffer, 0xAA, sizeof buffer);
  pos = 3;
  EXPECT_FALSE(writeString(buffer, pos, 8, "hello", 100));  // needs 6, 5 left
  EXPECT_EQ(pos, 9);
  for (uint8_t b : buffer) EXPECT_EQ(b, 0xAA);
  pos = 2;
  // From position 2 the six bytes end exactly at 8, so this fits.
  EXPECT_TRUE(writeString(buffer, pos, 8, "hello", 100));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 2)), "hello");
  pos = 0;
  EXPECT_TRUE(writeString(buffer, pos, 8, "truncated", 3));  // max length cuts the text
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "tru");

  // writeBytes copies what fits and says whether all did.
  std::memset(buffer, 0, sizeof buffer);
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  pos = 5;
  // Only indexes 5 to 7 are free and take 1, 2, 3; the position still moves by all five.
  EXPECT_FALSE(writeBytes(buffer, pos, 8, data, 5));
  EXPECT_EQ(pos, 10);
  EXPECT_EQ(buffer[5], 1);
  EXPECT_EQ(buffer[7], 3);
  pos = 9;
  // The start is already past the end: nothing is copied, and 9 + 5 gives 14.
  EXPECT_FALSE(writeBytes(buffer, pos, 8, data, 5));
  EXPECT_EQ(pos, 14);
  pos = 0;
  EXPECT_TRUE(writeBytes(buffer, pos, 8, data, 5));
  // Integer fields that do not fit are not written at all.
  pos = 6;
  EXPECT_FALSE(writeInt(buffer, pos, 8, -1, 4));
  // This 2 was left by the writeBytes call at position 5; the later one from 0 reached only index
  // 4.
  EXPECT_EQ(buffer[6], 2);  // unchanged
}

TEST(ByteStream, CompareStringAtNeedsTheWholeWord) {
  const uint8_t magic[] = {'T', 'a', 'm', 'b', 0, 'Z'};
  EXPECT_TRUE(compareStringAt(magic, 0, 6, "Tamb", 100));
  // A matching prefix is not enough: the stored word goes on with 'b' where the wanted one ends.
  EXPECT_FALSE(compareStringAt(magic, 0, 6, "Tam", 100));
  EXPECT_FALSE(compareStringAt(magic, 0, 6, "Tambr", 100));
  const uint8_t longer[] = {'T', 'a', 'm', 'b', 'x', 0};
  EXPECT_FALSE(compareStringAt(longer, 0, 6, "Tamb", 100));
  // The end bounds the stored string even without a terminator.
  EXPECT_TRUE(compareStringAt(longer, 0, 4, "Tamb", 100));
}
