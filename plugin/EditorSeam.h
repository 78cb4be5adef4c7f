// The seam between the plug-in and its editor. The plug-in layer may not see the editor's
// classes, nor make the editor's graphics context, so the editor library registers these
// functions when it is loaded (tests and tools that link it call its registration); without a
// registration the plug-in has no editor. UI thread.
#pragma once

class Tambrel;
class TambrelGUI;

namespace iplug {
namespace igraphics {
class IGEditorDelegate;
class IGraphics;
}
}  // namespace iplug

struct EditorSeam {
  // The editor's graphics context for the plug-in (its delegate) at width x height, fps frames a
  // second and draw scale scale, made with new (the framework owns it from there).
  iplug::igraphics::IGraphics* (*createGraphics)(iplug::igraphics::IGEditorDelegate& plugin, int width,
                                                 int height, int fps, float scale) = nullptr;
  // Creates the editor on graphics and attaches it (which builds every control); returns it.
  TambrelGUI* (*open)(Tambrel& plugin, iplug::igraphics::IGraphics& graphics) = nullptr;
  // After a preset, a state or a sound was loaded: every track control follows.
  void (*refresh)(TambrelGUI& gui) = nullptr;
  // The host changed host parameter hostParamIndex.
  void (*paramChanged)(TambrelGUI& gui, int hostParamIndex) = nullptr;
};

// A second registration replaces the first.
void registerEditorSeam(const EditorSeam& seam);
// All null until the editor registered.
const EditorSeam& editorSeam();
