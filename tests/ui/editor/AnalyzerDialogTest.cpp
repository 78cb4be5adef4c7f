// The analyser dialog without a surface: rectangles for the editor's bounds, presses, progress,
// title size, status text and the display tick's hand-over with the import queue.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/SampleImport.h"
#include "ui/editor/AnalyzerDialog.h"

namespace {

constexpr EditorRect kEditor{0, 0, 792, 602};

ImportQueue queueOf(int n) {
  ImportQueue q;
  for (int i = 0; i < n; ++i) q.entries.emplace_back("/in/", "kick" + std::to_string(i) + ".wav");
  return q;
}

}  // namespace

TEST(AnalyzerDialog, RectanglesForTheEditorsBounds) {
  const WizardRects r = analyzeWizardRects(kEditor);
  EXPECT_EQ(r.start, (EditorRect{216, 301, 576, 361}));
  EXPECT_EQ(r.cancel, (EditorRect{476, 381, 576, 413}));
  EXPECT_EQ(analyzeWizardTitleRect(r), (EditorRect{216, 161, 576, 221}));
  EXPECT_EQ(analyzeWizardStatusRect(r), (EditorRect{216, 225, 576, 285}));
  // Odd bounds round each edge to the pixel.
  const WizardRects odd = analyzeWizardRects({0, 0, 101, 51});
  EXPECT_EQ(odd.start, (EditorRect{std::floor(50.5f - 180 + 0.5f), 26, 231, 86}));
}

TEST(AnalyzerDialog, PressesFollowTheStateTable) {
  const WizardRects r = analyzeWizardRects(kEditor);
  struct Case {
    const char* name;
    int state;
    float x, y;
    int after;
  };
  const Case cases[] = {
      {"START from idle runs", kWizardIdle, 300, 320, kWizardRunning},
      {"START's top-left corner is inside", kWizardIdle, 216, 301, kWizardRunning},
      {"START's right edge is outside", kWizardIdle, 576, 320, kWizardIdle},
      {"START while running changes nothing", kWizardRunning, 300, 320, kWizardRunning},
      {"START after CANCEL changes nothing", kWizardCancelled, 300, 320, kWizardCancelled},
      {"CANCEL from idle", kWizardIdle, 500, 400, kWizardCancelled},
      {"CANCEL while running", kWizardRunning, 500, 400, kWizardCancelled},
      {"elsewhere nothing", kWizardRunning, 10, 10, kWizardRunning},
  };
  for (const Case& c : cases) EXPECT_EQ(analyzeWizardPress(r, c.state, c.x, c.y), c.after) << c.name;
}

TEST(AnalyzerDialog, ProgressTitleAndStatus) {
  const WizardRects r = analyzeWizardRects(kEditor);
  EXPECT_FLOAT_EQ(analyzeWizardProgressRect(r, 0, 3).W(), 0.0f);
  EXPECT_NEAR(analyzeWizardProgressRect(r, 1, 3).W(), 352.0f / 3, 1e-3f);
  EXPECT_FLOAT_EQ(analyzeWizardProgressRect(r, 5, 3).W(), 352.0f);
  EXPECT_FLOAT_EQ(analyzeWizardProgressRect(r, -1, 3).W(), 0.0f);
  EXPECT_FLOAT_EQ(analyzeWizardProgressRect(r, 0, 0).W(), 0.0f);  // never 0 / 0
  EXPECT_FLOAT_EQ(analyzeWizardProgressRect(r, 2, 0).W(), 0.0f);
  EXPECT_EQ(analyzeWizardProgressRect(r, 1, 3).L, 220.0f);
  EXPECT_FLOAT_EQ(analyzeWizardTitleSize(360, 180), 96.0f);
  EXPECT_FLOAT_EQ(analyzeWizardTitleSize(360, 0), 48.0f);  // a missing font measures 0
  EXPECT_EQ(analyzeWizardStatus(kWizardIdle, 3, -1, ""), "Found 3 files to be analyzed");
  EXPECT_EQ(analyzeWizardStatus(kWizardRunning, 3, 0, "kick.wav"), "Analyzing file 1 of 3: kick.wav");
  EXPECT_EQ(analyzeWizardStatus(kWizardRunning, 3, 0, std::string(400, 'x')).size(), 255u);
}

TEST(AnalyzerDialog, DisplayTickHandOver) {
  WizardFields d;
  bool visible = false;
  ImportQueue q = queueOf(3);
  const auto access = accessImportQueue(q);
  // Hidden with files waiting: shown idle, nothing else this tick.
  d.state = kWizardCancelled;
  EXPECT_TRUE(syncAnalyzeWizard(d, visible, *access));
  EXPECT_TRUE(visible);
  EXPECT_EQ(d.state, kWizardIdle);
  EXPECT_EQ(d.count, 3);
  EXPECT_EQ(q.index, -1);
  // Idle: the queue waits.
  EXPECT_FALSE(syncAnalyzeWizard(d, visible, *access));
  EXPECT_EQ(q.index, -1);
  EXPECT_EQ(d.fileName, "");
  // START: the next tick starts the queue at 0.
  d.state = kWizardRunning;
  syncAnalyzeWizard(d, visible, *access);
  EXPECT_EQ(q.index, 0);
  syncAnalyzeWizard(d, visible, *access);
  EXPECT_EQ(d.index, 0);
  EXPECT_EQ(d.fileName, "kick0.wav");
  q.index = 2;  // the idle timer imported two
  syncAnalyzeWizard(d, visible, *access);
  EXPECT_EQ(d.fileName, "kick2.wav");
  // CANCEL: the queue is emptied and the dialog hidden in the same tick.
  d.state = kWizardCancelled;
  syncAnalyzeWizard(d, visible, *access);
  EXPECT_TRUE(q.entries.empty());
  EXPECT_FALSE(visible);
  EXPECT_EQ(d.fileName, "");
  // Hidden and empty: stays hidden. Visible with count 0: hidden at the next tick.
  EXPECT_FALSE(syncAnalyzeWizard(d, visible, *access));
  EXPECT_FALSE(visible);
  visible = true;
  syncAnalyzeWizard(d, visible, *access);
  EXPECT_FALSE(visible);
  EXPECT_EQ(d.count, 0);
}
