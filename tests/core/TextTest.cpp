// Path and string helpers.
#include <gtest/gtest.h>

#include "core/Clock.h"
#include "core/Text.h"

// Runs the path, matching and splitting helpers over tables of inputs with their expected results,
// and checks that the clock keeps its order. Both slash kinds separate folders. For a path that
// ends in one, fileNameOf still gives the last folder with its slash, while splitPath gives an
// empty file.
TEST(Text, PathSplitting) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
    const char* file;
  } cases[] = {
      {"a/b/c.txt", "c.txt", "a/b/", "c.txt"},
      {"a/b/", "b/", "a/b/", ""},
      {"a\\b\\c.blob", "c.blob", "a\\b\\", "c.blob"},
      {"plain", "plain", "", "plain"},
      {"", "", "", ""},
      {"/", "/", "/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileNameOf(c.path), c.name) << c.path;
    std::string folder, file;
    splitPath(c.path, &folder, &file);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(file, c.file) << c.path;
  }
  splitPath("a/b", nullptr, nullptr);  // both outputs may be omitted
}

TEST(Text, CutsAndExtensions) {
  // The last argument is how many characters to keep from the separator on: 1 keeps the slash, 0
  // drops it.
  EXPECT_EQ(cutAtLast("a/b/c", '/', 1), "a/b/");
  EXPECT_EQ(cutAtLast("a/b/c", '/', 0), "a/b");
  EXPECT_EQ(cutAtLast("abc", '/', 0), "abc");
  EXPECT_EQ(stripExtension("name"), "name");
  EXPECT_EQ(stripExtension("a.b.c"), "a.b");
  EXPECT_EQ(stripExtension("my.folder/name"), "my");
  // Only ASCII letters change; the two bytes of a UTF-8 letter pass through untouched.
  EXPECT_EQ(toLowerCase("Kick DRUM 1\xC3\x84"), "kick drum 1\xC3\x84");
}

TEST(Text, MatchString) {
  struct Case {
    const char* text;
    const char* pattern;
    MatchMode mode;
    bool ignoreCase;
    bool expected;
  } cases[] = {
      {"Factory/Start Kit", "start", MatchMode::kContains, true, true},
      {"Factory/Start Kit", "start", MatchMode::kContains, false, false},
      {"x.wav", ".WAV", MatchMode::kEnd, true, true},
      {"x.wav", ".WAV", MatchMode::kEnd, false, false},
      {"x.wav", "x.", MatchMode::kStart, false, true},
      {"x.wav", "wav", MatchMode::kStart, false, false},
      {"ab", "abc", MatchMode::kContains, false, false},
      {"anything", "", MatchMode::kStart, false, true},
      {"", "", MatchMode::kEnd, false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchString(c.text, c.pattern, c.mode, c.ignoreCase), c.expected)
        << c.text << " / " << c.pattern << " mode " << static_cast<int>(c.mode);
}

TEST(Text, Splitting) {
  using V = std::vector<std::string>;
  // splitByChar drops empty pieces, whereas splitString below keeps them, even a last one.
  EXPECT_EQ(splitByChar("a\n\nb\n", '\n'), (V{"a", "b"}));
  EXPECT_EQ(splitByChar("\n\n", '\n'), V{});
  EXPECT_EQ(splitByChar("", '\n'), V{});
  // The separator is matched whole: in "b,, c" the first comma has no blank after it, so it stays
  // with "b".
  EXPECT_EQ(splitString("a, b,, c", ", "), (V{"a", "b,", "c"}));
  EXPECT_EQ(splitString("a||b|", "|"), (V{"a", "", "b", ""}));
  EXPECT_EQ(splitString("", "|"), (V{""}));
}

TEST(Clock, NeverDecreasesAndCanBeFrozen) {
  double previous = secondsSinceStart();
  for (int i = 0; i < 1000; ++i) {
    const double now = secondsSinceStart();
    EXPECT_GE(now, previous);
    previous = now;
  }
  setSecondsSinceStartForTesting(12.5);
  EXPECT_EQ(secondsSinceStart(), 12.5);
  // A negative time releases the frozen clock, and real time must not be behind the last reading
  // taken before the freeze.
  setSecondsSinceStartForTesting(-1.0);
  EXPECT_GE(secondsSinceStart(), previous);
}
