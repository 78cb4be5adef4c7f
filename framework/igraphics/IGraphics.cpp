// The graphics context: controls and their dispatch, frames, and drawing on a Cairo image surface
// (text through FreeType faces from memory, SVG through librsvg, bitmaps through stb_image).
//
// Sections: helpers, construction, controls, scale and size, resources, drawing state,
// primitives, paths, text and images, platform services, events, frames and pixels, GL, clock.
#include "framework/igraphics/IGraphics.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stb/stb_image.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>

#include "framework/igraphics/EmbeddedFonts.h"
#include "framework/igraphics/GLFunctions.h"
#include "framework/igraphics/HeadlessPlatform.h"
#include "framework/igraphics/IGEditorDelegate.h"
#include "framework/igraphics/IGraphicsImpl.h"

namespace iplug {
namespace igraphics {
namespace {

// Keeps the list of attached controls, routes mouse, key, drop, menu and text-entry events to
// them, and redraws what changed on a Cairo surface. Events find their target through HitControl,
// except that a pressed control stays captured until ReleaseMouseCapture. Handlers mark controls
// dirty, OnFrame turns the dirty rectangles into regions, and DrawControls clears those and calls
// Draw for the controls that touch them. The drawing calls build on one current path in the Cairo
// context, transformed by Prepare and limited by ApplyClip. Popups, prompts and cursor changes go
// to the platform, whose screen scale also sets the surface size.
constexpr double kPi = 3.14159265358979323846;

// Degrees clockwise from 12 o'clock to Cairo's radians (clockwise from 3 o'clock, y down).
double toCairoAngle(float degrees) { return (static_cast<double>(degrees) - 90.0) * kPi / 180.0; }

// Maps 0..255 to 0..1 for Cairo; values outside are clamped first, so 300 gives 1.0.
double channel(int value) { return std::clamp(value, 0, 255) / 255.0; }

// Limits a corner radius to half the shorter side, so two corners on one side cannot overlap: 15
// on a 100 x 20 rectangle becomes 10. The absolute sizes keep the limit from going negative, which
// std::clamp needs as its lower bound is 0.
float clampRadius(float r, const IRECT& b) {
  const float limit = 0.5f * std::min(std::fabs(b.W()), std::fabs(b.H()));
  return std::clamp(r, 0.f, limit);
}

// Starts FreeType on the first call and keeps the result for the whole process. A failed start
// leaves null for good, and LoadFont then returns false.
FT_Library freeType() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
  }();
  return library;
}

// What a cairo font face keeps alive: the FreeType face and the bytes it reads from.
struct FaceHolder {
  // FreeType reads a memory face from this buffer without copying it, so the bytes must outlive
  // face.
  std::vector<unsigned char> bytes;
  FT_Face face = nullptr;
};
// Only the address matters: Cairo uses it as the key under which the holder hangs on a font face.
cairo_user_data_key_t kFaceHolderKey;

// Cairo calls this when the last reference to a font face goes; LoadFont also calls it directly on
// its failure paths. The face is closed before the bytes it reads from are freed.
void destroyFaceHolder(void* data) {
  auto* holder = static_cast<FaceHolder*>(data);
  if (holder->face != nullptr) FT_Done_Face(holder->face);
  delete holder;
}

}  // namespace

// ---- Construction

IGraphics::Impl::Impl(IGraphics& o, IGEditorDelegate& d, int w, int h, int f, float scale)
    : owner(o), delegate(d), width(std::max(1, w)), height(std::max(1, h)), fps(f),
      drawScale(scale > 0.f ? scale : 1.f) {
  // The path transform is kept apart from the Cairo matrix: Prepare joins it with the scale each
  // time, so a new surface does not lose it.
  cairo_matrix_init_identity(&pathTransform);
  fontOptions = cairo_font_options_create();
  // Unhinted outlines and metrics: text scales with the draw scale and draws the same on every
  // machine.
  cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(fontOptions, CAIRO_ANTIALIAS_GRAY);
  // GetDrawContext hands this object out; the back pointer leads from it to this Impl, which owns
  // it.
  nvg = std::make_unique<NVGcontext>();
  nvg->impl = this;
}

// Font faces are reference counted: a face that Cairo still uses elsewhere keeps its FaceHolder
// until that last reference is dropped. The images own their surfaces, including those filled by
// reading back a framebuffer.
IGraphics::Impl::~Impl() {
  for (auto& [name, svg] : svgs) g_object_unref(svg.handle);
  for (auto& [id, image] : images)
    if (image.surface != nullptr) cairo_surface_destroy(image.surface);
  for (auto& [id, font] : fonts) cairo_font_face_destroy(font.face);
  if (cr != nullptr) cairo_destroy(cr);
  if (surface != nullptr) cairo_surface_destroy(surface);
  cairo_font_options_destroy(fontOptions);
}

IGraphics::IGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale)
    : mImpl(std::make_unique<Impl>(*this, delegate, width, height, fps, scale)) {
  // The platform must be there before CreateSurface, which multiplies the draw scale by the
  // platform's screen scale. As there is no surface yet, SetPlatform does not create one itself.
  SetPlatform(std::make_unique<HeadlessPlatform>());
  mImpl->CreateSurface();
}

IGraphics::~IGraphics() {
  Impl& m = *mImpl;
  // Cleared first, so that an answer arriving out of DismissPopupMenu finds no owner and stops.
  // The text entry is cancelled while its control still exists, because the control is told
  // through OnTextEntryCancelled.
  m.menuControl = nullptr;
  if (m.platform != nullptr) m.platform->DismissPopupMenu();  // its menu belongs to a control
  if (m.textEntryControl != nullptr) CancelTextEntry();
  // The capture is only forgotten here, with no call to the delegate;
  // IGEditorDelegate::CloseWindow ends the host gestures after the context is gone.
  m.captured = nullptr;
  // Controls release their GL objects in their destructors, on the GL thread, through m.gl.
  while (!m.controls.empty()) m.controls.pop_back();
  m.drawnRects.clear();
  if (m.platform != nullptr) m.platform->SetGraphics(nullptr);
  m.platform.reset();
  // Comes after the controls, whose destructors may still need the GL context.
  m.gl.reset();
}

// ---- Controls

IControl* IGraphics::AttachControl(IControl* control, int tag, const char* group) {
  assert(control != nullptr);
  Impl& m = *mImpl;
  // The context is set before the hooks run, so that OnInit can already use GetUI, for instance to
  // add child controls to a container.
  control->mGraphics = this;
  control->mDelegate = &m.delegate;
  control->mTag = tag;
  control->mGroup = group != nullptr ? group : "";
  // From here the context owns the control. drawnRects gets its entry at the same time, since both
  // lists share one index; a child attached inside OnInit then lands behind this control in both.
  m.controls.emplace_back(control);
  m.drawnRects.emplace_back();
  control->OnInit();
  control->OnResize();
  control->OnRescale();
  control->OnAttached();
  // Makes sure the next frame draws the control even if a hook marked it clean. Nothing is sent to
  // the host and no action runs.
  control->SetDirty(false);
  return control;
}

// Returns null for an index out of range. Callers rely on this: they pass the -1 of HitControl or
// of mouseOverIdx straight in.
IControl* IGraphics::GetControl(int index) const {
  const Impl& m = *mImpl;
  return index >= 0 && index < NControls() ? m.controls[static_cast<size_t>(index)].get() : nullptr;
}

int IGraphics::NControls() const { return static_cast<int>(mImpl->controls.size()); }

// kNoTag is what untagged controls carry, so it is not searched for. If several controls share a
// tag, the one attached first wins.
IControl* IGraphics::GetControlWithTag(int tag) const {
  if (tag == kNoTag) return nullptr;
  for (const auto& c : mImpl->controls)
    if (c->GetTag() == tag) return c.get();
  return nullptr;
}

int IGraphics::GetControlIdx(const IControl* control) const {
  for (int i = 0; i < NControls(); ++i)
    if (mImpl->controls[static_cast<size_t>(i)].get() == control) return i;
  return -1;
}

void IGraphics::ForControlInGroup(const char* group, const std::function<void(IControl&)>& func) const {
  // A null group means the empty one, and so reaches the controls that were attached without a
  // group.
  const std::string name = group != nullptr ? group : "";
  // Goes by index and reads the count anew each round, so func may attach controls, which can make
  // the vector move its storage. Controls added this way are visited too.
  for (int i = 0; i < NControls(); ++i)
    if (name == GetControl(i)->GetGroup()) func(*GetControl(i));
}

void IGraphics::ForAllControls(const std::function<void(IControl&)>& func) const {
  for (int i = 0; i < NControls(); ++i) func(*GetControl(i));
}

void IGraphics::RemoveAllControls() {
  Impl& m = *mImpl;
  // Each pointer or index to a control is let go before the controls are deleted. The menu's owner
  // goes first, so a dismissal cannot call back into it; the text entry is cancelled while its
  // control can still hear it.
  m.menuControl = nullptr;
  m.platform->DismissPopupMenu();  // its menu belongs to a control
  if (m.textEntryControl != nullptr) CancelTextEntry();
  // Also ends the host gestures that the current press has opened.
  ReleaseMouseCapture();
  // The index means nothing once the list is empty. The control that was hovered gets no
  // OnMouseOut.
  m.mouseOverIdx = -1;
  // Presses are compared by address, and a new control may be given the address of a deleted one;
  // without the reset its first press could count as a double click.
  m.lastPressControl = nullptr;
  while (!m.controls.empty()) m.controls.pop_back();
  m.drawnRects.clear();
  // With no controls left, this wipes the surface to transparent.
  DrawAll();
}

void IGraphics::SetAllControlsDirty() {
  for (auto& c : mImpl->controls) c->SetDirty(false);
}

void IGraphics::SetAllControlsClean() {
  for (auto& c : mImpl->controls) c->SetClean();
}

void IGraphics::EnableMouseOver(bool enable) {
  Impl& m = *mImpl;
  m.mouseOverEnabled = enable;
  // The hovered control gets its OnMouseOut now, since OnMouseOver returns early while hovering is
  // off.
  if (!enable && m.mouseOverIdx >= 0) OnMouseOut();
}

bool IGraphics::MouseOverEnabled() const { return mImpl->mouseOverEnabled; }
int IGraphics::GetMouseOver() const { return mImpl->mouseOverIdx; }
IControl* IGraphics::GetMouseOverControl() const { return GetControl(mImpl->mouseOverIdx); }
IControl* IGraphics::GetCapturedControl() const { return mImpl->captured; }
void IGraphics::SetDisplayTickFunc(DisplayTickFunc func) { mImpl->displayTick = std::move(func); }
void IGraphics::SetKeyHandlerFunc(KeyHandlerFunc func) { mImpl->keyHandler = std::move(func); }
IGEditorDelegate* IGraphics::GetDelegate() const { return &mImpl->delegate; }

// ---- Scale and size

int IGraphics::Width() const { return mImpl->width; }
int IGraphics::Height() const { return mImpl->height; }
// Uses the draw scale alone, whereas PixelWidth also has the screen scale in it. With width 600,
// draw scale 1.25 and screen scale 2, this gives 750 and PixelWidth 1500.
int IGraphics::WindowWidth() const { return static_cast<int>(std::lround(mImpl->width * mImpl->drawScale)); }
int IGraphics::WindowHeight() const { return static_cast<int>(std::lround(mImpl->height * mImpl->drawScale)); }
float IGraphics::GetDrawScale() const { return mImpl->drawScale; }
float IGraphics::GetScreenScale() const { return mImpl->platform->GetScreenScale(); }
int IGraphics::FPS() const { return mImpl->fps; }

void IGraphics::Resize(int width, int height, float scale, bool needsPlatformResize) {
  Impl& m = *mImpl;
  // Sizes below 1 become 1, and a scale that is zero, negative or NaN becomes 1.
  m.width = std::max(1, width);
  m.height = std::max(1, height);
  m.drawScale = scale > 0.f ? scale : 1.f;
  // The surface comes first, because PixelWidth and PixelHeight in the next step read their values
  // from it.
  m.CreateSurface();
  if (needsPlatformResize) m.platform->ResizeWindow(PixelWidth(), PixelHeight());
  // Controls keep their rectangles, which are in unscaled units, and only hear that the scale
  // changed.
  for (int i = 0; i < NControls(); ++i) GetControl(i)->OnRescale();
  // Nothing has been drawn on the new surface yet, so the old areas must not count as drawn.
  for (IRECT& r : m.drawnRects) r = IRECT();
  SetAllControlsDirty();
}

float IGraphics::Impl::TotalScale() const { return drawScale * platform->GetScreenScale(); }

void IGraphics::Impl::CreateSurface() {
  // Clip, matrix, current path and pixels all go with the old context. The new surface starts
  // transparent, so callers have the controls redrawn afterwards.
  if (cr != nullptr) cairo_destroy(cr);
  if (surface != nullptr) cairo_surface_destroy(surface);
  const float scale = TotalScale();
  // Rounded to whole pixels and at least 1, as an image needs some extent: 333 units at a total
  // scale of 1.5 make 500 pixels.
  const int w = std::max(1, static_cast<int>(std::lround(width * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(height * scale)));
  surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cr = cairo_create(surface);
  cairo_set_font_options(cr, fontOptions);
}

// ---- Resources

bool IGraphics::LoadFont(const char* fontID, const void* data, int dataSize) {
  Impl& m = *mImpl;
  if (fontID == nullptr || data == nullptr || dataSize <= 0 || freeType() == nullptr) return false;
  auto* holder = new FaceHolder;
  // A private copy, so the caller may free data once this call returns.
  holder->bytes.assign(static_cast<const unsigned char*>(data),
                       static_cast<const unsigned char*>(data) + dataSize);
  // The later tests run only if the face opened. A bitmap-only font is refused, as is one whose
  // ascender minus descender is not positive, since that sum is the divisor for the ratios below.
  if (FT_New_Memory_Face(freeType(), holder->bytes.data(), static_cast<FT_Long>(holder->bytes.size()), 0,
                         &holder->face) != 0 ||
      !FT_IS_SCALABLE(holder->face) || holder->face->ascender - holder->face->descender <= 0) {
    destroyFaceHolder(holder);
    return false;
  }
  FT_Face face = holder->face;
  cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
  // On success the Cairo face owns the holder. On failure it is still ours, and the Cairo face is
  // released first because it refers to the FreeType face inside the holder.
  if (cairo_font_face_set_user_data(cairoFace, &kFaceHolderKey, holder, destroyFaceHolder) !=
      CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cairoFace);
    destroyFaceHolder(holder);
    return false;
  }
  // The size of a line box (ascender to descender) is the text size, as NanoVG measures it.
  const float lineUnits = static_cast<float>(face->ascender - face->descender);
  FontRecord record;
  record.face = cairoFace;
  // Turns a line-box size into the em size Cairo expects. With 1000 units per em, ascender 900 and
  // descender -300 the line is 1200 units: emPerSize is 0.833, ascent 0.75 and descent 0.25, so
  // text of size 12 is set at em size 10.
  record.emPerSize = static_cast<float>(face->units_per_EM) / lineUnits;
  record.ascent = static_cast<float>(face->ascender) / lineUnits;
  record.descent = static_cast<float>(-face->descender) / lineUnits;
  auto found = m.fonts.find(fontID);
  // Loading under an ID already in use replaces the font in place, and the old face loses the
  // reference this record held.
  if (found != m.fonts.end()) {
    cairo_font_face_destroy(found->second.face);
    found->second = record;
  } else {
    m.fonts.emplace(fontID, record);
  }
  return true;
}

FontRecord* IGraphics::Impl::Font(const char* fontID) {
  // Null and empty IDs mean the default font. An unknown ID falls back to it as well, so a
  // misspelt name still draws text.
  const char* id = fontID != nullptr && fontID[0] != 0 ? fontID : kDefaultFontID;
  auto found = fonts.find(id);
  if (found != fonts.end()) return &found->second;
  found = fonts.find(kDefaultFontID);
  if (found != fonts.end()) return &found->second;
  // The default font is loaded from the embedded table only when first needed, unless the editor
  // has loaded its own under that ID. If it cannot be loaded, null is returned and the next call
  // tries again.
  for (size_t i = 0; i < kFrameworkFontCount; ++i) {
    if (std::strcmp(kFrameworkFontTable[i].name, kDefaultFontID) == 0)
      owner.LoadFont(kDefaultFontID, kFrameworkFontTable[i].data, static_cast<int>(kFrameworkFontTable[i].size));
  }
  found = fonts.find(kDefaultFontID);
  return found != fonts.end() ? &found->second : nullptr;
}

ISVG IGraphics::LoadSVG(const char* name, const void* data, int dataSize, const char* /*units*/, float dpi) {
  Impl& m = *mImpl;
  const std::string key = name != nullptr ? name : "";
  // A name already loaded returns the stored image and ignores data, so different contents need
  // different names. An empty name is not looked up.
  auto found = m.svgs.find(key);
  if (!key.empty() && found != m.svgs.end())
    return ISVG(&found->second, found->second.width, found->second.height);
  if (data == nullptr || dataSize <= 0) return ISVG();
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(static_cast<const guint8*>(data), static_cast<gsize>(dataSize), &error);
  if (handle == nullptr) {
    if (error != nullptr) g_error_free(error);
    return ISVG();
  }
  const double dotsPerInch = dpi > 0.f ? dpi : 72.0;
  rsvg_handle_set_dpi(handle, dotsPerInch);
  double w = 0.0, h = 0.0;
  // Fails for a document whose size is not given in absolute units. The viewBox then serves as the
  // size: one with viewBox "0 0 24 24" and no width or height counts as 24 x 24.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength lw, lh;
    RsvgRectangle viewBox;
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &lw, &hasHeight, &lh, &hasViewBox, &viewBox);
    if (hasViewBox) {
      w = viewBox.width;
      h = viewBox.height;
    }
  }
  // Written as a negation so that NaN is refused too. DrawSVG divides by both values.
  if (!(w > 0.0 && h > 0.0)) {
    g_object_unref(handle);
    return ISVG();
  }
  SVGRecord record{handle, static_cast<float>(w), static_cast<float>(h)};
  // Unnamed images get a key from the current count, such as "#anonymous3", so that they are kept
  // and released like the named ones.
  std::string storeKey = key.empty() ? "#anonymous" + std::to_string(m.svgs.size()) : key;
  auto [it, inserted] = m.svgs.emplace(storeKey, record);
  // If the key was taken, the stored record stays and the new handle, which nothing would own, is
  // released.
  if (!inserted) g_object_unref(handle);
  // The result points at the record inside m.svgs, so a record must stay in place as long as an
  // ISVG made from it is in use.
  return ISVG(&it->second, it->second.width, it->second.height);
}

IBitmap IGraphics::LoadBitmap(const char* name, const void* data, int dataSize, int nStates,
                              bool framesAreHorizontal, float scale) {
  Impl& m = *mImpl;
  const std::string key = name != nullptr ? name : "";
  auto found = m.bitmaps.find(key);
  // As in LoadSVG, a known name returns the stored bitmap; data, nStates and scale are then
  // ignored.
  if (!key.empty() && found != m.bitmaps.end()) return found->second;
  if (data == nullptr || dataSize <= 0) return IBitmap();
  int w = 0, h = 0, n = 0;
  // Asking for 4 channels makes the pixels RGBA whatever the file holds; n only reports the
  // original count.
  unsigned char* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(data), dataSize, &w, &h, &n, 4);
  if (pixels == nullptr) return IBitmap();
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  unsigned char* dst = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(dst + y * stride);
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = pixels + (static_cast<size_t>(y) * w + x) * 4;
      const uint32_t a = p[3];
      // Cairo expects colour multiplied by alpha. The 127 rounds to the nearest value: 200 at
      // alpha 128 gives (25600 + 127) / 255 = 100.
      auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  // Cairo must be told that the pixels were written behind its back.
  cairo_surface_mark_dirty(image);
  stbi_image_free(pixels);
  ImageRecord record;
  record.surface = image;
  record.width = w;
  record.height = h;
  const int id = m.AddImage(record);
  // The surface belongs to m.images, the APIBitmap to m.apiBitmaps. Each APIBitmap is a separate
  // allocation, so the pointer inside the IBitmap stays good when the vector grows.
  m.apiBitmaps.push_back(std::make_unique<APIBitmap>(id, w, h, scale > 0.f ? scale : 1.f, 1.f));
  IBitmap bitmap(m.apiBitmaps.back().get(), std::max(1, nStates), framesAreHorizontal, key.c_str());
  if (!key.empty()) m.bitmaps.emplace(key, bitmap);
  return bitmap;
}

int IGraphics::Impl::AddImage(const ImageRecord& record) {
  // IDs count up and are not reused. The surface in the record passes to images, and the
  // destructor releases it.
  const int id = nextImage++;
  images.emplace(id, record);
  return id;
}

// ---- Drawing state

void IGraphics::Impl::Prepare() {
  // Maps a point through the path transform first and then through the total scale: x = 5 with a
  // translation of 10 and a scale of 2 lands on pixel 30. Cairo transforms points as they are
  // added, so a later transform change leaves the earlier points of a path where they are.
  const double s = TotalScale();
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, s, s);
  cairo_matrix_multiply(&m, &pathTransform, &m);
  cairo_set_matrix(cr, &m);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void IGraphics::Impl::ApplyClip() {
  // Setting the clip uses up the current path, so a path under construction is copied and put back
  // at the end.
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_matrix_t saved;
  cairo_get_matrix(cr, &saved);
  // A Cairo clip can only shrink, so each change starts from no clip and builds it anew from the
  // stored rectangles.
  cairo_reset_clip(cr);
  // An empty rectangle means "no limit" for all three. With a control at 0..100, a frame region at
  // 50..200 and a clip region at 0..80, the span left is 50..80.
  IRECT clip = controlClip.Empty() ? IRECT(0.f, 0.f, static_cast<float>(width), static_cast<float>(height)) : controlClip;
  if (!frameRegion.Empty()) clip = clip.Intersect(frameRegion);
  if (!clipRegion.Empty()) clip = clip.Intersect(clipRegion);
  const double s = TotalScale();
  // The clip is set in device pixels, so the path transform does not move or turn it.
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  if (!clip.Empty()) cairo_rectangle(cr, clip.L * s, clip.T * s, clip.W() * s, clip.H() * s);
  cairo_clip(cr);  // an empty path clips everything away
  if (frameRects.size() > 1 && !clip.Empty()) {
    // Only the frame's own regions, not the box between them.
    for (const IRECT& r : frameRects) cairo_rectangle(cr, r.L * s, r.T * s, r.W() * s, r.H() * s);
    cairo_clip(cr);
  }
  // The matrix has to be back before the path is appended, because the copy holds its points in
  // the coordinates of that matrix.
  cairo_set_matrix(cr, &saved);
  cairo_new_path(cr);
  // Appending a path that failed to copy would put the whole Cairo context into an error state.
  if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
  cairo_path_destroy(path);
}

void IGraphics::Impl::SetSourceColor(const IColor& color, const IBlend* blend) {
  // The blend weight multiplies the colour's alpha: alpha 128 with weight 0.5 gives about 0.25.
  // Without a blend the weight is 1.
  const double weight = blend != nullptr ? std::clamp(blend->mWeight, 0.f, 1.f) : 1.0;
  cairo_set_source_rgba(cr, channel(color.R), channel(color.G), channel(color.B), channel(color.A) * weight);
}

void IGraphics::Impl::SetSource(const IPattern& pattern, const IBlend* blend) {
  // A pattern without stops becomes fully transparent; a solid one takes its first stop.
  if (pattern.mType == EPatternType::Solid || pattern.mStops.empty()) {
    SetSourceColor(pattern.mStops.empty() ? IColor(0, 0, 0, 0) : pattern.mStops.front().mColor, blend);
    return;
  }
  const double weight = blend != nullptr ? std::clamp(blend->mWeight, 0.f, 1.f) : 1.0;
  cairo_pattern_t* p = pattern.mType == EPatternType::Linear
                           ? cairo_pattern_create_linear(pattern.mX1, pattern.mY1, pattern.mX2, pattern.mY2)
                           : cairo_pattern_create_radial(pattern.mCX, pattern.mCY, 0.0, pattern.mCX, pattern.mCY,
                                                         pattern.mRadius);
  for (const IColorStop& stop : pattern.mStops) {
    const IColor& c = stop.mColor;
    cairo_pattern_add_color_stop_rgba(p, std::clamp(stop.mOffset, 0.f, 1.f), channel(c.R), channel(c.G),
                                      channel(c.B), channel(c.A) * weight);
  }
  // Beyond its ends the gradient continues in the outermost colours instead of stopping.
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, p);
  // The context holds its own reference, so ours can go at once.
  cairo_pattern_destroy(p);
}

// ---- Primitives

void IGraphics::FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend) {
  // Like the other shape calls below, this starts with an empty path, so a path the caller was
  // building is lost. Line widths and corners are in unscaled units, as Prepare applies the scale.
  PathClear();
  PathRect(bounds);
  PathFill(color, IFillOptions(), blend);
}

void IGraphics::DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness) {
  PathClear();
  PathRect(bounds);
  PathStroke(color, thickness, IStrokeOptions(), blend);
}

void IGraphics::FillRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius, const IBlend* blend) {
  PathClear();
  PathRoundRect(bounds, cornerRadius);
  PathFill(color, IFillOptions(), blend);
}

void IGraphics::FillRoundRect(const IColor& color, const IRECT& bounds, float cRTL, float cRTR, float cRBR,
                              float cRBL, const IBlend* blend) {
  PathClear();
  // The corners are swapped on purpose: this method takes bottom right before bottom left,
  // PathRoundRect the other way round. DrawRoundRect does the same.
  PathRoundRect(bounds, cRTL, cRTR, cRBL, cRBR);
  PathFill(color, IFillOptions(), blend);
}

void IGraphics::DrawRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius, const IBlend* blend,
                              float thickness) {
  PathClear();
  PathRoundRect(bounds, cornerRadius);
  PathStroke(color, thickness, IStrokeOptions(), blend);
}

void IGraphics::DrawRoundRect(const IColor& color, const IRECT& bounds, float cRTL, float cRTR, float cRBR,
                              float cRBL, const IBlend* blend, float thickness) {
  PathClear();
  PathRoundRect(bounds, cRTL, cRTR, cRBL, cRBR);
  PathStroke(color, thickness, IStrokeOptions(), blend);
}

void IGraphics::FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend) {
  PathClear();
  PathCircle(cx, cy, r);
  PathFill(color, IFillOptions(), blend);
}

void IGraphics::DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend, float thickness) {
  PathClear();
  PathCircle(cx, cy, r);
  PathStroke(color, thickness, IStrokeOptions(), blend);
}

void IGraphics::FillEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend) {
  PathClear();
  PathEllipse(bounds);
  PathFill(color, IFillOptions(), blend);
}

void IGraphics::DrawEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness) {
  PathClear();
  PathEllipse(bounds);
  PathStroke(color, thickness, IStrokeOptions(), blend);
}

void IGraphics::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                         float thickness) {
  PathClear();
  PathMoveTo(x1, y1);
  PathLineTo(x2, y2);
  PathStroke(color, thickness, IStrokeOptions(), blend);
}

void IGraphics::DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend,
                        float thickness) {
  PathClear();
  PathArc(cx, cy, r, a1, a2);
  PathStroke(color, thickness, IStrokeOptions(), blend);
}

void IGraphics::FillArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend) {
  PathClear();
  // Starting at the centre makes the arc begin with a straight edge from there; closing adds the
  // second one, which gives a wedge. DrawArc leaves the centre out and strokes the curve alone.
  PathMoveTo(cx, cy);
  PathArc(cx, cy, r, a1, a2);
  PathClose();
  PathFill(color, IFillOptions(), blend);
}

void IGraphics::FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                             const IBlend* blend) {
  PathClear();
  PathMoveTo(x1, y1);
  PathLineTo(x2, y2);
  PathLineTo(x3, y3);
  PathClose();
  PathFill(color, IFillOptions(), blend);
}

// ---- Paths

void IGraphics::PathClear() { cairo_new_path(mImpl->cr); }
void IGraphics::PathClose() { cairo_close_path(mImpl->cr); }

void IGraphics::PathMoveTo(float x, float y) {
  mImpl->Prepare();
  cairo_move_to(mImpl->cr, x, y);
}

void IGraphics::PathLineTo(float x, float y) {
  mImpl->Prepare();
  // On an empty path the first line only sets the starting point.
  if (cairo_has_current_point(mImpl->cr)) cairo_line_to(mImpl->cr, x, y);
  else cairo_move_to(mImpl->cr, x, y);
}

void IGraphics::PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) {
  mImpl->Prepare();
  // Without a current point the curve starts at its first control point.
  if (!cairo_has_current_point(mImpl->cr)) cairo_move_to(mImpl->cr, c1x, c1y);
  cairo_curve_to(mImpl->cr, c1x, c1y, c2x, c2y, x2, y2);
}

void IGraphics::PathQuadraticBezierTo(float cx, float cy, float x2, float y2) {
  mImpl->Prepare();
  cairo_t* cr = mImpl->cr;
  // Cairo has only cubic curves, so both control points are placed two thirds of the way from an
  // end point to the quadratic one. From 0 to 60 with control 30 they are 20 and 40. Without a
  // current point the curve starts at the control point.
  double x0 = cx, y0 = cy;
  if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
  else cairo_move_to(cr, x0, y0);
  cairo_curve_to(cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x2 + 2.0 / 3.0 * (cx - x2),
                 y2 + 2.0 / 3.0 * (cy - y2), x2, y2);
}

void IGraphics::PathArc(float cx, float cy, float r, float a1, float a2) {
  mImpl->Prepare();
  // Runs clockwise from a1 to a2, and Cairo adds full turns while the end lies before the start:
  // 270 to 90 goes from 9 o'clock over 12 to 3. An existing current point is joined to the start
  // by a line. A negative radius counts as 0.
  cairo_arc(mImpl->cr, cx, cy, std::max(0.f, r), toCairoAngle(a1), toCairoAngle(a2));
}

void IGraphics::PathRect(const IRECT& b) {
  mImpl->Prepare();
  cairo_rectangle(mImpl->cr, b.L, b.T, b.W(), b.H());
}

void IGraphics::PathRoundRect(const IRECT& bounds, float cornerRadius) {
  PathRoundRect(bounds, cornerRadius, cornerRadius, cornerRadius, cornerRadius);
}

void IGraphics::PathRoundRect(const IRECT& b, float ctl, float ctr, float cbl, float cbr) {
  mImpl->Prepare();
  cairo_t* cr = mImpl->cr;
  // Each radius is limited by itself, so corners that fit keep their value when another is cut
  // down.
  ctl = clampRadius(ctl, b), ctr = clampRadius(ctr, b), cbl = clampRadius(cbl, b), cbr = clampRadius(cbr, b);
  const double q = kPi / 2.0;
  // Without a new sub-path the first arc would be joined by a line to whatever point the path
  // ended on.
  cairo_new_sub_path(cr);
  // Clockwise from the top right corner, a quarter turn each; Cairo joins the arcs with straight
  // lines, which become the sides. A radius of 0 gives a square corner.
  cairo_arc(cr, b.R - ctr, b.T + ctr, ctr, -q, 0.0);
  cairo_arc(cr, b.R - cbr, b.B - cbr, cbr, 0.0, q);
  cairo_arc(cr, b.L + cbl, b.B - cbl, cbl, q, 2.0 * q);
  cairo_arc(cr, b.L + ctl, b.T + ctl, ctl, 2.0 * q, 3.0 * q);
  cairo_close_path(cr);
}

void IGraphics::PathCircle(float cx, float cy, float r) {
  mImpl->Prepare();
  cairo_new_sub_path(mImpl->cr);
  cairo_arc(mImpl->cr, cx, cy, std::max(0.f, r), 0.0, 2.0 * kPi);
  cairo_close_path(mImpl->cr);
}

void IGraphics::PathEllipse(const IRECT& b) {
  // A zero scale below could not be inverted and would put the Cairo context into an error state.
  // The path is left as it was.
  if (b.W() <= 0.f || b.H() <= 0.f) return;
  mImpl->Prepare();
  cairo_t* cr = mImpl->cr;
  // Save and restore cover the matrix but not the path: the unit circle stays in the path as an
  // ellipse, while a later stroke keeps an even line width.
  cairo_save(cr);
  cairo_translate(cr, b.MW(), b.MH());
  cairo_scale(cr, 0.5 * b.W(), 0.5 * b.H());
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * kPi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

void IGraphics::PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend) {
  Impl& m = *mImpl;
  // Must precede SetSource, because a gradient's coordinates are fixed by the matrix in force when
  // the source is set.
  m.Prepare();
  m.SetSource(pattern, blend);
  cairo_set_fill_rule(m.cr, options.mFillRule == EFillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                    : CAIRO_FILL_RULE_WINDING);
  // Preserving keeps the path, so one outline can be filled and then stroked. Otherwise it is used
  // up.
  if (options.mPreserve) cairo_fill_preserve(m.cr);
  else cairo_fill(m.cr);
}

void IGraphics::PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options,
                           const IBlend* blend) {
  Impl& m = *mImpl;
  if (!(thickness > 0.f)) {  // zero (or negative, or NaN) thickness draws nothing
    if (!options.mPreserve) cairo_new_path(m.cr);
    return;
  }
  m.Prepare();
  m.SetSource(pattern, blend);
  // Measured in path units: thickness 2 at a total scale of 1.5 draws 3 pixels wide, and the path
  // transform scales it as well.
  cairo_set_line_width(m.cr, thickness);
  cairo_set_miter_limit(m.cr, options.mMiterLimit);
  cairo_set_line_cap(m.cr, options.mCapOption == ELineCap::Round    ? CAIRO_LINE_CAP_ROUND
                           : options.mCapOption == ELineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                    : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(m.cr, options.mJoinOption == ELineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                            : options.mJoinOption == ELineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                      : CAIRO_LINE_JOIN_MITER);
  // Set on each stroke, because the dash would otherwise stay in the Cairo context. An empty array
  // turns dashing off.
  std::vector<double> dashes(options.mDash.mArray.begin(), options.mDash.mArray.end());
  cairo_set_dash(m.cr, dashes.data(), static_cast<int>(dashes.size()), options.mDash.mOffset);
  if (options.mPreserve) cairo_stroke_preserve(m.cr);
  else cairo_stroke(m.cr);
}

void IGraphics::PathClipRegion(const IRECT& bounds) {
  // Replaces the previous region rather than cutting it down further; an empty rectangle lifts it.
  // The bounds are editor coordinates, whatever the path transform is. DrawControls resets the
  // region before each control.
  mImpl->clipRegion = bounds;
  mImpl->ApplyClip();
}

void IGraphics::PathTransformSave() { mImpl->transformStack.push_back(mImpl->pathTransform); }

void IGraphics::PathTransformRestore() {
  Impl& m = *mImpl;
  // A restore without a matching save does nothing.
  if (m.transformStack.empty()) return;
  m.pathTransform = m.transformStack.back();
  m.transformStack.pop_back();
}

void IGraphics::PathTransformReset() {
  // Drops the saved transforms as well. DrawControls calls this before each control, so a save
  // without a restore in one Draw does not reach the next.
  cairo_matrix_init_identity(&mImpl->pathTransform);
  mImpl->transformStack.clear();
}

// Translate, scale and rotate act on points before the transforms set earlier: translate by 10,
// then scale by 2, takes x = 5 to 20, not 30.
void IGraphics::PathTransformTranslate(float x, float y) { cairo_matrix_translate(&mImpl->pathTransform, x, y); }
void IGraphics::PathTransformScale(float scale) { cairo_matrix_scale(&mImpl->pathTransform, scale, scale); }

void IGraphics::PathTransformRotate(float angleDegrees) {
  // Positive angles turn clockwise on screen, as y points down.
  cairo_matrix_rotate(&mImpl->pathTransform, angleDegrees * kPi / 180.0);
}

// ---- Text and images

IRECT IGraphics::Impl::PlaceText(const IText& style, float w, const IRECT& b) const {
  // The box is exactly one text size high, which matches the ascent and descent ratios of
  // LoadFont, as these add up to 1. Width 40 centred in 0..100 gives 30..70. The box may stick out
  // of b; nothing is wrapped or cut.
  const float size = style.mSize;
  const float x = style.mAlign == EAlign::Near ? b.L : style.mAlign == EAlign::Far ? b.R - w : b.MW() - 0.5f * w;
  float top = b.T;
  if (style.mVAlign == EVAlign::Middle) top = b.MH() - 0.5f * size;
  else if (style.mVAlign == EVAlign::Bottom) top = b.B - size;
  return IRECT(x, top, x + w, top + size);
}

float IGraphics::MeasureText(const IText& style, const char* str, IRECT& bounds) const {
  Impl& m = *mImpl;
  FontRecord* font = m.Font(style.mFont);
  float width = 0.f;
  // An empty text, or a size that is not positive, measures 0; bounds still becomes a zero-width
  // box at the aligned position.
  if (font != nullptr && str != nullptr && str[0] != 0 && style.mSize > 0.f) {
    cairo_save(m.cr);
    // Measured without any scale, so the width is in unscaled editor units. The save and restore
    // leave the drawing state as it was.
    cairo_identity_matrix(m.cr);
    cairo_set_font_face(m.cr, font->face);
    cairo_set_font_size(m.cr, style.mSize * font->emPerSize);
    cairo_text_extents_t extents;
    cairo_text_extents(m.cr, str, &extents);
    cairo_restore(m.cr);
    // The advance, not the inked area: spaces at the end count.
    width = static_cast<float>(extents.x_advance);
  }
  // bounds goes in as the area to align in and comes out as the box of the text itself.
  if (font != nullptr) bounds = m.PlaceText(style, width, bounds);
  return width;
}

void IGraphics::DrawText(const IText& style, const char* str, const IRECT& bounds, const IBlend* blend) {
  Impl& m = *mImpl;
  if (str == nullptr || str[0] == 0 || !(style.mSize > 0.f)) return;
  FontRecord* font = m.Font(style.mFont);
  if (font == nullptr) return;
  IRECT box = bounds;
  MeasureText(style, str, box);
  m.Prepare();
  cairo_t* cr = m.cr;
  cairo_save(cr);
  // Turns the text about the centre of its own box, which need not be the centre of bounds.
  if (style.mAngle != 0.f) {
    cairo_translate(cr, box.MW(), box.MH());
    cairo_rotate(cr, style.mAngle * kPi / 180.0);
    cairo_translate(cr, -box.MW(), -box.MH());
  }
  cairo_set_font_face(cr, font->face);
  cairo_set_font_size(cr, style.mSize * font->emPerSize);
  m.SetSourceColor(style.mFGColor, blend);
  cairo_new_path(cr);
  // Cairo places text by its baseline: with top 10, size 12 and ascent 0.75 it lies at 19.
  cairo_move_to(cr, box.L, box.T + font->ascent * style.mSize);
  cairo_show_text(cr, str);
  // cairo_show_text leaves a current point behind, which would become part of the next path.
  cairo_new_path(cr);
  cairo_restore(cr);
}

void IGraphics::DrawText(const IText& style, const char* str, float x, float y, const IBlend* blend) {
  // A rectangle without extent turns the alignment into an anchor: near text starts at x, far text
  // ends there, centred text lies around it. The vertical alignment treats y the same way.
  DrawText(style, str, IRECT(x, y, x, y), blend);
}

void IGraphics::DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend, const IColor* strokeColor,
                        const IColor* fillColor) {
  Impl& m = *mImpl;
  if (!svg.IsValid() || bounds.W() <= 0.f || bounds.H() <= 0.f) return;
  const auto* record = static_cast<const SVGRecord*>(svg.mImage);
  // The smaller ratio keeps the proportions: a 24 x 24 icon in 100 x 50 is drawn 50 x 50. It sits
  // at the top left of bounds and is not centred.
  const float scale = std::min(bounds.W() / record->width, bounds.H() / record->height);
  const RsvgRectangle viewport{bounds.L, bounds.T, record->width * scale, record->height * scale};
  m.Prepare();
  cairo_t* cr = m.cr;
  cairo_new_path(cr);
  // Either colour repaints the whole drawing, and fillColor wins if both are given.
  const IColor* replacement = fillColor != nullptr ? fillColor : strokeColor;
  const bool group = replacement != nullptr || blend != nullptr;
  // Drawing into a group first lets weight or colour apply to the finished image. Applied shape by
  // shape, overlapping parts would show through one another.
  if (group) cairo_push_group(cr);
  GError* error = nullptr;
  rsvg_handle_render_document(record->handle, cr, &viewport, &error);
  if (error != nullptr) g_error_free(error);
  if (!group) return;
  cairo_pattern_t* drawn = cairo_pop_group(cr);
  m.Prepare();
  if (replacement != nullptr) {
    // Every shape painted in one colour: the icon's coverage as a mask.
    m.SetSourceColor(*replacement, blend);
    cairo_mask(cr, drawn);
  } else {
    cairo_set_source(cr, drawn);
    cairo_paint_with_alpha(cr, std::clamp(blend->mWeight, 0.f, 1.f));
  }
  cairo_pattern_destroy(drawn);
}

cairo_surface_t* IGraphics::Impl::ImageSurface(int image) {
  auto found = images.find(image);
  if (found == images.end()) return nullptr;
  ImageRecord& record = found->second;
  // An ordinary bitmap has its pixels already. In either case the record keeps the surface, so
  // callers must not destroy it.
  if (record.framebuffer == nullptr) return record.surface;
  // A GL framebuffer: read its colour back (GL rows run bottom-up) into the record's surface.
  if (gl == nullptr) return nullptr;
  // Reading back from GL is slow, so the copy is kept until the framebuffer's generation differs
  // from the one it was read at.
  if (record.surface != nullptr && record.readGeneration == record.framebuffer->generation) return record.surface;
  const int w = record.width, h = record.height;
  if (record.surface == nullptr) record.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
  // The work fills rgba by reference and the rows are used right after, so this relies on Run
  // returning only once the work is done. The read binding is put back, so GL drawing code does
  // not notice.
  gl->Run([&] {
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, record.framebuffer->fbo);
    // Rows are packed without padding, which is what the w * 4 step below counts on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  });
  cairo_surface_flush(record.surface);
  unsigned char* dst = cairo_image_surface_get_data(record.surface);
  const int stride = cairo_image_surface_get_stride(record.surface);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(dst + y * stride);
    // Turns the image the right way up: with h = 100, row 0 of the surface comes from row 99 of
    // the read-back.
    const unsigned char* src = rgba.data() + static_cast<size_t>(h - 1 - y) * w * 4;
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = src + x * 4;
      const uint32_t a = p[3];
      auto pre = [a](uint32_t c) { return std::min(a, (c * a + 127) / 255); };
      row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  cairo_surface_mark_dirty(record.surface);
  record.readGeneration = record.framebuffer->generation;
  return record.surface;
}

void IGraphics::DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend) {
  Impl& m = *mImpl;
  if (bitmap.GetAPIBitmap() == nullptr || bounds.W() <= 0.f || bounds.H() <= 0.f) return;
  cairo_surface_t* image = m.ImageSurface(bitmap.GetAPIBitmap()->GetBitmap());
  if (image == nullptr) return;
  // Sizes in pixels, so the bitmap's own scale plays no part here. Each axis is stretched
  // separately and the proportions may change.
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  m.Prepare();
  cairo_t* cr = m.cr;
  cairo_new_path(cr);
  cairo_save(cr);
  // The clip is what keeps the image within bounds, since a padded source would cover the whole
  // painted area.
  cairo_rectangle(cr, bounds.L, bounds.T, bounds.W(), bounds.H());
  cairo_clip(cr);
  cairo_translate(cr, bounds.L, bounds.T);
  cairo_scale(cr, bounds.W() / w, bounds.H() / h);
  cairo_set_source_surface(cr, image, 0.0, 0.0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Smoothing at the border repeats the edge pixels instead of mixing in transparent ones, which
  // would fade the edges.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, blend != nullptr ? std::clamp(blend->mWeight, 0.f, 1.f) : 1.0);
  cairo_restore(cr);
}

void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int srcX, int srcY, const IBlend* blend) {
  Impl& m = *mImpl;
  if (bitmap.GetAPIBitmap() == nullptr) return;
  cairo_surface_t* image = m.ImageSurface(bitmap.GetAPIBitmap()->GetBitmap());
  if (image == nullptr) return;
  const double scale = bitmap.GetAPIBitmap()->GetScale();
  m.Prepare();
  cairo_t* cr = m.cr;
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_rectangle(cr, bounds.L, bounds.T, bounds.W(), bounds.H());
  cairo_clip(cr);
  cairo_translate(cr, bounds.L, bounds.T);
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  // srcX and srcY are in unscaled units. For a bitmap of scale 2, srcX = 10 skips 20 image pixels,
  // and the scaling above shows each pixel at half a unit.
  cairo_set_source_surface(cr, image, -srcX * scale, -srcY * scale);
  cairo_paint_with_alpha(cr, blend != nullptr ? std::clamp(blend->mWeight, 0.f, 1.f) : 1.0);
  cairo_restore(cr);
}

void* IGraphics::GetDrawContext() { return mImpl->nvg.get(); }

// ---- Platform services

namespace {
// Clears old choices in the menu and all its sub-menus, so that a choice from an earlier showing
// is not taken for a new one.
void clearChosen(IPopupMenu& menu) {
  menu.SetChosenItemIdx(-1);
  for (int i = 0; i < menu.NItems(); ++i)
    if (IPopupMenu* sub = menu.GetItem(i)->GetSubmenu()) clearChosen(*sub);
}
}  // namespace

void IGraphics::CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx) {
  Impl& m = *mImpl;
  m.platform->DismissPopupMenu();  // its control hears nothing
  clearChosen(menu);
  // Set before the call, because the platform may answer within it. The answer may also come
  // later, so menu has to live until then.
  m.menuControl = &control;
  IControl* const owner = &control;
  m.platform->ShowPopupMenu(menu, bounds, [this, owner, valIdx](IPopupMenu* holder) {
    Impl& im = *mImpl;
    if (im.menuControl != owner) return;  // the control is gone, or a later menu took its place
    // Cleared before the menu's function runs, so that the function or the control may open the
    // next menu.
    im.menuControl = nullptr;
    // A dismissed menu arrives as null and ends here, without a word to the control.
    if (holder == nullptr || holder->GetChosenItem() == nullptr) return;
    holder->ExecFunction();
    owner->OnPopupMenuSelection(holder, valIdx);
  });
}

bool IGraphics::PopupMenuOpen() const { return mImpl->menuControl != nullptr; }

void IGraphics::CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str,
                                int valIdx) {
  Impl& m = *mImpl;
  // The control of the open field gets OnTextEntryCancelled before the new one takes over, so one
  // entry at most is open.
  if (m.textEntryControl != nullptr) CancelTextEntry();
  m.textEntryControl = &control;
  m.textEntryValIdx = valIdx;
  m.platform->ShowTextEntry(text, bounds, str != nullptr ? str : "");
}

void IGraphics::RemoveTextEntryControl() { CancelTextEntry(); }
bool IGraphics::TextEntryOpen() const { return mImpl->textEntryControl != nullptr; }

bool IGraphics::CompleteTextEntry(const char* text) {
  Impl& m = *mImpl;
  IControl* control = m.textEntryControl;
  if (control == nullptr) return false;
  // Forgotten before the control is told, so its handler may open another entry and a second
  // completion returns false. CancelTextEntry keeps the same order.
  m.textEntryControl = nullptr;
  m.platform->HideTextEntry();
  control->OnTextEntryCompletion(text != nullptr ? text : "", m.textEntryValIdx);
  return true;
}

bool IGraphics::CancelTextEntry() {
  Impl& m = *mImpl;
  IControl* control = m.textEntryControl;
  if (control == nullptr) return false;
  m.textEntryControl = nullptr;
  m.platform->HideTextEntry();
  control->OnTextEntryCancelled(m.textEntryValIdx);
  return true;
}

EMsgBoxResult IGraphics::ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                                        std::function<void(EMsgBoxResult)> completion) {
  ReleaseMouseCapture();  // the box takes the mouse
  // Shared with the platform's completion, which may run after this call has returned.
  auto answer = std::make_shared<EMsgBoxResult>(kNoResult);
  mImpl->platform->ShowMessageBox(text, caption, type, [answer, completion](EMsgBoxResult result) {
    *answer = result;
    if (completion) completion(result);
  });
  // Still kNoResult if the platform answers later; the result then comes through completion alone.
  return *answer;
}

void IGraphics::PromptForFile(WDL_String& fileName, WDL_String& path, EFileAction action, const char* ext,
                              FileCompletion completion) {
  ReleaseMouseCapture();
  // A saved file gets the first offered extension when the user typed none of them.
  std::string first = ext != nullptr ? ext : "";
  // ext lists extensions separated by spaces: "wav aif" gives "wav", and a single extension stays
  // whole because find then returns npos.
  first = first.substr(0, first.find(' '));
  const std::string suffix = action == EFileAction::Save && !first.empty() ? "." + first : "";
  // fileName and path are only starting values here and are not written to; the choice comes
  // through completion.
  mImpl->platform->PromptForFile(fileName.str(), path.str(), action, ext,
                                 [suffix, completion](const std::string& answer) {
    std::string chosen = answer;
    WDL_String name, folder;
    // A cancelled prompt answers with an empty path. completion still runs, with both strings
    // empty. Otherwise name holds the whole path and folder the same without its file part. Saving
    // "take" with "wav" gives "take.wav".
    if (!chosen.empty()) {
      if (!suffix.empty() && (chosen.size() < suffix.size() ||
                              chosen.compare(chosen.size() - suffix.size(), suffix.size(), suffix) != 0))
        chosen += suffix;
      name.Set(chosen.c_str());
      folder.Set(chosen.c_str());
      folder.remove_filepart();
    }
    if (completion) completion(name, folder);
  });
}

void IGraphics::PromptForFiles(const char* dir, const char* ext, bool multiple,
                               const std::function<void(const std::vector<std::string>&)>& completion) {
  ReleaseMouseCapture();
  // The platform takes dir as a std::string, which must not be built from null.
  mImpl->platform->PromptForFiles(dir != nullptr ? dir : "", ext != nullptr ? ext : "", multiple,
                                  [completion](const std::vector<std::string>& files) {
                                    if (completion) completion(files);
                                  });
}

void IGraphics::SetNoticeFunc(NoticeFunc func) { mImpl->notice = std::move(func); }

void IGraphics::ShowNotice(const char* text) {
  if (text == nullptr || *text == 0) return;
  // The installed function takes the place of the message box, which is only the fallback.
  if (mImpl->notice) {
    mImpl->notice(text);
  } else {
    ShowMessageBox(text, "Notice", kMB_OK);
  }
}

bool IGraphics::OpenURL(const char* url) { return url != nullptr && mImpl->platform->OpenURL(url); }

bool IGraphics::RevealPathInExplorerOrFinder(WDL_String& path, bool select) {
  return path.GetLength() > 0 && mImpl->platform->RevealPath(path.Get(), select);
}

bool IGraphics::InitiateExternalFileDragDrop(const char* path, const IRECT& iconBounds) {
  if (path == nullptr || path[0] == 0) return false;
  ReleaseMouseCapture();  // the platform's drag owns the mouse from here
  return mImpl->platform->DragFileOut(path, iconBounds);
}

void IGraphics::HideMouseCursor(bool hide, bool lock) {
  // The platform hears only real changes. While the cursor is hidden, a second call with another
  // lock is not passed on.
  if (mImpl->cursorHidden == hide) return;
  mImpl->cursorHidden = hide;
  mImpl->platform->HideMouseCursor(hide, lock);
}

void IGraphics::ReleaseMouseCapture() {
  Impl& m = *mImpl;
  // The rest runs even with nothing captured, but the platform is told only if a control held the
  // mouse.
  const bool held = m.captured != nullptr;
  m.captured = nullptr;
  // These parameters did not change during the press, so the host heard no begin for them and gets
  // no end.
  m.pendingGestureParams.clear();
  std::vector<int> params;
  // Emptied before the host is told: if a delegate call leads back here, no gesture is ended
  // twice. Each end matches a begin from OpenPressGesture.
  params.swap(m.gestureParams);
  for (int paramIdx : params) m.delegate.EndInformHostOfParamChangeFromUI(paramIdx);
  if (m.cursorHidden) HideMouseCursor(false, false);
  if (held) m.platform->ReleaseMouseCapture();
}

void* IGraphics::GetWindow() { return mImpl->platform->GetWindow(); }

void IGraphics::SetPlatform(std::unique_ptr<IGraphicsPlatform> platform) {
  Impl& m = *mImpl;
  if (platform == nullptr) platform = std::make_unique<HeadlessPlatform>();
  m.menuControl = nullptr;  // the old platform's open requests go with it, unanswered
  if (m.platform != nullptr) m.platform->SetGraphics(nullptr);
  const float oldScale = m.platform != nullptr ? m.TotalScale() : 0.f;
  m.platform = std::move(platform);
  m.platform->SetGraphics(this);
  // During construction there is no surface yet and the constructor makes it. Later a new one is
  // needed only if the screen scale differs.
  if (m.surface != nullptr && m.TotalScale() != oldScale) {
    m.CreateSurface();
    SetAllControlsDirty();
  }
}

IGraphicsPlatform& IGraphics::GetPlatform() const { return *mImpl->platform; }

// ---- Events

int IGraphics::HitControl(float x, float y) const {
  // Backwards, because later controls are drawn on top; children are thus hit before their
  // container. Hidden and disabled controls let the event through to what lies beneath.
  for (int i = NControls() - 1; i >= 0; --i) {
    const IControl* c = GetControl(i);
    if (!c->IsHidden() && !c->IsDisabled() && c->IsHit(x, y)) return i;
  }
  return -1;
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod) { DispatchMouseDown(x, y, mod); }

void IGraphics::OnMouseDown(const std::vector<IMouseInfo>& points) {
  // Only the first point counts; further touches are ignored.
  if (!points.empty()) DispatchMouseDown(points.front().x, points.front().y, points.front().ms);
}

void IGraphics::DispatchMouseDown(float x, float y, const IMouseMod& mod) {
  Impl& m = *mImpl;
  if (m.captured != nullptr) {  // another button while one is held: same control
    m.captured->OnMouseDown(x, y, mod);
    return;
  }
  const int idx = HitControl(x, y);
  if (idx < 0) {
    m.lastPressControl = nullptr;
    return;
  }
  IControl* control = GetControl(idx);
  const double now = Now();
  // A double click needs the same control, little enough time and little enough distance between
  // the presses.
  const bool doubleClick = control == m.lastPressControl && now - m.lastPressTime <= m.platform->GetDoubleClickSeconds() &&
                           std::hypot(x - m.lastPressX, y - m.lastPressY) <= kDoubleClickDistance;
  // Captured before the handler runs, because OpenPressGesture accepts only the captured control
  // and the handler may change a value at once.
  m.captured = control;
  m.lastX = x;
  m.lastY = y;
  // Noted only; the host hears of a gesture when the value first changes. On a control bound to
  // parameters 3 and 7, a press that moves only 3 begins and ends a gesture for 3 alone.
  for (int v = 0; v < control->NVals(); ++v) {
    const int paramIdx = control->GetParamIdx(v);
    if (paramIdx > kNoParameter) m.pendingGestureParams.push_back(paramIdx);
  }
  if (doubleClick) {
    m.lastPressControl = nullptr;  // a third press starts a new click
    m.lastPressTime = -1e9;
    if (control->GetDblAsSingleClick()) control->OnMouseDown(x, y, mod);
    else control->OnMouseDblClick(x, y, mod);
  } else {
    m.lastPressControl = control;
    m.lastPressTime = now;
    m.lastPressX = x;
    m.lastPressY = y;
    control->OnMouseDown(x, y, mod);
  }
}

void IGraphics::OpenPressGesture(const IControl& control, int paramIdx) {
  Impl& m = *mImpl;
  // Reached from IControl::SetDirty. Changes made without a press, such as by the wheel, stop here
  // and open no gesture.
  if (&control != m.captured) return;
  const auto pending = std::find(m.pendingGestureParams.begin(), m.pendingGestureParams.end(), paramIdx);
  if (pending == m.pendingGestureParams.end()) return;  // open already, or not the control's
  m.pendingGestureParams.erase(pending);
  m.gestureParams.push_back(paramIdx);
  m.delegate.BeginInformHostOfParamChangeFromUI(paramIdx);
}

void IGraphics::EndCapture(float x, float y, const IMouseMod& mod) {
  Impl& m = *mImpl;
  IControl* control = m.captured;
  if (control == nullptr) return;
  // The control still holds the capture during OnMouseUp, so a last change there belongs to the
  // gesture.
  control->OnMouseUp(x, y, mod);
  if (m.captured == control) ReleaseMouseCapture();  // the handler may have released it already
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod) {
  Impl& m = *mImpl;
  if (m.captured == nullptr) return;
  EndCapture(x, y, mod);
  // Hovering stood still during the press, so the control now under the mouse is found afresh.
  if (m.mouseOverEnabled) OnMouseOver(x, y, IMouseMod());
}

void IGraphics::OnMouseUp(const std::vector<IMouseInfo>& points) {
  const IMouseInfo p = points.empty() ? IMouseInfo() : points.front();
  OnMouseUp(p.x, p.y, p.ms);
}

void IGraphics::OnMouseDrag(float x, float y, const IMouseMod& mod) {
  Impl& m = *mImpl;
  if (m.captured == nullptr) return;
  // Movement since the last press or drag event. The position is stored before the handler runs,
  // and an event without movement is not passed on.
  const float dX = x - m.lastX, dY = y - m.lastY;
  m.lastX = x;
  m.lastY = y;
  if (dX == 0.f && dY == 0.f) return;
  m.captured->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod) {
  Impl& m = *mImpl;
  if (m.captured != nullptr || !m.mouseOverEnabled) return;  // no hover changes while a button is held
  const int idx = HitControl(x, y);
  if (idx != m.mouseOverIdx) {
    IControl* previous = GetControl(m.mouseOverIdx);
    // Updated before the old control is told, so GetMouseOver already gives the new one inside its
    // OnMouseOut.
    m.mouseOverIdx = idx;
    if (previous != nullptr) previous->OnMouseOut();
  }
  // Sent on each move, not just on entering; IControl::OnMouseOver itself redraws only when its
  // flag changes.
  if (IControl* current = GetControl(idx)) current->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseOut() {
  Impl& m = *mImpl;
  IControl* previous = GetControl(m.mouseOverIdx);
  m.mouseOverIdx = -1;
  if (previous != nullptr) previous->OnMouseOut();
}

bool IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float delta) {
  // The wheel goes to the control under the mouse, even while another one is captured.
  IControl* control = GetControl(HitControl(x, y));
  if (control == nullptr) return false;
  control->OnMouseWheel(x, y, mod, delta);
  return true;
}

bool IGraphics::OnDrop(const std::vector<std::string>& paths, float x, float y) {
  IControl* control = GetControl(HitControl(x, y));
  if (control == nullptr || paths.empty()) return false;
  // The pointers lead into paths and hold only for this call, so a control that needs a path later
  // must copy it.
  std::vector<const char*> texts;
  texts.reserve(paths.size());
  for (const std::string& p : paths) texts.push_back(p.c_str());
  control->OnDropMultiple(texts);
  return true;
}

bool IGraphics::OnKeyDown(float x, float y, const IKeyPress& key) {
  // The editor's handler comes first and may keep the key. Its second argument is false for a
  // press and true for a release.
  if (mImpl->keyHandler && mImpl->keyHandler(key, false)) return true;
  IControl* control = GetControl(HitControl(x, y));
  return control != nullptr && control->OnKeyDown(x, y, key);
}

bool IGraphics::OnKeyUp(float x, float y, const IKeyPress& key) {
  if (mImpl->keyHandler && mImpl->keyHandler(key, true)) return true;
  IControl* control = GetControl(HitControl(x, y));
  return control != nullptr && control->OnKeyUp(x, y, key);
}

// ---- Frames and pixels

namespace {

// Whether two rectangles overlap or share an edge (then one region serves both).
bool meets(const IRECT& a, const IRECT& b) { return a.L <= b.R && b.L <= a.R && a.T <= b.B && b.T <= a.B; }

// Merges every pair that meets until the rest are apart. A region that grew is checked again
// against all the others (it may now meet one it missed before).
void mergeRegions(std::vector<IRECT>& regions) {
  for (size_t i = 0; i < regions.size();) {
    bool grew = false;
    for (size_t j = 0; j < regions.size(); ++j) {
      if (j == i || !meets(regions[i], regions[j])) continue;
      regions[i] = regions[i].Union(regions[j]);
      // Removes region j by moving the last one into its place. Regions before i have already been
      // checked against all the others, so one that moves in front of i needs no visit of its own.
      regions[j] = regions.back();
      regions.pop_back();
      // With three regions, i = 2 and j = 0, the merged region is the last: it moves to 0, the
      // size becomes 2, and i follows it to 0.
      if (i == regions.size()) i = j;  // region i was the last one and moved to j
      grew = true;
      break;
    }
    if (!grew) ++i;
  }
}

}  // namespace

IRECT IGraphics::OnFrame() {
  Impl& m = *mImpl;
  ++m.frameCount;
  // Runs before the dirty controls are collected, so what it changes is drawn in this same frame.
  if (m.displayTick) m.displayTick();
  // Whole device pixels, so the cleared area and the redrawn area agree.
  const float s = GetTotalScale();
  // Cut to the editor, taken to pixels, aligned there and taken back; the second cut removes what
  // aligning may have added beyond the edge.
  auto aligned = [&](const IRECT& r) {
    return r.Intersect(GetBounds()).GetScaled(s).GetPixelAligned().GetScaled(1.f / s).Intersect(GetBounds());
  };
  std::vector<IRECT> regions;
  for (int i = 0; i < NControls(); ++i) {
    IControl* c = GetControl(i);
    if (!c->IsDirty()) continue;
    // Where it is now and where it was drawn last (it may have moved or been hidden).
    for (const IRECT& r : {c->GetRECT(), m.drawnRects[static_cast<size_t>(i)]}) {
      const IRECT a = aligned(r);
      if (!a.Empty()) regions.push_back(a);
    }
    // Has nothing to draw and nothing to erase, so no drawing pass is needed to clear its flag.
    if (c->GetRECT().Empty() && m.drawnRects[static_cast<size_t>(i)].Empty()) c->SetClean();
  }
  mergeRegions(regions);
  // Stored even when empty, so LastFrameRegions then reports that the frame drew nothing.
  m.lastRegions = regions;
  if (regions.empty()) return IRECT();
  IRECT box;
  for (const IRECT& r : regions) box = box.Union(r);
  // Set only while this frame draws: ApplyClip and DrawControls use the list to leave out the
  // space between regions. Once it is cleared, DrawAll covers the whole editor.
  m.frameRects = regions;
  DrawControls(box);
  m.frameRects.clear();
  return box;
}

const std::vector<IRECT>& IGraphics::LastFrameRegions() const { return mImpl->lastRegions; }

void IGraphics::DrawAll() {
  ++mImpl->frameCount;
  DrawControls(GetBounds());
}

uint64_t IGraphics::FrameCount() const { return mImpl->frameCount; }

void IGraphics::DrawControls(const IRECT& region) {
  Impl& m = *mImpl;
  cairo_t* cr = m.cr;
  m.frameRegion = region;
  m.controlClip = IRECT();
  m.clipRegion = IRECT();
  cairo_new_path(cr);
  // Limits the clearing to the frame's regions; the rest of the surface keeps its pixels from
  // earlier frames.
  m.ApplyClip();
  cairo_save(cr);
  // Wipes to transparent. Clean controls that touch the regions must therefore be drawn again too,
  // which is why the loop does not ask for the dirty flag.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_restore(cr);
  for (int i = 0; i < NControls(); ++i) {
    IControl* c = GetControl(i);
    // Cleared before Draw, so a control that marks itself dirty while drawing, as an animation
    // does, is drawn again in the next frame.
    c->SetClean();
    IRECT& drawn = m.drawnRects[static_cast<size_t>(i)];
    if (c->IsHidden() || c->GetRECT().Empty()) {
      // A hidden control no longer occupies an area; its old one was cleared in this pass if the
      // frame covered it.
      drawn = IRECT();
      continue;
    }
    drawn = c->GetRECT();
    if (!c->GetRECT().Intersects(region)) continue;
    // The box around several regions can contain controls that touch none of them, and these need
    // no drawing.
    if (m.frameRects.size() > 1 &&
        std::none_of(m.frameRects.begin(), m.frameRects.end(),
                     [&](const IRECT& r) { return r.Intersects(c->GetRECT()); }))
      continue;
    // Each control starts with its own rectangle as clip, no extra clip region, no transform and
    // an empty path, whatever the one before left behind.
    m.controlClip = c->GetRECT();
    m.clipRegion = IRECT();
    PathTransformReset();
    cairo_new_path(cr);
    m.ApplyClip();
    c->Draw(*this);
  }
  // Back to no limits, so that drawing outside a frame is held in only by the editor's bounds.
  m.controlClip = IRECT();
  m.clipRegion = IRECT();
  m.frameRegion = IRECT();
  PathTransformReset();
  cairo_new_path(cr);
  m.ApplyClip();
  cairo_surface_flush(m.surface);
}

const uint32_t* IGraphics::GetPixels() const {
  // Finishes pending drawing before the pixels are read. They are premultiplied ARGB, with rows
  // PixelStride bytes apart, and the pointer is good until the surface is replaced, as Resize
  // does.
  cairo_surface_flush(mImpl->surface);
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(mImpl->surface));
}

int IGraphics::PixelWidth() const { return cairo_image_surface_get_width(mImpl->surface); }
int IGraphics::PixelHeight() const { return cairo_image_surface_get_height(mImpl->surface); }
int IGraphics::PixelStride() const { return cairo_image_surface_get_stride(mImpl->surface); }

IColor IGraphics::GetPixel(int px, int py) const {
  if (px < 0 || py < 0 || px >= PixelWidth() || py >= PixelHeight()) return IColor(0, 0, 0, 0);
  // The stride counts bytes, so the row is found through a byte pointer before the pixel is read
  // as 32 bits.
  const auto* row = reinterpret_cast<const unsigned char*>(GetPixels()) + static_cast<size_t>(py) * PixelStride();
  const uint32_t p = reinterpret_cast<const uint32_t*>(row)[px];
  const int a = static_cast<int>(p >> 24);
  // A fully transparent pixel has no colour to recover, and the division below needs a nonzero
  // alpha.
  if (a == 0) return IColor(0, 0, 0, 0);
  // Undoes the multiplication by alpha, with rounding losses: 100 at alpha 128 gives (25500 + 64)
  // / 128 = 199, although 200 also premultiplies to 100.
  auto straight = [a](uint32_t c) { return std::min(255, static_cast<int>((c * 255 + a / 2) / a)); };
  return IColor(a, straight((p >> 16) & 0xff), straight((p >> 8) & 0xff), straight(p & 0xff));
}

bool IGraphics::WritePNG(const char* path) const {
  if (path == nullptr) return false;
  cairo_surface_flush(mImpl->surface);
  return cairo_surface_write_to_png(mImpl->surface, path) == CAIRO_STATUS_SUCCESS;
}

// ---- GL

void IGraphics::Impl::EnsureGL() {
  // One attempt per editor, whether it works or not. SetGLContextRequest therefore counts only
  // before the first GL call.
  if (glTried) return;
  glTried = true;
  gl = GLContext::Create(glMajor, glMinor, glError);
}

bool IGraphics::Impl::GLReady() {
  EnsureGL();
  // A context that did not become ready is dropped. It is not made again, because glTried stays
  // set.
  if (gl != nullptr && !gl->Ready(glError)) gl.reset();
  return gl != nullptr;
}

bool IGraphics::HasGLContext() { return mImpl->GLReady(); }

const char* IGraphics::GLContextError() {
  // Asks for the final state first, so an error from making the context is already in the text.
  // The pointer leads into glError.
  mImpl->GLReady();
  return mImpl->glError.c_str();
}

void IGraphics::MakeGLContextCurrent() { mImpl->EnsureGL(); }

bool IGraphics::RunGL(const std::function<void()>& work) {
  // Without a context the work does not run at all, and the caller learns it from false.
  if (!HasGLContext()) return false;
  mImpl->gl->Run(work);
  return true;
}

bool IGraphics::PostGL(std::function<void()> work) {
  mImpl->EnsureGL();  // no wait: work posted while the context is made runs once it is there
  // True means only that the work was handed over, not that it has run.
  if (mImpl->gl == nullptr) return false;
  mImpl->gl->Post(std::move(work));
  return true;
}

uint64_t IGraphics::GLContextGeneration() { return GLContext::Generation(); }

void IGraphics::SetGLContextRequest(int major, int minor) {
  mImpl->glMajor = major;
  mImpl->glMinor = minor;
}

// ---- Clock

void IGraphics::SetClock(ClockFunc clock) { mImpl->clock = std::move(clock); }

double IGraphics::Now() const {
  // Gives seconds, by default since the context was created. The steady clock does not jump when
  // the system time is set, which keeps the double-click timing right; a clock set here must count
  // in seconds too.
  if (mImpl->clock) return mImpl->clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - mImpl->start).count();
}

}  // namespace igraphics
}  // namespace iplug
