// The analyser dialog on the framework's surface: presses through the dispatch, the queue
// hand-over showing and hiding it, and pictures of its idle and running pages with the progress
// bar measured in pixels.
#include <gtest/gtest.h>

#include <string>

#include "EditorTestScreen.h"  // beside this file
#include "plugin/SampleImport.h"
#include "ui/editor/AnalyzeWizard.h"

namespace editor_test {
namespace {

ImportQueue queueOf(int n) {
  ImportQueue q;
  for (int i = 0; i < n; ++i) q.entries.emplace_back("/in/", "Drums/snare" + std::to_string(i) + ".wav");
  return q;
}

// Pixels of the progress bar's colour along a row of START below its label, from its inner left edge.
int progressPixels(const Screen& s, const IColor& text) {
  int n = 0;
  for (float x = 216 + 4; x < 576 - 4; ++x) n += near(s.pixel(x + 0.5f, 352), text, 12) ? 1 : 0;
  return n;
}

TEST(AnalyzeWizardWidget, StartProgressCancelAndHiding) {
  Screen s;
  auto* dialog = static_cast<AnalyzeWizard*>(s.g.AttachControl(new AnalyzeWizard(IRECT(0, 0, 792, 602))));
  dialog->Hide(true);
  s.g.SetDisplayTickFunc([dialog] { dialog->onDisplayTick(); });  // as the editor's tick does
  ImportQueue queue = queueOf(3);
  const auto access = accessImportQueue(queue);
  const StyleOwner& style = s.delegate;
  const IColor text = style.getColorOr("modal_txt", IColor(245, 245, 235, 90));

  dialog->syncWithQueue(*access);  // files wait: shown, idle
  EXPECT_FALSE(dialog->IsHidden());
  s.g.OnFrame();
  s.writePicture("analyzer_idle");
  EXPECT_EQ(progressPixels(s, text), 0);  // "START" is a label, no bar

  s.press(300, 320);  // START
  s.release(300, 320);
  EXPECT_EQ(dialog->fields.state, kWizardRunning);
  dialog->syncWithQueue(*access);
  EXPECT_EQ(queue.index, 0);
  dialog->syncWithQueue(*access);
  s.g.OnFrame();
  s.writePicture("analyzer_file1of3");
  EXPECT_EQ(progressPixels(s, text), 0);  // file 1 of 3: empty
  queue.index = 1;
  dialog->syncWithQueue(*access);
  s.g.OnFrame();
  s.writePicture("analyzer_file2of3");
  EXPECT_NEAR(progressPixels(s, text), 352.0 / 3, 1.0);
  EXPECT_EQ(dialog->fields.fileName, "Drums/snare1.wav");

  s.press(300, 320);  // START again while running: nothing
  EXPECT_EQ(dialog->fields.state, kWizardRunning);
  s.press(520, 400);  // CANCEL
  EXPECT_EQ(dialog->fields.state, kWizardCancelled);
  dialog->syncWithQueue(*access);
  EXPECT_TRUE(queue.entries.empty());
  EXPECT_TRUE(dialog->IsHidden());

  // Shown again, it starts idle; a queue emptied elsewhere (count 0) hides it at the next tick.
  queue = queueOf(4);
  dialog->syncWithQueue(*access);
  EXPECT_FALSE(dialog->IsHidden());
  EXPECT_EQ(dialog->fields.state, kWizardIdle);
  queue.entries.clear();
  dialog->syncWithQueue(*access);
  EXPECT_TRUE(dialog->IsHidden());
  EXPECT_EQ(dialog->fields.count, 0);
}

TEST(AnalyzeWizardWidget, RunningPageRedrawsOnEveryDisplayTick) {
  Screen s;
  auto* dialog = static_cast<AnalyzeWizard*>(s.g.AttachControl(new AnalyzeWizard(IRECT(0, 0, 792, 602))));
  s.g.OnFrame();
  dialog->onDisplayTick();
  EXPECT_FALSE(dialog->IsDirty());
  dialog->fields.state = kWizardRunning;
  dialog->onDisplayTick();
  EXPECT_TRUE(dialog->IsDirty());
}

}  // namespace
}  // namespace editor_test
