// The editor window's test fixture: a plug-in made by its factory inside the offline host, with a
// fresh data root, whose editor is opened as a host opens it (OpenWindow, headless).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "framework/igraphics/IGraphics.h"
#include "plugin/Tambrel.h"
#include "tests/support/TestSupport.h"
#include "ui/editor/BottomBar.h"
#include "ui/editor/MixView.h"
#include "ui/editor/ModulateView.h"
#include "ui/editor/SequenceView.h"
#include "ui/editor/SoundView.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/editor/TopBar.h"
#include "ui/editor/TrackColumn.h"
#include "ui/toolkit/Widget.h"


namespace gui_test {

using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IRECT;

struct Editor {
  testing_support::TempDataRoot root;
  std::unique_ptr<iplug::OfflineHost> host;
  Tambrel* plugin = nullptr;
  IGraphics* g = nullptr;
  TambrelGUI* gui = nullptr;

  // sizePercent: the "ui_size_percent" setting the editor opens with ("" for none).
  explicit Editor(const std::string& sizePercent = "", bool open = true) {
    registerTambrelEditor();
    iplug::PluginFactory* factory = GetPluginFactory();
    host = std::make_unique<iplug::OfflineHost>(*factory, "editor test host");
    factory->release();
    host->setup(48000.0, 256, 1);
    plugin = &static_cast<Tambrel&>(host->plugin());
    if (!sizePercent.empty()) plugin->setUserSetting("ui_size_percent", sizePercent);
    if (open) openWindow();
  }
  ~Editor() {
    if (plugin != nullptr) plugin->CloseWindow();
  }
  void openWindow() {
    g = plugin->OpenWindow(nullptr);
    gui = plugin->findGUI();
  }
};

inline ::testing::AssertionResult sameRect(const IRECT& r, float l, float t, float rr, float b) {
  if (r.L == l && r.T == t && r.R == rr && r.B == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << r.L << ", " << r.T << ", " << r.R << ", " << r.B << "), expected ("
                                       << l << ", " << t << ", " << rr << ", " << b << ")";
}

// The controls of group k, as the given class.
template <typename T>
std::vector<T*> controlsOf(const TambrelGUI& gui, int group) {
  std::vector<T*> out;
  for (IControl* c : gui.viewGroups[static_cast<size_t>(group)])
    if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
  return out;
}

inline int indexOf(const BandSynth& engine, const Param* p) {
  return p == nullptr ? -1 : static_cast<int>(p - engine.params.data());
}

}  // namespace gui_test
