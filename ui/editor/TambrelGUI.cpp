// TambrelGUI: construction, the order of OnAttached, the bars' fill, destruction and the helpers
// that place controls and load the built-in files; the editor's side of the plug-in's seam.
// UI thread.
#include "ui/editor/TambrelGUI.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/igraphics/IGraphics.h"
#include "plugin/EditorSeam.h"
#include "ui/editor/AnalyzeWizard.h"
#include "ui/editor/BottomBar.h"
#include "ui/editor/MixView.h"
#include "ui/editor/ModulateView.h"
#include "ui/editor/SequenceView.h"
#include "ui/editor/SoundView.h"
#include "ui/editor/TopBar.h"
#include "ui/editor/TrackColumn.h"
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
  // An index outside the table yields an empty name, never null, so editorResource can pass the
  // result straight to the lookup.
  return k >= 0 && k < kEditorResourceCount ? kEditorResourceNames[k] : "";
}

const ResourceEntry& editorResource(int k) {
  // Static, so the returned reference stays valid after the call. Its size of 0 is what the font
  // and SVG loaders test before touching the data.
  static const ResourceEntry kMissing{0, "", reinterpret_cast<const unsigned char*>("")};
  const ResourceEntry* entry = findResource(editorResourceName(k));
  return entry != nullptr ? *entry : kMissing;
}

// Taking the smaller and larger of the two ends lets a negative size extend left or up from the
// corner. Each edge is then rounded by itself, so rectangles that share an edge still meet, though
// a width may change. With x 10, width -4 and step 4, the edges 6 and 10 become 8 and 12: a tie
// rounds up.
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

void callControlAction(IControl* control) {
  if (control == nullptr || !control->GetActionFunction()) return;
  // If the action gives the control a new function, the one being run could be destroyed mid-call.
  // The local copy keeps it and its captures alive until it returns.
  iplug::igraphics::IActionFunction action = control->GetActionFunction();  // may replace itself
  action(control);
}

// ---- The editor window

TambrelGUI::TambrelGUI(EditorPort& owner, IGraphics* graphics)
    : IContainerBase(IRECT(0.f, 0.f, static_cast<float>(kCanvasWidth), static_cast<float>(kCanvasHeight))),
      port(&owner),
      graphics_(graphics),
      topBar_(std::make_unique<TopBar>(*this, owner)),
      trackColumn_(std::make_unique<TrackColumn>(*this, owner)),
      sound_(std::make_unique<SoundView>(*this, owner)),
      sequence_(std::make_unique<SequenceView>(*this, owner)),
      modulate_(std::make_unique<ModulateView>(*this, owner)),
      mix_(std::make_unique<MixView>(*this, owner)),
      bottomBar_(std::make_unique<BottomBar>(*this, owner)) {
  graphics->EnableMouseOver(true);  // the help box follows the hovered control
  // A failed font load leaves the framework's default face.
  loadFontResource(*graphics, "mainFont", editorResource(kResMainFont));
  loadFontResource(*graphics, "boldFont", editorResource(kResBoldFont));
  loadFontResource(*graphics, "bigFont", editorResource(kResBigFont));
  EditorPort* p = &owner;
  graphics->SetKeyHandlerFunc([p](const iplug::IKeyPress& key, bool isUp) { return keyHandler(p, key, isUp); });
  // The platform's notices (no file chooser, for example) are status text in the help box, not an
  // error box the user has to answer.
  graphics->SetNoticeFunc([this](const char* text) {
    if (bottomBar_ && bottomBar_->helpBox()) bottomBar_->helpBox()->setText(text, false, 0);
  });
}

TambrelGUI::~TambrelGUI() {
  port->setMetersShown(false);  // no editor shows the meters any more
  if (graphics_) graphics_->SetNoticeFunc(nullptr);  // it names this editor
}

bool TambrelGUI::keyHandler(EditorPort* owner, const iplug::IKeyPress& key, bool isUp) {
  return owner != nullptr && owner->handleUndoKey(key, isUp);
}

IControl* TambrelGUI::addControl(IControl* control, int group) {
  if (group < 0) group = 0;
  // Growing to group + 1 also creates the groups in between, empty: adding to group 3 first makes
  // four groups.
  if (viewGroups.size() < static_cast<size_t>(group) + 1) viewGroups.resize(static_cast<size_t>(group) + 1);
  viewGroups[static_cast<size_t>(group)].push_back(control);
  return AddChildControl(control);
}

void TambrelGUI::OnAttached() {
  topBar_->build();
  trackColumn_->build();
  sound_->build();
  sequence_->build(*trackColumn_);
  modulate_->build();
  mix_->build();
  bottomBar_->build();
  analyzerDialog_ = static_cast<AnalyzeWizard*>(
      addControl(new AnalyzeWizard(IRECT(0.f, 0.f, static_cast<float>(kCanvasWidth), static_cast<float>(kCanvasHeight))),
                 kDialogGroup));
  if (viewGroups.size() <= kDialogGroup) viewGroups.resize(kDialogGroup + 1);
  for (IControl* c : viewGroups[kDialogGroup]) c->Hide(true);
  selectTrack(port->selectedTrack(), false);
  setView(port->currentView());
  refreshMuteSolo();
  loadTheme(port->getUserSetting("ui_theme", false));
  port->setMetersShown(true);
  refreshCountdown = 3;
  GetUI()->SetDisplayTickFunc([this] { updateOnDisplayTick(); });
}

void TambrelGUI::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  // The fallback colour is fully transparent, so a theme without "main" ends at the alpha test
  // below and neither bar is filled.
  const iplug::igraphics::IColor main = style->getColorOr("main", iplug::igraphics::IColor(0, 0, 0, 0));
  if (main.A <= 0) return;
  g.FillRect(main, IRECT(0.f, 0.f, static_cast<float>(kCanvasWidth), static_cast<float>(kTopBarHeight)));
  g.FillRect(main, IRECT(0.f, static_cast<float>(kBottomBarTop), static_cast<float>(kCanvasWidth),
                         static_cast<float>(kCanvasHeight)));
}

// ---- The plug-in's seam: the plug-in layer cannot see this one, so the editor registers here.

namespace {

IGraphics* createEditorGraphics(iplug::igraphics::IGEditorDelegate& plugin, int width, int height, int fps,
                               float scale) {
  return new IGraphics(plugin, width, height, fps, scale);
}

TambrelGUI* openEditor(Tambrel& plugin, IGraphics& graphics) {
  auto* gui = new TambrelGUI(editorPortOf(plugin), &graphics);
  // First and tagged: its controls find its theme store there. Runs OnAttached, which builds the rest.
  graphics.AttachControl(gui, StyleHolder::kTag);
  return gui;
}

void refreshEditor(TambrelGUI& gui) { gui.refreshTrackControls(); }
void paramChangedInEditor(TambrelGUI& gui, int hostParamIndex) { gui.refreshParamKnobs(hostParamIndex); }

struct EditorRegistration {
  EditorRegistration() { registerTambrelEditor(); }
};
// Constructing this object at load time is what performs the registration; nothing else refers to
// it.
const EditorRegistration kRegisterAtLoad;

}  // namespace

void registerTambrelEditor() {
  static const bool done = [] {
    initHelpStringsMap();
    initHelpStrings();
    EditorSeam seam;
    seam.createGraphics = createEditorGraphics;
    seam.open = openEditor;
    seam.refresh = refreshEditor;
    seam.paramChanged = paramChangedInEditor;
    registerEditorSeam(seam);
    return true;
  }();
  (void)done;
}
