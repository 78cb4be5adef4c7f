// AnalyzeWizard: the modal dialog over the whole editor that shows the import queue: an idle
// page ("Found %d files to be analyzed" with START), a running page ("Analyzing file %d of %d:
// %s" with a progress bar) and CANCEL on both. It records presses in its state and draws; the
// editor's display tick moves the queue (syncWithQueue). UI thread.
#pragma once

#include <string>

#include "plugin/EditorPort.h"
#include "ui/editor/AnalyzerDialog.h"
#include "ui/toolkit/Widget.h"

class AnalyzeWizard : public Widget {
 public:
  // Style name "modal"; START and CANCEL placed from the bounds.
  AnalyzeWizard(const iplug::igraphics::IRECT& bounds, iplug::igraphics::IActionFunction action = nullptr);

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  // While running: a redraw on every display tick.
  void onDisplayTick() override;
  // The editor's display tick: shows, hides, starts or empties the queue as the state says.
  void syncWithQueue(ImportQueueAccess& queue);

  const WizardRects& rects() const { return rects_; }

  WizardFields fields;  // state, count, index, file name

 private:
  WizardRects rects_;
};
