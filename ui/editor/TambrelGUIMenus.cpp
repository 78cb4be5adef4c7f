// TambrelGUI: the settings menu over the logo, the preset selector and the two sound-slot
// selectors, with their dialogs. Each action asks its drop-down whether a file or a command was
// chosen, so a file named like a command loads as a file. UI thread.
#include <string>
#include <vector>

#include "core/Text.h"
#include "framework/WDLString.h"
#include "framework/igraphics/IGraphics.h"
#include "plugin/Paths.h"
#include "ui/toolkit/StyleOwner.h"
#include "ui/editor/EditorDecisions.h"
#include "ui/editor/SoundView.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/toolkit/DirDropDown.h"
#include "ui/toolkit/FileDialog.h"

using iplug::igraphics::EFileAction;
using iplug::igraphics::IControl;

// ---- Settings menu

void TambrelGUI::buildSettingsMenu(DirDropDown& menu) {
  const float scale = graphics_ ? graphics_->GetDrawScale() : 1.f;
  menu.extraItems() = settingsMenuItems(scale);
}

void TambrelGUI::onSettingsMenuItem(IControl* caller) {
  auto* menu = dynamic_cast<DirDropDown*>(caller);
  if (!menu) return;
  const std::string& text = menu->chosenText();
  switch (settingsCommand(menu->choiceKind(), text)) {
    case SettingsCommand::kShowThemeFolder:
      revealFolder(menu->rootFolder());
      break;
    case SettingsCommand::kInvertColors:
      style_.invertColors();
      port->refreshEditor();
      break;
    case SettingsCommand::kRandomizeColors:
      style_.randomizeColors();
      port->refreshEditor();
      break;
    case SettingsCommand::kOpenManual:
      if (graphics_) graphics_->OpenURL(kManualUrl);
      break;
    case SettingsCommand::kShowProductInfo:
      if (graphics_)
        graphics_->ShowMessageBox(port->productInfoText().c_str(), "Product Info", iplug::igraphics::kMB_OK);
      break;
    case SettingsCommand::kResize: {
      // The canvas size stays fixed and the draw scale alone changes, because the layout's bounds
      // are given at scale 1: a percent of 150 becomes 1.5. The setting is stored even when there
      // is no graphics to resize.
      const ResizeChoice choice = parseResizeItem(text);
      if (graphics_)
        graphics_->Resize(kCanvasWidth, kCanvasHeight, static_cast<float>(choice.percent) / 100.f, true);
      port->setUserSetting("ui_size_percent", choice.digits);
      break;
    }
    case SettingsCommand::kLoadTheme:
      if (!menu->rootFolder().empty()) {
        const std::string name = themePathForChoice(menu->selectedPath(), "Theme/");
        // An empty name stops here. loadTheme would still pass it to port->setTheme and then show
        // the built-in theme, so the current theme would be replaced.
        if (!name.empty()) loadTheme(name);
      }
      break;
    case SettingsCommand::kNone:
      break;
  }
}

// ---- Preset selector

void TambrelGUI::onPresetMenuItem(IControl* caller) {
  auto* menu = dynamic_cast<DirDropDown*>(caller);
  if (!menu) return;
  switch (presetCommand(menu->choiceKind(), menu->chosenText())) {
    case PresetCommand::kSave: {
      if (!graphics_) break;
      WDL_String fileName("");
      WDL_String folder(presetsFolderPath().c_str());
      // The handler can run after this method has returned, so it captures this and none of the
      // locals.
      graphics_->PromptForFile(fileName, folder, EFileAction::Save, "orvek",
                               [this](const WDL_String& name, const WDL_String& dir) {
                                 onPresetSaveChosen(name.Get(), dir.Get());
                               });
      break;
    }
    case PresetCommand::kShowFolder:
      revealFolder(menu->rootFolder());
      break;
    case PresetCommand::kLoad:
      // Root and selection are joined with nothing between them, so the root must already end in a
      // separator. With either part empty, nothing is loaded.
      if (!menu->rootFolder().empty() && !menu->selectedPath().empty()) {
        port->loadPreset(menu->rootFolder() + menu->selectedPath());
        if (graphics_) graphics_->SetAllControlsDirty();
      }
      break;
    case PresetCommand::kNone:
      break;
  }
}

void TambrelGUI::onPresetSaveChosen(const std::string& fileName, const std::string& /*folder*/) {
  // An empty name, as from a cancelled dialog, saves nothing. The folder is ignored, so the file
  // name alone must tell the port where to write.
  if (!fileName.empty()) port->savePreset(fileName);
}

// ---- Sound-slot selectors

void TambrelGUI::buildBlobSlotMenu(int slot, DirDropDown& menu) {
  const Blob& sound = port->trackSounds(port->selectedTrack()).slot(slot);
  menu.extraItems() = blobSlotMenuItems(sound.present > 0);
}

void TambrelGUI::onBlobSlotMenuItem(int slot, IControl* caller) {
  auto* menu = dynamic_cast<DirDropDown*>(caller);
  // Slot 0 is A and slot 1 is B. Other numbers must stop here: onAudioFilesChosen, for one, would
  // treat any slot but 0 as B.
  if (!menu || (slot != 0 && slot != 1)) return;
  const int track = port->selectedTrack();
  switch (blobSlotCommand(menu->choiceKind(), menu->chosenText())) {
    case BlobSlotCommand::kSave: {
      if (!graphics_) break;
      WDL_String fileName("");
      WDL_String folder(soundsFolderPath().c_str());
      graphics_->PromptForFile(fileName, folder, EFileAction::Save, "blob",
                               [this, slot](const WDL_String& name, const WDL_String& dir) {
                                 onBlobSaveChosen(slot, name.Get(), dir.Get());
                               });
      break;
    }
    case BlobSlotCommand::kImport:
      if (graphics_)
        promptForFiles(*graphics_, soundsFolderPath(), kAudioImportFilter,
                       [this, slot](const std::vector<std::string>& paths) {
                         // The dialog can return several files; an empty list means that nothing
                         // was chosen, and no import starts.
                         if (!paths.empty()) onAudioFilesChosen(slot, paths);
                       });
      break;
    case BlobSlotCommand::kShowFolder:
      revealFolder(menu->rootFolder());
      break;
    case BlobSlotCommand::kDisable:
      // The port changes the slot before the undo snapshot is taken, so the snapshot holds the
      // state after the change. Enable and Load keep the same order.
      port->disableSound(track, slot, kOffSoundName);
      menu->setSelection(kOffSoundName);
      port->saveUndoSnapshot(false);
      break;
    case BlobSlotCommand::kEnable:
      port->resetSound(track, slot, kInitSoundName);
      menu->setSelection(kInitSoundName);
      port->saveUndoSnapshot(false);
      break;
    case BlobSlotCommand::kLoad:
      if (!menu->selectedPath().empty()) {
        // The path goes to the port as the menu gives it, without the root folder that the preset
        // branch puts in front.
        port->loadSound(track, slot, menu->selectedPath());
        port->saveUndoSnapshot(false);
        // Asks for a redraw; false keeps the blob editor's own action from running.
        if (SpectraBlob* blob = sound_->blobEditor()) blob->SetDirty(false);
        // The text comes from the slot after loading, not from the chosen path, so the selector
        // shows the name the slot now has.
        menu->setSelection(stripExtension(port->trackSounds(track).slot(slot).name));
      }
      break;
    case BlobSlotCommand::kNone:
      break;
  }
}

void TambrelGUI::onBlobSaveChosen(int slot, const std::string& fileName, const std::string& /*folder*/) {
  if (fileName.empty()) return;
  const std::string name = savedSoundName(fileName, soundsFolderPath());
  // The selector's text changes only after a successful save, so a failed one leaves the old name
  // showing.
  if (!port->saveSoundAs(port->selectedTrack(), slot, fileName, name)) return;
  if (DirDropDown* selector = sound_->slotSelector(slot)) selector->setSelection(name);
}

void TambrelGUI::onAudioFilesChosen(int slot, const std::vector<std::string>& paths) {
  port->importDroppedFiles(paths, slot == 0 ? ImportSlot::kA : ImportSlot::kB);
}

// The platform takes "/" separators here, so only the trailing one goes.
void TambrelGUI::revealFolder(const std::string& path) {
  if (!graphics_) return;
  // The call below takes a WDL_String it may modify, hence the local copy; its false opens the
  // folder itself instead of selecting it in its parent.
  WDL_String folder(folderToReveal(path).c_str());
  graphics_->RevealPathInExplorerOrFinder(folder, false);
}
