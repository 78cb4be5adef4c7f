// The analyser progress dialog: rectangles, presses, progress, status and the queue hand-over.
// UI thread.
#include "ui/editor/AnalyzerDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Halves round up: 10.5 becomes 11 and -0.5 becomes 0.
float pixel(float v) { return std::floor(v + 0.5f); }
EditorRect pixelRect(float l, float t, float r, float b) {
  return {pixel(l), pixel(t), pixel(r), pixel(b)};
}

}  // namespace

// START's top edge, not its middle, lies on the vertical centre. Bounds of 1000 by 600 from the
// origin give START 320..680 by 300..360 and CANCEL 580..680 by 380..412. CANCEL is derived from
// the rounded START, so their right edges line up.
WizardRects analyzeWizardRects(const EditorRect& b) {
  const float cx = 0.5f * (b.L + b.R), cy = 0.5f * (b.T + b.B);
  WizardRects r;
  r.start = pixelRect(cx - 180.0f, cy, cx + 180.0f, cy + 60.0f);
  r.cancel = pixelRect(r.start.R - 100.0f, r.start.B + 20.0f, r.start.R, r.start.B + 52.0f);
  return r;
}

// This is START moved up 140 pixels with its height kept. With START at 300..360 the title takes
// 160..220, and the status takes 224..284 below it.
EditorRect analyzeWizardTitleRect(const WizardRects& r) {
  return {r.start.L, r.start.T - 140.0f, r.start.R, r.start.B - 140.0f};
}

EditorRect analyzeWizardStatusRect(const WizardRects& r) {
  return pixelRect(r.start.L, r.start.T - 76.0f, r.start.R, r.start.T - 16.0f);
}

int analyzeWizardPress(const WizardRects& r, int state, float x, float y) {
  if (!r.start.empty() && r.start.contains(x, y) && state == kWizardIdle) state = kWizardRunning;
  // Tested last, so CANCEL has the final say whatever the state was.
  if (!r.cancel.empty() && r.cancel.contains(x, y)) state = kWizardCancelled;
  return state;
}

float analyzeWizardProgress(int index, int count) {
  if (count <= 0) return 0.0f;  // nothing queued: no progress, never a division by zero
  // An index of -1, before the start, clamps to 0. The file being imported does not count as done:
  // index 3 of 4 gives 0.75.
  return std::clamp(static_cast<float>(static_cast<double>(index) / count), 0.0f, 1.0f);
}

// The inset applies on all sides, so a START 360 wide with inset 4 leaves 352 pixels, and index 1
// of 4 fills 88 of them.
EditorRect analyzeWizardProgressRect(const WizardRects& r, int index, int count) {
  const float inner = r.start.W() - 2.0f * kWizardProgressInset;
  const float left = r.start.L + kWizardProgressInset;
  return {left, r.start.T + kWizardProgressInset, left + inner * analyzeWizardProgress(index, count),
          r.start.B - kWizardProgressInset};
}

float analyzeWizardTitleSize(float width, float measured) {
  // The negated comparison also catches NaN, which a plain "measured <= 0" would let through.
  if (!(measured > 0.0f) || !std::isfinite(measured)) return kWizardTitleSize;
  return kWizardTitleSize * width / measured;
}

std::string analyzeWizardStatus(int state, int count, int index, const std::string& fileName) {
  // A long file name is cut: snprintf writes at most 255 characters and the terminator.
  char text[kWizardStatusCapacity];
  if (state == kWizardIdle)
    std::snprintf(text, sizeof(text), "Found %d files to be analyzed", count);
  else
    std::snprintf(text, sizeof(text), "Analyzing file %d of %d: %s", index + 1, count,
                  fileName.c_str());
  return text;
}

bool syncAnalyzeWizard(WizardFields& dialog, bool& visible, ImportQueueAccess& queue) {
  const ImportQueueStatus before = queue.status();
  const int index = before.index;
  dialog.index = index;
  dialog.count = before.count;
  if (!visible) {
    if (before.count == 0) return false;
    visible = true;
    dialog.state = kWizardIdle;  // every showing starts idle
    return true;
  }
  if (dialog.state == kWizardRunning && index < 0) queue.start();  // the idle timer imports
  if (dialog.state == kWizardCancelled) queue.clear();
  const ImportQueueStatus after = queue.status();
  if (after.count == 0) visible = false;
  // The name is looked up in the queue as it is now: a cancel has just emptied it. A start moved
  // the index from -1, so the name waits for the next tick.
  dialog.fileName = index >= 0 && index < after.count ? after.fileName : std::string();
  return false;
}
