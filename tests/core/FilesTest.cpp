// Files and listings against trees built in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TestSupport.h"
#include "core/Files.h"

namespace fs = std::filesystem;
using testing_support::TempFolder;

namespace {

// Builds small trees in a TempFolder and checks lookups, whole-file reads, writes and listings
// against them. touch() creates the parent folders it needs, so a test can name a deep file
// directly, and names() turns a listing into strings with "/" after folders so that one comparison
// covers name, kind and order. Paths are made by plain concatenation, which works because
// tmp.path() ends in "/".
void touch(const std::string& path, const std::string& text = "x") {
  fs::create_directories(fs::path(path).parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // test looks at the file.
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const DirEntry& e : entries) out.push_back(e.name + (e.folder ? "/" : ""));
  return out;
}

}  // namespace

TEST(Files, ExistenceAndKindTellFoldersFromFiles) {
  TempFolder tmp;
  touch(tmp.path() + "a.txt");
  fs::create_directory(tmp.path() + "folder");
  EXPECT_TRUE(fileExists(tmp.path() + "a.txt"));
  EXPECT_FALSE(fileExists(tmp.path() + "folder"));
  EXPECT_FALSE(fileExists(tmp.path() + "missing"));
  EXPECT_EQ(pathKind(tmp.path() + "folder"), PathKind::kFolder);
  EXPECT_EQ(pathKind(tmp.path() + "folder/"), PathKind::kFolder);
  EXPECT_EQ(pathKind(tmp.path() + "a.txt"), PathKind::kFile);
  EXPECT_EQ(pathKind(tmp.path() + "missing"), PathKind::kNeither);
}

TEST(Files, ReadWholeFilesAndEmptyResultsForMissingOnes) {
  TempFolder tmp;
  // The explicit length keeps the zero byte and what follows it; built from the literal alone, the
  // string would stop after "a".
  const std::string binary("a\0b\xff", 4);
  touch(tmp.path() + "bin", binary);
  EXPECT_EQ(readTextFile(tmp.path() + "bin"), binary);
  EXPECT_EQ(readFileBytes(tmp.path() + "bin").size(), 4u);
  EXPECT_TRUE(readFileBytes(tmp.path() + "missing").empty());
  EXPECT_EQ(readTextFile(tmp.path()), "");  // a folder reads as nothing
}

TEST(Files, WriteCreatesFolderChainsOnlyWhenAsked) {
  TempFolder tmp;
  const std::string deep = tmp.path() + "a/b/c/file.bin";
  const uint8_t data[3] = {1, 2, 3};
  EXPECT_FALSE(writeFile(data, 3, deep, false));
  // The refused write must not leave even the first folder of the chain behind.
  EXPECT_FALSE(fs::exists(tmp.path() + "a"));
  EXPECT_TRUE(writeFile(data, 3, deep, true));
  EXPECT_EQ(readFileBytes(deep), std::vector<uint8_t>({1, 2, 3}));
  EXPECT_TRUE(writeTextFile("text", tmp.path() + "x/y.txt"));
  EXPECT_EQ(readTextFile(tmp.path() + "x/y.txt"), "text");
}

TEST(Files, WriteReplacesWholeAndLeavesNoTemporaryBehind) {
  TempFolder tmp;
  const std::string path = tmp.path() + "settings.dat";
  ASSERT_TRUE(writeTextFile("a long first version of the file", path));
  // The second text is shorter on purpose: writing over the old bytes without cutting the file
  // would leave the tail of the first.
  ASSERT_TRUE(writeTextFile("short", path));
  EXPECT_EQ(readTextFile(path), "short");
  // Counts the folder's entries: the settings file alone, with no helper file next to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(Files, FailedWriteReportsFailureAndKeepsWhatWasThere) {
  TempFolder tmp;
  // The target is a folder: nothing may replace it.
  fs::create_directory(tmp.path() + "taken");
  touch(tmp.path() + "taken/keep.txt", "keep");
  EXPECT_FALSE(writeTextFile("new", tmp.path() + "taken"));
  EXPECT_EQ(readTextFile(tmp.path() + "taken/keep.txt"), "keep");
  // The parent is a file: the folder chain cannot be made.
  touch(tmp.path() + "file", "old");
  EXPECT_FALSE(writeTextFile("new", tmp.path() + "file/child.txt"));
  EXPECT_EQ(readTextFile(tmp.path() + "file"), "old");
  // No stray temporaries either way.
  for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(Files, ListFilesSkipsHiddenRespectsDepthAndSortsEachFolder) {
  TempFolder tmp;
  touch(tmp.path() + "b.blob");
  touch(tmp.path() + "a.blob");
  touch(tmp.path() + ".hidden");
  touch(tmp.path() + ".hiddenfolder/x.blob");
  touch(tmp.path() + "Sub/b.blob");
  touch(tmp.path() + "Sub/A.blob");
  touch(tmp.path() + "Sub/Deeper/c.blob");
  touch(tmp.path() + "c.blob");
  const std::string root = tmp.path().substr(0, tmp.path().size() - 1);  // no trailing "/"
  // A folder's own files come before those of its subfolders, so "c.blob" precedes "Sub/A.blob".
  // Names are relative to the root, and nothing inside a hidden folder appears.
  EXPECT_EQ(listFiles(root), (std::vector<std::string>{"a.blob", "b.blob", "c.blob", "Sub/A.blob",
                                                        "Sub/b.blob", "Sub/Deeper/c.blob"}));
  ListOptions flat;
  // Depth 0 means the root's own files. Depth 1 adds the two in Sub, making five, and still leaves
  // out Sub/Deeper.
  flat.maxDepth = 0;
  EXPECT_EQ(listFiles(tmp.path(), flat), (std::vector<std::string>{"a.blob", "b.blob", "c.blob"}));
  flat.maxDepth = 1;
  EXPECT_EQ(listFiles(tmp.path(), flat).size(), 5u);
  EXPECT_TRUE(listFiles(tmp.path() + "missing/").empty());
}

TEST(Files, ListFilesDoesNotFollowLinksToFolders) {
  TempFolder tmp;
  touch(tmp.path() + "kit/a.blob");
  touch(tmp.path() + "other/b.blob");
  // This link points back to a folder that contains it, so a listing that followed it would
  // descend again and again.
  ASSERT_EQ(::symlink(tmp.path().c_str(), (tmp.path() + "kit/loop").c_str()), 0);
  // Following this one would list other/b.blob a second time under kit.
  ASSERT_EQ(::symlink((tmp.path() + "other").c_str(), (tmp.path() + "kit/elsewhere").c_str()), 0);
  ASSERT_EQ(::symlink((tmp.path() + "other/b.blob").c_str(), (tmp.path() + "kit/linked.blob").c_str()), 0);
  ASSERT_EQ(::symlink((tmp.path() + "missing.blob").c_str(), (tmp.path() + "kit/gone.blob").c_str()), 0);
  // A link to a file counts as a file, so linked.blob is listed under its own name.
  EXPECT_EQ(listFiles(tmp.path()),
            (std::vector<std::string>{"kit/a.blob", "kit/linked.blob", "other/b.blob"}));
  // A folder listing shows links to folders as folders; a dangling link is never listed.
  ListOptions options;
  options.sort = true;
  EXPECT_EQ(names(listDirectory(tmp.path() + "kit", options)),
            (std::vector<std::string>{"elsewhere/", "loop/", "a.blob", "linked.blob"}));
}

TEST(Files, ListDirectorySortsFoldersFirstIgnoringCase) {
  TempFolder tmp;
  fs::create_directory(tmp.path() + "beta");
  fs::create_directory(tmp.path() + "Alpha");
  touch(tmp.path() + "alpha.txt");
  touch(tmp.path() + ".dot");
  ListOptions options;
  options.sort = true;
  // "beta/" comes before "alpha.txt" because kind is compared before name.
  EXPECT_EQ(names(listDirectory(tmp.path(), options)),
            (std::vector<std::string>{"Alpha/", "beta/", "alpha.txt"}));
  options.skipHidden = false;
  // The dot file is now counted too: two folders and two files.
  EXPECT_EQ(listDirectory(tmp.path(), options).size(), 4u);
}

TEST(Files, CompareDirEntriesOrder) {
  EXPECT_TRUE(compareDirEntries({"kit", false}, {"kit 2", false}));
  EXPECT_FALSE(compareDirEntries({"kit 2", false}, {"kit", false}));
  EXPECT_TRUE(compareDirEntries({"Kick", false}, {"kit", false}));
  EXPECT_TRUE(compareDirEntries({"zzz", true}, {"aaa", false}));
  // Names that differ only in case are equal in this order: both directions give false, as a
  // strict weak ordering for sorting requires.
  EXPECT_FALSE(compareDirEntries({"ABC", false}, {"abc", false}));
  EXPECT_FALSE(compareDirEntries({"abc", false}, {"ABC", false}));
}
