// Private to framework/igraphics: the graphics context's state behind IGraphics (Cairo surface,
// fonts, SVGs, images, the GL context), shared by IGraphics.cpp, NanoVG.cpp and GLContext.cpp.
// Nothing outside this folder includes it.
#pragma once

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/igraphics/IGraphics.h"
#include "framework/igraphics/NanoVG.h"

namespace iplug {
namespace igraphics {

// A lease on the process's one OpenGL core context (Mesa's surfaceless EGL platform, no display,
// no window), which lives on its own GL thread: made with the first lease, ended (thread joined)
// with the last, or when the module unloads. Every GL call runs there, handed over by Run or Post,
// so the editors of several instances, each driven by its own UI thread, never share a context
// between threads, and what is compiled once serves them all. Defined in GLContext.cpp.
class GLContext {
 public:
  // A lease; the first one starts the thread, which makes the context while the caller goes on
  // (Ready tells whether it could). Null with error set when the process's context is older than
  // the version asked for.
  static std::unique_ptr<GLContext> Create(int major, int minor, std::string& error);
  // Waits for the thread's context; false with error set when none could be made (Run and Post
  // then run nothing).
  bool Ready(std::string& error);
  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;
  // Runs work on the GL thread with the context current and returns once it has run (at once, in
  // place, when called on the GL thread). Work queued before it runs first.
  void Run(const std::function<void()>& work);
  // Queues work on the GL thread and returns at once.
  void Post(std::function<void()> work);
  // Counts the contexts made in this process; GL names kept from an earlier one are void.
  static uint64_t Generation();
  static bool OnGLThread();

 private:
  GLContext() = default;
};

struct FontRecord {
  cairo_font_face_t* face = nullptr;  // owns the FreeType face and its bytes (cairo user data)
  float emPerSize = 1.f;   // cairo font size for an IText size of 1 (line box ascender..descender)
  float ascent = 0.8f;     // above the baseline, per IText size unit
  float descent = 0.2f;    // below the baseline, per IText size unit
};

struct SVGRecord {
  RsvgHandle* handle = nullptr;
  float width = 0.f;
  float height = 0.f;
};

// A NanoVG image id's pixels: a loaded bitmap, or a GL framebuffer read back on drawing.
struct ImageRecord {
  cairo_surface_t* surface = nullptr;   // owned
  NVGLUframebuffer* framebuffer = nullptr;  // not owned
  unsigned readGeneration = 0;  // the framebuffer's generation the surface holds (with surface set)
  int width = 0;
  int height = 0;
};

struct IGraphics::Impl {
  Impl(IGraphics& owner, IGEditorDelegate& delegate, int width, int height, int fps, float scale);
  ~Impl();

  // ---- Drawing state
  float TotalScale() const;
  void CreateSurface();
  // The transform (draw scale x path transform), the operator, for the next primitive.
  void Prepare();
  // Clip = control rectangle ∩ frame region ∩ clip region, in device pixels (the path survives).
  void ApplyClip();
  void SetSource(const IPattern& pattern, const IBlend* blend);
  void SetSourceColor(const IColor& color, const IBlend* blend);
  FontRecord* Font(const char* fontID);
  // The line box of width w placed in bounds by the style's alignments.
  IRECT PlaceText(const IText& style, float width, const IRECT& bounds) const;
  cairo_surface_t* ImageSurface(int image);  // null when the id is unknown
  int AddImage(const ImageRecord& record);
  // Starts the GL thread's context (without waiting for it) on first use.
  void EnsureGL();
  // EnsureGL, then waits for the context: false (and gl dropped, glError set) without one.
  bool GLReady();

  IGraphics& owner;
  IGEditorDelegate& delegate;
  int width;
  int height;
  int fps;
  float drawScale;

  std::vector<std::unique_ptr<IControl>> controls;
  std::vector<IRECT> drawnRects;  // per control: where it was drawn last (empty: nowhere)
  std::unique_ptr<IGraphicsPlatform> platform;
  DisplayTickFunc displayTick;
  KeyHandlerFunc keyHandler;
  NoticeFunc notice;
  IControl* menuControl = nullptr;  // the control of the open menu; null when none is open

  // Mouse
  bool mouseOverEnabled = false;
  int mouseOverIdx = -1;
  IControl* captured = nullptr;
  // Host gestures of the captured control's press: opened when the control first sends that
  // parameter's value (a press that changes nothing tells the host nothing), closed at release.
  std::vector<int> gestureParams;         // opened
  std::vector<int> pendingGestureParams;  // bound to the control, not sent yet
  float lastX = 0.f;
  float lastY = 0.f;
  IControl* lastPressControl = nullptr;
  double lastPressTime = -1e9;
  float lastPressX = 0.f;
  float lastPressY = 0.f;
  bool cursorHidden = false;

  // Text entry
  IControl* textEntryControl = nullptr;
  int textEntryValIdx = 0;

  // Cairo
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  cairo_font_options_t* fontOptions = nullptr;
  IRECT controlClip;  // editor pixels; empty outside a control's Draw: the whole editor
  IRECT frameRegion;  // the bounding box of frameRects; empty: the whole editor
  std::vector<IRECT> frameRects;  // the frame's separate regions (editor pixels, disjoint)
  std::vector<IRECT> lastRegions;  // what the last OnFrame drew again
  uint64_t frameCount = 0;  // OnFrame and DrawAll calls
  IRECT clipRegion;   // PathClipRegion; empty: none
  cairo_matrix_t pathTransform;
  std::vector<cairo_matrix_t> transformStack;

  // Resources
  std::map<std::string, FontRecord> fonts;
  std::map<std::string, SVGRecord> svgs;
  std::map<std::string, IBitmap> bitmaps;
  std::vector<std::unique_ptr<APIBitmap>> apiBitmaps;
  std::map<int, ImageRecord> images;
  int nextImage = 1;
  std::unique_ptr<NVGcontext> nvg;

  // GL
  std::unique_ptr<GLContext> gl;
  bool glTried = false;
  std::string glError;
  int glMajor = 3;
  int glMinor = 3;

  ClockFunc clock;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

}  // namespace igraphics
}  // namespace iplug

// The NanoVG shim's context: the graphics context it draws into and the NanoVG state it keeps.
struct NVGcontext {
  iplug::igraphics::IGraphics::Impl* impl = nullptr;
  NVGpaint paint;
  bool boxPaint = false;     // paint is a box gradient
  bool linearPaint = false;  // paint is a linear gradient
  NVGcolor fillColor{0.f, 0.f, 0.f, 1.f};
  int compositeOp = NVG_SOURCE_OVER;
  int frames = 0;  // nvgBeginFrame minus nvgEndFrame
};
