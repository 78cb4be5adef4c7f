// The multi-file open prompt over the headless platform: the handler always runs, once, and the
// capture is released after it; refused extension lists show no prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolkitTestUtil.h"
#include "ui/toolkit/FileDialog.h"

namespace toolkit_test {
namespace {

using Paths = std::vector<std::string>;

struct PromptFixture {
  Surface s{100, 100};
  int calls = 0;
  Paths got;
  void prompt(const std::string& folder, const std::string& extensions) {
    promptForFiles(s.g(), folder, extensions, [this](const Paths& paths) {
      ++calls;
      got = paths;
    });
  }
};

TEST(PromptForFiles, ChosenFilesReachTheHandlerThenTheCaptureIsReleased) {
  PromptFixture f;
  f.s.platform().AnswerFilesPrompt({"/music/kick.wav", "/music/snare.wav", "/music/hat.wav"});
  f.prompt("/music/", "wav WAV aif AIF aiff AIFF");
  EXPECT_EQ(f.calls, 1);
  EXPECT_EQ(f.got, (Paths{"/music/kick.wav", "/music/snare.wav", "/music/hat.wav"}));
  const auto prompts = f.s.platform().RequestsOf("promptForFiles");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, "/music/");
  EXPECT_EQ(prompts[0].detail, "multiple [wav WAV aif AIF aiff AIFF]");
}

// Opened from a press (as the sound selectors' menu does): the press's capture ends with it.
class PromptOnPress : public IControl {
 public:
  explicit PromptOnPress(int& calls) : IControl(IRECT(0, 0, 100, 100)), calls_(calls) {}
  void OnMouseDown(float, float, const IMouseMod&) override {
    promptForFiles(*GetUI(), "", "wav", [this](const Paths&) { ++calls_; });
  }

 private:
  int& calls_;
};

TEST(PromptForFiles, ThePressCaptureIsReleased) {
  PromptFixture f;
  f.s.attach(new PromptOnPress(f.calls));
  f.s.platform().AnswerFilesPrompt({"/a.wav"});
  f.s.g().OnMouseDown(50, 50, IMouseMod(true));
  EXPECT_EQ(f.calls, 1);
  EXPECT_EQ(f.s.g().GetCapturedControl(), nullptr);
  EXPECT_FALSE(f.s.platform().RequestsOf("releaseCapture").empty());
}

TEST(PromptForFiles, CancelAndRefusedListsGiveAnEmptyList) {
  PromptFixture f;
  f.s.platform().CancelFilePrompt();
  f.prompt("", "wav");
  EXPECT_EQ(f.calls, 1);
  EXPECT_TRUE(f.got.empty());

  PromptFixture g;
  std::string tooMany;
  for (int i = 0; i < 60; ++i) tooMany += (i ? " ext" : "ext") + std::to_string(i);
  g.s.platform().AnswerFilesPrompt({"/x.wav"});
  g.prompt("", tooMany);
  EXPECT_EQ(g.calls, 1);
  EXPECT_TRUE(g.got.empty());
  EXPECT_TRUE(g.s.platform().RequestsOf("promptForFiles").empty());  // refused, not overrun

  PromptFixture h;  // an empty list filters nothing
  h.s.platform().AnswerFilesPrompt({"/any/file.bin"});
  h.prompt("", "");
  EXPECT_EQ(h.got, Paths{"/any/file.bin"});
}

}  // namespace
}  // namespace toolkit_test
