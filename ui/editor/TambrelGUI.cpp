// TambrelGUI: construction, the order of OnAttached, the bars' fill, destruction and the helpers
// that place controls and load the built-in files; the editor's side of the plug-in's seam.
// UI thread.
#include "ui/editor/TambrelGUI.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/BandSynth.h"
#include "framework/igraphics/IGraphics.h"
#include "plugin/EditorSeam.h"
#include "plugin/Tambrel.h"
#include "ui/editor/AnalyzeWizard.h"
#include "ui/toolkit/StyleOwner.h"
#include "ui/toolkit/TextBox.h"

using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IRECT;
using iplug::igraphics::ISVG;

namespace {

// The editor's resource table, in the order of EditorResource.
constexpr const char* kEditorResourceNames[kEditorResourceCount] = {
    "Barlow-500.ttf",   "Barlow-600.ttf",    "blob.vert",        "blob_dome.jpg",
    "blob_glass.frag",  "eraser.svg",        "finger-drag.svg",  "helpStrings.txt",
    "lock.svg",         "lock_open.svg",     "magnet.svg",       "pauseIcon.svg",
    "playIcon.svg",     "reflectHori.svg",   "reflectVert.svg",  "style_default.txt",
    "theme_default.txt", "undo.svg",         "unundo.svg",       "orvek600.ttf",
    "orvekLogo.svg"};

}  // namespace

const char* editorResourceName(int k) {
  return k >= 0 && k < kEditorResourceCount ? kEditorResourceNames[k] : "";
}

const ResourceEntry& editorResource(int k) {
  static const ResourceEntry kMissing{0, "", reinterpret_cast<const unsigned char*>("")};
  const ResourceEntry* entry = findResource(editorResourceName(k));
  return entry != nullptr ? *entry : kMissing;
}

IRECT makeGridRect(float x, float y, float width, float height, float step) {
  float l = std::fmin(x, x + width), r = std::fmax(x, x + width);
  float t = std::fmin(y, y + height), b = std::fmax(y, y + height);
  if (step > 0.f) {
    auto snap = [step](float edge) { return std::floor(edge / step + 0.5f) * step; };
    l = snap(l), t = snap(t), r = snap(r), b = snap(b);
  }
  return IRECT(l, t, r, b);
}

bool loadFontResource(IGraphics& g, const char* fontID, const ResourceEntry& entry) {
  if (entry.size == 0) return false;
  // The framework keeps what it is given; a copy of our own keeps the table read-only.
  std::vector<unsigned char> copy(entry.data, entry.data + entry.size);
  return g.LoadFont(fontID, copy.data(), static_cast<int>(copy.size()));
}

ISVG loadSvgResource(IGraphics& g, const ResourceEntry& entry) {
  if (entry.size == 0) return ISVG();
  return g.LoadSVG(entry.name, entry.data, static_cast<int>(entry.size), "px", 72.f);
}

bool isTonalMode(const Tambrel& plugin) {
  const Param* synthTrack =
      const_cast<BandSynth&>(plugin.engine).findParam("Synth", "SynthTrack");
  return synthTrack != nullptr && synthTrack->effectiveValue() >= 0.f;
}

Param* engineParam(BandSynth& engine, int group, int slot, int offset) {
  if (group < 0 || group >= kParamGroupCount) return nullptr;
  const std::vector<int>& starts = engine.paramIndex[static_cast<size_t>(group)];
  if (slot < 0 || slot >= static_cast<int>(starts.size())) return nullptr;
  const int index = starts[static_cast<size_t>(slot)] + offset;
  if (index < 0 || index >= static_cast<int>(engine.params.size())) return nullptr;
  return &engine.params[static_cast<size_t>(index)];
}

void callControlAction(IControl* control) {
  if (control == nullptr || !control->GetActionFunction()) return;
  iplug::igraphics::IActionFunction action = control->GetActionFunction();  // may replace itself
  action(control);
}

// ---- The editor window

TambrelGUI::TambrelGUI(Tambrel* owner, IGraphics* graphics)
    : IContainerBase(IRECT(0.f, 0.f, static_cast<float>(kCanvasWidth), static_cast<float>(kCanvasHeight))),
      plugin(owner),
      engine(&owner->engine),
      graphics_(graphics) {
  graphics->EnableMouseOver(true);  // the help box follows the hovered control
  // A failed font load leaves the framework's default face.
  loadFontResource(*graphics, "mainFont", editorResource(kResMainFont));
  loadFontResource(*graphics, "boldFont", editorResource(kResBoldFont));
  loadFontResource(*graphics, "bigFont", editorResource(kResBigFont));
  Tambrel* p = owner;
  graphics->SetKeyHandlerFunc([p](const iplug::IKeyPress& key, bool isUp) { return keyHandler(p, key, isUp); });
  // The platform's notices (no file chooser, for example) are status text in the help box, not an
  // error box the user has to answer.
  graphics->SetNoticeFunc([this](const char* text) {
    if (helpBox) helpBox->setText(text, false, 0);
  });
}

TambrelGUI::~TambrelGUI() {
  engine->meterFlag = 0;  // no editor shows the meters any more
  if (graphics_) graphics_->SetNoticeFunc(nullptr);  // it names this editor
}

bool TambrelGUI::keyHandler(Tambrel* owner, const iplug::IKeyPress& key, bool isUp) {
  return owner != nullptr && owner->handleUndoKey(key, isUp);
}

IControl* TambrelGUI::addControl(IControl* control, int group) {
  if (group < 0) group = 0;
  if (viewGroups.size() < static_cast<size_t>(group) + 1) viewGroups.resize(static_cast<size_t>(group) + 1);
  viewGroups[static_cast<size_t>(group)].push_back(control);
  return AddChildControl(control);
}

void TambrelGUI::OnAttached() {
  buildTopBarAndColumn();
  buildTrackColumn();
  buildSoundView();
  buildSequenceView();
  buildModulateView();
  buildMixView();
  buildBottomBar();
  analyzerDialog = static_cast<AnalyzeWizard*>(
      addControl(new AnalyzeWizard(IRECT(0.f, 0.f, static_cast<float>(kCanvasWidth), static_cast<float>(kCanvasHeight))),
                 kDialogGroup));
  if (viewGroups.size() <= kDialogGroup) viewGroups.resize(kDialogGroup + 1);
  for (IControl* c : viewGroups[kDialogGroup]) c->Hide(true);
  selectTrack(plugin->selectedTrack, false);
  setView(plugin->currentView);
  refreshMuteSolo();
  loadTheme(plugin->getUserSetting("ui_theme", false));
  engine->meterFlag = 1;
  refreshCountdown = 3;
  GetUI()->SetDisplayTickFunc([this] { updateOnDisplayTick(); });
}

void TambrelGUI::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  const iplug::igraphics::IColor main = style->getColorOr("main", iplug::igraphics::IColor(0, 0, 0, 0));
  if (main.A <= 0) return;
  g.FillRect(main, IRECT(0.f, 0.f, static_cast<float>(kCanvasWidth), static_cast<float>(kTopBarHeight)));
  g.FillRect(main, IRECT(0.f, static_cast<float>(kBottomBarTop), static_cast<float>(kCanvasWidth),
                         static_cast<float>(kCanvasHeight)));
}

// ---- The plug-in's seam: the plug-in layer cannot see this one, so the editor registers here.

namespace {

TambrelGUI* openEditor(Tambrel& plugin, IGraphics& graphics) {
  auto* gui = new TambrelGUI(&plugin, &graphics);
  graphics.AttachControl(gui);  // runs OnAttached, which builds the rest
  return gui;
}

void refreshEditor(TambrelGUI& gui) { gui.refreshTrackControls(); }
void paramChangedInEditor(TambrelGUI& gui, int hostParamIndex) { gui.refreshParamKnobs(hostParamIndex); }

struct EditorRegistration {
  EditorRegistration() { registerTambrelEditor(); }
};
const EditorRegistration kRegisterAtLoad;

}  // namespace

void registerTambrelEditor() {
  static const bool done = [] {
    initHelpStringsMap();
    initHelpStrings();
    EditorSeam seam;
    seam.open = openEditor;
    seam.refresh = refreshEditor;
    seam.paramChanged = paramChangedInEditor;
    registerEditorSeam(seam);
    return true;
  }();
  (void)done;
}
