// The open-file prompt's filter text, its buffer limits and the answer handed to the handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/toolkit/FileFilter.h"

namespace {

using namespace std::string_literals;

TEST(FileFilter, PatternsAndDefaultExtension) {
  struct Case {
    const char* list;
    const char* pattern;
    const char* defaultExt;
  } cases[] = {
      {"wav WAV aif AIF aiff AIFF", "*.wav;*.WAV;*.aif;*.AIF;*.aiff;*.AIFF", "wav"},
      {"wav", "*.wav", "wav"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const FileFilter filter = buildFileFilter(c.list);
    EXPECT_TRUE(filter.ok) << c.list;
    EXPECT_EQ(filter.pattern, c.pattern) << c.list;
    EXPECT_EQ(filter.defaultExt, c.defaultExt) << c.list;
  }
  EXPECT_EQ(buildFileFilter("wav").filterBuffer(), "*.wav\0*.wav\0\0"s);
  EXPECT_EQ(buildFileFilter("").filterBuffer(), "");
}

TEST(FileFilter, ListsBeyondTheBuffersAreRefused) {
  // n extensions of 3 letters: pattern 5 n + (n - 1) units, the filter twice that plus 3.
  std::string list;
  for (int n = 1; n <= 40; ++n) {
    list += (n > 1 ? " " : "") + "abc"s;
    const size_t pattern = 5 * static_cast<size_t>(n) + static_cast<size_t>(n - 1);
    const FileFilter filter = buildFileFilter(list);
    EXPECT_EQ(filter.ok, 2 * pattern + 3 <= FileFilter::kFilterUnits) << n;
    if (!filter.ok) {
      EXPECT_TRUE(filter.pattern.empty());
    }
  }
  EXPECT_TRUE(buildFileFilter(std::string(15, 'x')).ok);
  EXPECT_FALSE(buildFileFilter(std::string(16, 'x')).ok);  // the default extension needs its zero
}

TEST(FileFilter, TheHandlerGetsNothingOnFailure) {
  const std::vector<std::string> paths{"/a/x.wav", "", "/a/y.wav"};
  EXPECT_EQ(chosenFiles(true, paths), (std::vector<std::string>{"/a/x.wav", "/a/y.wav"}));
  EXPECT_TRUE(chosenFiles(false, paths).empty());
}

}  // namespace
