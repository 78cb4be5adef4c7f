// IGraphics: the editor's graphics context. It owns the attached controls, draws them (in attach
// order, each clipped to its draw rectangle) into an image of the editor's size times its scale,
// dispatches the window's mouse, key and drop events to them, runs the display tick, shows menus,
// text entries and dialogs through its platform, and writes what it drew to a PNG file.
// Coordinates are unscaled editor pixels; the context applies the draw scale. UI thread only.
//
// Sections: construction, controls, scale and size, resources, drawing primitives, paths, text
// and images, platform services, window side (events, frames, pixels), GL context, clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/IKeyPress.h"
#include "framework/WDLString.h"
#include "framework/igraphics/IControl.h"
#include "framework/igraphics/IGraphicsPlatform.h"
#include "framework/igraphics/IGraphicsStructs.h"
#include "framework/igraphics/IPopupMenu.h"

namespace iplug {
namespace igraphics {

class IGEditorDelegate;

class IGraphics {
 public:
  using DisplayTickFunc = std::function<void()>;
  // Returns true when it handled the key (the controls then do not see it).
  using KeyHandlerFunc = std::function<bool(const IKeyPress& key, bool isUp)>;
  using ClockFunc = std::function<double()>;  // seconds, monotonic
  // A short text from the platform for the user (a service it could not provide).
  using NoticeFunc = std::function<void(const char* text)>;

  // Seconds between two presses that make a double click when the platform gives no time of its
  // own, and how far apart (editor pixels) they may lie.
  static constexpr double kDoubleClickSeconds = IGraphicsPlatform::kDefaultDoubleClickSeconds;
  static constexpr float kDoubleClickDistance = 4.f;

  // width, height: the editor size in unscaled pixels; scale: the draw scale. The platform starts
  // headless (HeadlessPlatform) until a window gives its own.
  IGraphics(IGEditorDelegate& delegate, int width, int height, int fps = 60, float scale = 1.f);
  virtual ~IGraphics();  // deletes the controls, with the GL context current
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  // ---- Controls
  // Takes ownership; gives the control its delegate and context, then OnInit, OnResize,
  // OnRescale, OnAttached. Returns control.
  IControl* AttachControl(IControl* control, int tag = kNoTag, const char* group = "");
  IControl* GetControl(int index) const;  // null when out of range
  int NControls() const;
  IControl* GetControlWithTag(int tag) const;  // the first with that tag, or null
  int GetControlIdx(const IControl* control) const;  // -1 when not attached
  void ForControlInGroup(const char* group, const std::function<void(IControl&)>& func) const;
  void ForAllControls(const std::function<void(IControl&)>& func) const;
  void RemoveAllControls();
  void SetAllControlsDirty();
  void SetAllControlsClean();
  // With mouse-over on, moving the mouse sends OnMouseOver and OnMouseOut.
  void EnableMouseOver(bool enable);
  bool MouseOverEnabled() const;
  // Index of the control under the mouse (mouse-over on), -1 for none.
  int GetMouseOver() const;
  IControl* GetMouseOverControl() const;
  // The control that holds the mouse between a press and its release, or null.
  IControl* GetCapturedControl() const;
  void SetDisplayTickFunc(DisplayTickFunc func);
  void SetKeyHandlerFunc(KeyHandlerFunc func);
  IGEditorDelegate* GetDelegate() const;

  // ---- Scale and size
  int Width() const;   // unscaled editor pixels
  int Height() const;
  int WindowWidth() const;   // Width() x draw scale, rounded
  int WindowHeight() const;
  IRECT GetBounds() const { return IRECT(0.f, 0.f, static_cast<float>(Width()), static_cast<float>(Height())); }
  float GetDrawScale() const;
  float GetScreenScale() const;  // from the platform
  float GetTotalScale() const { return GetDrawScale() * GetScreenScale(); }
  int FPS() const;
  // New editor size and draw scale: every control gets OnRescale and is redrawn; LayoutUI is not
  // called again. needsPlatformResize: ask the platform to resize its window.
  void Resize(int width, int height, float scale, bool needsPlatformResize = true);

  // ---- Resources (copied; the caller's buffers may go afterwards)
  // A TrueType, OpenType or WOFF font registered under fontID. False when unreadable.
  bool LoadFont(const char* fontID, const void* data, int dataSize);
  bool LoadFont(const char* fontID, void* data, int dataSize) {
    return LoadFont(fontID, static_cast<const void*>(data), dataSize);
  }
  // A parsed SVG, cached under name (a second load of the name returns the first). Its size is the
  // document's width and height in pixels ("px"; absolute units in the document are converted at
  // dpi), or its view box when it gives no size. Invalid on failure.
  ISVG LoadSVG(const char* name, const void* data, int dataSize, const char* units = "px",
               float dpi = 72.f);
  // A PNG or JPEG image, cached under name. scale: pixels per editor pixel of the image.
  IBitmap LoadBitmap(const char* name, const void* data, int dataSize, int nStates = 1,
                     bool framesAreHorizontal = false, float scale = 1.f);

  // ---- Drawing primitives. Only valid inside a control's Draw (or a frame); every primitive
  // draws in editor pixels, through the draw scale, clipped to the current control's rectangle
  // and the clip region. A thickness of 0 or less draws nothing; corner radii are clamped to
  // half the shorter side. Angles are degrees clockwise from 12 o'clock.
  void FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr);
  void DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr, float thickness = 1.f);
  void FillRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius = 5.f, const IBlend* blend = nullptr);
  // Radii in the order top left, top right, bottom right, bottom left.
  void FillRoundRect(const IColor& color, const IRECT& bounds, float cRTL, float cRTR, float cRBR, float cRBL,
                     const IBlend* blend = nullptr);
  void DrawRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius = 5.f, const IBlend* blend = nullptr,
                     float thickness = 1.f);
  void DrawRoundRect(const IColor& color, const IRECT& bounds, float cRTL, float cRTR, float cRBR, float cRBL,
                     const IBlend* blend = nullptr, float thickness = 1.f);
  void FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend = nullptr);
  void DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend = nullptr, float thickness = 1.f);
  void FillEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr);
  void DrawEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr, float thickness = 1.f);
  void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                float thickness = 1.f);
  // From a1 to a2 (degrees, 0 at 12 o'clock, clockwise).
  void DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend = nullptr,
               float thickness = 1.f);
  void FillArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend = nullptr);
  void FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                    const IBlend* blend = nullptr);

  // ---- Paths (editor pixels; the path is cleared by a fill or stroke without preserve)
  void PathClear();
  void PathClose();
  void PathMoveTo(float x, float y);
  void PathLineTo(float x, float y);
  void PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2);
  void PathQuadraticBezierTo(float cx, float cy, float x2, float y2);
  // Arc around (cx, cy), a1 to a2 in degrees clockwise from 12 o'clock.
  void PathArc(float cx, float cy, float r, float a1, float a2);
  void PathRect(const IRECT& bounds);
  void PathRoundRect(const IRECT& bounds, float cornerRadius);
  // Radii in the order top left, top right, bottom left, bottom right.
  void PathRoundRect(const IRECT& bounds, float ctl, float ctr, float cbl, float cbr);
  void PathCircle(float cx, float cy, float r);
  void PathEllipse(const IRECT& bounds);
  void PathFill(const IPattern& pattern, const IFillOptions& options = IFillOptions(), const IBlend* blend = nullptr);
  void PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options = IStrokeOptions(),
                  const IBlend* blend = nullptr);
  // Limits drawing to bounds (inside the control's rectangle) until the next control; an empty
  // rectangle lifts the limit back to the control's rectangle.
  void PathClipRegion(const IRECT& bounds = IRECT());
  // The path transform, on top of the draw scale; restored for every control.
  void PathTransformSave();
  void PathTransformRestore();
  void PathTransformReset();
  void PathTransformTranslate(float x, float y);
  void PathTransformScale(float scale);
  void PathTransformRotate(float angleDegrees);

  // ---- Text and images
  // Width of str in style (the advance width); bounds becomes the text's line box placed in
  // bounds as DrawText places it. Returns the width.
  float MeasureText(const IText& style, const char* str, IRECT& bounds) const;
  // str (UTF-8, one line) placed in bounds by the style's alignments.
  void DrawText(const IText& style, const char* str, const IRECT& bounds, const IBlend* blend = nullptr);
  void DrawText(const IText& style, const char* str, float x, float y, const IBlend* blend = nullptr);
  // The SVG scaled to fill bounds. With colours given, every shape's stroke (strokeColor) and
  // fill (fillColor) paint is replaced by that colour.
  void DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend = nullptr,
               const IColor* strokeColor = nullptr, const IColor* fillColor = nullptr);
  // The whole bitmap scaled into bounds.
  void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend = nullptr);
  // The bitmap at its size, its top left at bounds' top left, clipped to bounds.
  void DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int srcX = 0, int srcY = 0,
                  const IBlend* blend = nullptr);
  // The context for the NanoVG calls (an NVGcontext*, see NanoVG.h).
  void* GetDrawContext();

  // ---- Platform services
  // None of these waits for the user: each returns at once and its answer arrives later, on the
  // UI thread, from the platform's event handling (the headless platform may answer within the
  // call). An answer still open when the graphics context goes is never delivered.
  // Shows menu over bounds. When the user chooses an item, the menu or sub-menu holding it gets
  // the chosen item, its function runs, then control's OnPopupMenuSelection. Dismissal: nothing.
  // A menu still open is dismissed first; removing the controls dismisses an open menu too.
  void CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx = 0);
  bool PopupMenuOpen() const;
  // Opens a text field over bounds; its completion calls control's OnTextEntryCompletion. A field
  // still open is cancelled first (its control hears OnTextEntryCancelled).
  void CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str = "",
                       int valIdx = 0);
  // Closes an open text field without completing it.
  void RemoveTextEntryControl();
  bool TextEntryOpen() const;
  // completion (when given) runs with the answer. Returns that answer when the platform gave it
  // within the call, else kNoResult.
  EMsgBoxResult ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                               std::function<void(EMsgBoxResult)> completion = nullptr);
  using FileCompletion = std::function<void(const WDL_String& fileName, const WDL_String& path)>;
  // fileName and path (the proposed name and the folder to start in) are read at the call. The
  // completion gets the chosen full path (for EFileAction::Save with ".ext" appended when
  // missing) and its folder; both empty when cancelled. It runs either way.
  void PromptForFile(WDL_String& fileName, WDL_String& path, EFileAction action = EFileAction::Open,
                     const char* ext = "", FileCompletion completion = nullptr);
  // Files to open (several when multiple), as full UTF-8 paths; completion runs either way, with
  // an empty list when nothing was chosen.
  void PromptForFiles(const char* dir, const char* ext, bool multiple,
                      const std::function<void(const std::vector<std::string>&)>& completion);
  // Where the platform's notices go (the editor's status text, for example). Without one, a
  // notice is shown in a message box.
  void SetNoticeFunc(NoticeFunc func);
  // UI thread; called by the platform.
  void ShowNotice(const char* text);
  bool OpenURL(const char* url);
  bool RevealPathInExplorerOrFinder(WDL_String& path, bool select = false);
  bool InitiateExternalFileDragDrop(const char* path, const IRECT& iconBounds);
  void HideMouseCursor(bool hide = true, bool lock = true);
  // Ends a press: the captured control gets no further drags or release.
  void ReleaseMouseCapture();
  void* GetWindow();
  // The platform behind the services (the graphics context owns it).
  void SetPlatform(std::unique_ptr<IGraphicsPlatform> platform);
  IGraphicsPlatform& GetPlatform() const;
  // The platform's answer to CreateTextEntry: the control gets the text, or hears that the field
  // closed without one (OnTextEntryCancelled). False when none is open.
  bool CompleteTextEntry(const char* text);
  bool CancelTextEntry();

  // ---- Window side: events, as a host window delivers them (editor pixels)
  // A press: to the topmost visible, enabled control whose IsHit is true, which captures the
  // mouse (an open text entry stays open: its platform decides what a click outside it means).
  // A second press on the same control within the double-click time (the platform's) and
  // distance goes to OnMouseDblClick unless the control counts double clicks as single. A press
  // on a control bound to a host parameter opens the host gesture when the control first sends
  // that parameter's value (OpenPressGesture); its release (or ReleaseMouseCapture) closes it. A
  // press that sends nothing tells the host nothing.
  void OnMouseDown(float x, float y, const IMouseMod& mod);
  void OnMouseDown(const std::vector<IMouseInfo>& points);
  // Called by a control about to send paramIdx's value: while it holds the mouse and that
  // gesture is not open yet, opens it.
  void OpenPressGesture(const IControl& control, int paramIdx);
  // To the captured control, even outside its bounds; ends the capture.
  void OnMouseUp(float x, float y, const IMouseMod& mod);
  void OnMouseUp(const std::vector<IMouseInfo>& points);
  // Movement with a button held: to the captured control, dX, dY since the last event.
  void OnMouseDrag(float x, float y, const IMouseMod& mod);
  // Movement without a button: mouse-over tracking (when enabled). While a button is held no
  // control gets OnMouseOver or OnMouseOut, the pressed one included; the release brings the
  // hover up to date.
  void OnMouseOver(float x, float y, const IMouseMod& mod);
  // The mouse left the window.
  void OnMouseOut();
  bool OnMouseWheel(float x, float y, const IMouseMod& mod, float delta);
  // Dropped files: the control under the point gets OnDropMultiple. False when none is there.
  bool OnDrop(const std::vector<std::string>& paths, float x, float y);
  // The key handler first; returns whether it handled the key.
  bool OnKeyDown(float x, float y, const IKeyPress& key);
  bool OnKeyUp(float x, float y, const IKeyPress& key);

  // ---- Window side: frames
  // One display refresh: the display tick, then the dirty controls are collected and the regions
  // they cover (where each is now and where it was drawn last, those that meet merged) are drawn
  // again: every visible control meeting a region, in attach order, clipped to the regions.
  // Controls between two regions are left alone. Returns the bounding box of the redrawn regions
  // in editor pixels (empty when nothing was dirty).
  IRECT OnFrame();
  // The separate regions the last OnFrame drew again (editor pixels, whole device pixels, apart
  // from one another); what a window sends to the screen. Empty when nothing was dirty.
  const std::vector<IRECT>& LastFrameRegions() const;
  // Draws every visible control again.
  void DrawAll();
  // How many OnFrame and DrawAll calls have begun: a control's display tick and its Draw in the
  // same frame see the same number.
  uint64_t FrameCount() const;
  // The frame as premultiplied 32-bit ARGB pixels (native byte order), rows of PixelStride bytes,
  // PixelWidth x PixelHeight (the editor size times the total scale).
  const uint32_t* GetPixels() const;
  int PixelWidth() const;
  int PixelHeight() const;
  int PixelStride() const;  // bytes
  // The pixel at (px, py) as straight-alpha colour; transparent black outside the image.
  IColor GetPixel(int px, int py) const;
  // Writes the frame as a PNG file. False on failure.
  bool WritePNG(const char* path) const;

  // ---- GL context: the process's one OpenGL 3.3 core context, which lives on its own GL thread
  // (made with the first editor that asks, ended with the last). GL calls run only there: hand
  // them over with RunGL (waits) or PostGL (does not). Without one (no driver), HasGLContext is
  // false, GLContextError says why, RunGL runs nothing and the NanoVG framebuffer calls return
  // null. GL state is shared by every editor of the process: set what a pass relies on.
  bool HasGLContext();
  const char* GLContextError();
  // Starts making the context on the GL thread and returns without waiting for it (it is never
  // current on the caller's thread); HasGLContext waits for the answer.
  void MakeGLContextCurrent();

  // Runs work on the GL thread and returns when it has run; false (nothing run) without a
  // context. Nested calls (from work already on the GL thread) run in place. Each piece of work
  // (RunGL or PostGL) starts with depth, cull and stencil testing off.
  bool RunGL(const std::function<void()>& work);
  // Queues work on the GL thread and returns at once, even while the context is being made:
  // preparation a later picture will need. False (and dropped) without a context.
  bool PostGL(std::function<void()> work);
  // Moves on each time the process's context is made anew: GL names kept from before are void.
  static uint64_t GLContextGeneration();
  // The version to ask for (before first use; a test asks for an impossible one).
  void SetGLContextRequest(int major, int minor);

  // ---- Clock for timed behaviour (double clicks): seconds, monotonic; the default counts from
  // the context's construction.
  void SetClock(ClockFunc clock);
  double Now() const;

  struct Impl;  // private: Cairo, fonts, SVG, GL

 private:
  void DispatchMouseDown(float x, float y, const IMouseMod& mod);
  void EndCapture(float x, float y, const IMouseMod& mod);
  int HitControl(float x, float y) const;
  void DrawControls(const IRECT& region);

  std::unique_ptr<Impl> mImpl;
};

}  // namespace igraphics
}  // namespace iplug
