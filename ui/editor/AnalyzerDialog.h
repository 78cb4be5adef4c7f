// The analyser progress dialog apart from painting: its rectangles for the editor's bounds, the
// state a press leads to, the status text, the progress bar, the title's size, and the display
// tick's hand-over with the plug-in's import queue. AnalyzeWizard draws these on the framework's
// surface. UI thread only (the import queue is only touched there).
#pragma once

#include <string>

#include "plugin/EditorPort.h"
#include "ui/editor/EditorGeometry.h"

// Dialog states.
constexpr int kWizardIdle = 0;
constexpr int kWizardRunning = 1;
constexpr int kWizardCancelled = 2;

constexpr float kWizardTitleSize = 48.0f;  // before it is fitted to the START button's width
constexpr float kWizardProgressInset = 4.0f;
constexpr int kWizardStatusCapacity = 256;  // characters of the status text, with its terminator

struct WizardRects {
  EditorRect start;
  EditorRect cancel;
};
WizardRects analyzeWizardRects(const EditorRect& bounds);
EditorRect analyzeWizardTitleRect(const WizardRects& rects);
EditorRect analyzeWizardStatusRect(const WizardRects& rects);

// The state after a press at (x, y): START starts from idle; CANCEL cancels in any state.
int analyzeWizardPress(const WizardRects& rects, int state, float x, float y);
// The fraction of the queue done, 0..1; 0 while nothing is queued.
float analyzeWizardProgress(int index, int count);
// The progress bar inside the START rectangle.
EditorRect analyzeWizardProgressRect(const WizardRects& rects, int index, int count);
// The title's size so that it spans width; the default size when the measure is not positive
// (a missing font measures 0).
float analyzeWizardTitleSize(float width, float measuredWidthAtDefault);
std::string analyzeWizardStatus(int state, int count, int index, const std::string& fileName);

// What the display tick keeps in the dialog.
struct WizardFields {
  int state = kWizardIdle;
  int count = -1;  // queued files
  int index = -1;  // the queue index being imported
  std::string fileName;
};
// One display tick: shows the dialog when files wait, starts the queue after START, empties it
// after CANCEL, hides the dialog when the queue is empty, and copies the current file's name.
// Returns whether the dialog needs a redraw because it was just shown.
bool syncAnalyzeWizard(WizardFields& dialog, bool& visible, ImportQueueAccess& queue);
