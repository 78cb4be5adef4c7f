// SoundView: the Sound View (view group 0): the blob editor, the two sound-slot selectors and the
// fader between them, the tools, mirror, undo and redo buttons, the parameter column and the
// velocity curve. It owns these controls, runs their actions and the blob editor's, the slots',
// the velocity dots' and the undo counts' parts of the display tick. UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/igraphics/IControl.h"

class DirDropDown;
class EditorPort;
class KnobWidget;
class SpectraBlob;
class SvgButton;
class TambrelGUI;
class WaveEditor;
struct DisplaySnapshot;

class SoundView {
 public:
  SoundView(TambrelGUI& gui, EditorPort& port) : gui_(gui), port_(port) {}

  void build();
  // The controls follow track t: the blob editor's colour, the slots' names, the knobs' Params,
  // the velocity curve.
  void showTrack(int track);
  // After a load: the slots show the selected track's sound names; the blob editor redraws.
  void refreshSlots();

  // ---- Its parts of the display tick, in the tick's order
  void tickBlobEditor(const DisplaySnapshot& display, bool tonal);
  void tickSlotMarks();
  void tickVelocityDots(const DisplaySnapshot& display);
  void tickUndoRedo();

  void onToolButton(int tool, iplug::igraphics::IControl* caller);
  void onMirrorX(iplug::igraphics::IControl* caller);
  void onMirrorY(iplug::igraphics::IControl* caller);
  void onUndo(iplug::igraphics::IControl* caller);
  void onRedo(iplug::igraphics::IControl* caller);
  void onFileDroppedOnSlot(int slot, const char* utf8Path);

  SpectraBlob* blobEditor() const { return blobEditor_; }  // null when the build has none
  DirDropDown* slotSelector(int slot) const { return slotSelectors_[slot]; }  // 0 A, 1 B
  const std::vector<KnobWidget*>& soundKnobs() const { return soundKnobs_; }
  const std::vector<SvgButton*>& toolButtons() const { return toolButtons_; }  // Drag, Attract, Repel
  SvgButton* undoButton() const { return undoButton_; }
  SvgButton* redoButton() const { return redoButton_; }
  WaveEditor* velocityEditor() const { return velocityEditor_; }

  float toolSize = 0.f;           // blob-editor tool radius, pixels: 16 to 128
  int32_t lastUndoCount = -1;     // the counts the buttons show
  int32_t lastRedoCount = -1;

 private:
  // The blob editor's slot: a SpectraBlob, or a placeholder where the build has none.
  iplug::igraphics::IControl* makeBlobEditor(const iplug::igraphics::IRECT& bounds);
  void buildParameterColumn();

  TambrelGUI& gui_;
  EditorPort& port_;
  SpectraBlob* blobEditor_ = nullptr;
  DirDropDown* slotSelectors_[2] = {nullptr, nullptr};
  std::vector<KnobWidget*> soundKnobs_;
  std::vector<SvgButton*> toolButtons_;
  SvgButton* undoButton_ = nullptr;
  SvgButton* redoButton_ = nullptr;
  WaveEditor* velocityEditor_ = nullptr;
};
