// The value types of the drawing API: rectangles, colour stops and patterns, text styles, fill and
// stroke options, mouse state, SVG and bitmap handles, message-box and file-prompt codes.
//
// Sections: constants, IRECT, patterns, text, fill and stroke, mouse, images, dialogs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/igraphics/IColor.h"

namespace iplug {
namespace igraphics {

// ---- Constants
constexpr int kNoTag = -1;
constexpr int kNoParameter = -1;
constexpr int kNoValIdx = -1;
constexpr const char* kDefaultFontID = "Roboto-Regular";

// ---- IRECT: an axis-aligned rectangle, left, top, right, bottom, in unscaled editor pixels.
// Hit tests are half-open: a point on the left or top edge is inside, one on the right or bottom
// edge is not.
struct IRECT {
  float L = 0.f;
  float T = 0.f;
  float R = 0.f;
  float B = 0.f;

  constexpr IRECT() = default;
  constexpr IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}
  static constexpr IRECT MakeXYWH(float x, float y, float w, float h) {
    return IRECT(x, y, x + w, y + h);
  }

  constexpr float W() const { return R - L; }
  constexpr float H() const { return B - T; }
  constexpr float MW() const { return 0.5f * (L + R); }
  constexpr float MH() const { return 0.5f * (T + B); }
  constexpr bool Empty() const { return !(R > L && B > T); }

  constexpr bool Contains(float x, float y) const { return x >= L && x < R && y >= T && y < B; }
  constexpr bool Contains(const IRECT& r) const {
    return !r.Empty() && r.L >= L && r.R <= R && r.T >= T && r.B <= B;
  }
  constexpr bool Intersects(const IRECT& r) const {
    return !Empty() && !r.Empty() && r.L < R && L < r.R && r.T < B && T < r.B;
  }
  // The common part; an empty rectangle when they do not meet.
  IRECT Intersect(const IRECT& r) const {
    if (!Intersects(r)) return IRECT();
    return IRECT(std::max(L, r.L), std::max(T, r.T), std::min(R, r.R), std::min(B, r.B));
  }
  // The smallest rectangle holding both; an empty operand is ignored.
  IRECT Union(const IRECT& r) const {
    if (Empty()) return r;
    if (r.Empty()) return *this;
    return IRECT(std::min(L, r.L), std::min(T, r.T), std::max(R, r.R), std::max(B, r.B));
  }
  // Grown by padding on every side (shrunk when negative).
  constexpr IRECT GetPadded(float padding) const {
    return IRECT(L - padding, T - padding, R + padding, B + padding);
  }
  constexpr IRECT GetPadded(float l, float t, float r, float b) const {
    return IRECT(L + l, T + t, R + r, B + b);
  }
  constexpr IRECT GetTranslated(float x, float y) const { return IRECT(L + x, T + y, R + x, B + y); }
  constexpr IRECT GetScaled(float scale) const {
    return IRECT(L * scale, T * scale, R * scale, B * scale);
  }
  // Outward to whole pixels.
  IRECT GetPixelAligned() const {
    return IRECT(std::floor(L), std::floor(T), std::ceil(R), std::ceil(B));
  }
  // A w x h rectangle centred on this one.
  constexpr IRECT GetCentredInside(float w, float h) const {
    return IRECT(MW() - 0.5f * w, MH() - 0.5f * h, MW() + 0.5f * w, MH() + 0.5f * h);
  }

  friend constexpr bool operator==(const IRECT&, const IRECT&) = default;
};

// ---- Patterns
struct IColorStop {
  IColor mColor;
  float mOffset = 0.f;  // 0..1 along the gradient

  constexpr IColorStop() = default;
  constexpr IColorStop(const IColor& color, float offset) : mColor(color), mOffset(offset) {}
};

enum class EPatternType { Solid, Linear, Radial };
// Only Pad is drawn: beyond the end points the nearer stop's colour continues.
enum class EPatternExtend { Pad };

// A solid colour or a gradient in editor coordinates.
struct IPattern {
  EPatternType mType = EPatternType::Solid;
  EPatternExtend mExtend = EPatternExtend::Pad;
  std::vector<IColorStop> mStops;  // one stop for a solid colour
  float mX1 = 0.f, mY1 = 0.f, mX2 = 0.f, mY2 = 0.f;  // linear: from (x1, y1) to (x2, y2)
  float mCX = 0.f, mCY = 0.f, mRadius = 0.f;         // radial: centre and outer radius

  IPattern(const IColor& color) : mStops{IColorStop(color, 0.f)} {}  // NOLINT: implicit
  static IPattern CreateLinearGradient(float x1, float y1, float x2, float y2,
                                       std::initializer_list<IColorStop> stops) {
    IPattern p(stops, EPatternType::Linear);
    p.mX1 = x1, p.mY1 = y1, p.mX2 = x2, p.mY2 = y2;
    return p;
  }
  static IPattern CreateLinearGradient(const IRECT& r, bool vertical,
                                       std::initializer_list<IColorStop> stops) {
    return vertical ? CreateLinearGradient(r.MW(), r.T, r.MW(), r.B, stops)
                    : CreateLinearGradient(r.L, r.MH(), r.R, r.MH(), stops);
  }
  static IPattern CreateRadialGradient(float cx, float cy, float radius,
                                       std::initializer_list<IColorStop> stops) {
    IPattern p(stops, EPatternType::Radial);
    p.mCX = cx, p.mCY = cy, p.mRadius = radius;
    return p;
  }
  int NStops() const { return static_cast<int>(mStops.size()); }
  const IColorStop& GetStop(int i) const { return mStops[static_cast<size_t>(i)]; }

 private:
  IPattern(std::initializer_list<IColorStop> stops, EPatternType type) : mType(type), mStops(stops) {}
};

// ---- Text
enum class EAlign { Near = 0, Center = 1, Far = 2 };
enum class EVAlign { Top = 0, Middle = 1, Bottom = 2 };

// A text style. Size is the height of the font's line box (ascender to descender) in editor
// pixels. An empty font id means the framework's default face, "Roboto-Regular".
struct IText {
  float mSize = 14.f;
  IColor mFGColor = IColor(255, 0, 0, 0);
  char mFont[64] = {0};
  EAlign mAlign = EAlign::Center;
  EVAlign mVAlign = EVAlign::Middle;
  float mAngle = 0.f;  // degrees, clockwise, about the text's centre

  IText(float size = 14.f, const IColor& color = IColor(255, 0, 0, 0), const char* fontID = nullptr,
        EAlign align = EAlign::Center, EVAlign valign = EVAlign::Middle, float angle = 0.f)
      : mSize(size), mFGColor(color), mAlign(align), mVAlign(valign), mAngle(angle) {
    SetFont(fontID);
  }
  IText(float size, EVAlign valign, const IColor& color = IColor(255, 0, 0, 0))
      : IText(size, color, nullptr, EAlign::Center, valign) {}
  IText(float size, EAlign align, const IColor& color = IColor(255, 0, 0, 0))
      : IText(size, color, nullptr, align) {}

  void SetFont(const char* fontID) {
    mFont[0] = 0;
    for (size_t i = 0; fontID != nullptr && fontID[i] != 0 && i + 1 < sizeof(mFont); ++i) {
      mFont[i] = fontID[i];
      mFont[i + 1] = 0;
    }
  }
  IText WithFGColor(const IColor& c) const { IText t = *this; t.mFGColor = c; return t; }
  IText WithSize(float s) const { IText t = *this; t.mSize = s; return t; }
  IText WithFont(const char* f) const { IText t = *this; t.SetFont(f); return t; }
  IText WithAlign(EAlign a) const { IText t = *this; t.mAlign = a; return t; }
  IText WithVAlign(EVAlign a) const { IText t = *this; t.mVAlign = a; return t; }
  IText WithAngle(float a) const { IText t = *this; t.mAngle = a; return t; }
};

// ---- Fill and stroke
enum class EFillRule { Winding, EvenOdd };
enum class ELineCap { Butt, Round, Square };
enum class ELineJoin { Miter, Round, Bevel };

struct IFillOptions {
  EFillRule mFillRule = EFillRule::Winding;
  bool mPreserve = false;  // keep the path after filling

  IFillOptions() = default;
  explicit IFillOptions(bool preserve, EFillRule rule = EFillRule::Winding)
      : mFillRule(rule), mPreserve(preserve) {}
};

struct IStrokeOptions {
  struct DashOptions {
    std::vector<float> mArray;  // on, off lengths in editor pixels; empty: solid
    float mOffset = 0.f;
  };
  float mMiterLimit = 10.f;
  ELineCap mCapOption = ELineCap::Butt;
  ELineJoin mJoinOption = ELineJoin::Miter;
  DashOptions mDash;
  bool mPreserve = false;  // keep the path after stroking

  IStrokeOptions() = default;
  explicit IStrokeOptions(ELineJoin join, ELineCap cap = ELineCap::Butt) : mCapOption(cap), mJoinOption(join) {}
};

enum class EBlend { Default };
// Callers here pass no blend (null); a blend's weight multiplies the alpha of what is drawn.
struct IBlend {
  EBlend mMethod = EBlend::Default;
  float mWeight = 1.f;

  constexpr IBlend() = default;
  constexpr explicit IBlend(EBlend method, float weight = 1.f) : mMethod(method), mWeight(weight) {}
};

// ---- Mouse
struct IMouseMod {
  bool L = false;  // left button
  bool R = false;  // right button
  bool S = false;  // shift
  bool C = false;  // control
  bool A = false;  // alt

  constexpr IMouseMod() = default;
  constexpr IMouseMod(bool l, bool r = false, bool s = false, bool c = false, bool a = false)
      : L(l), R(r), S(s), C(c), A(a) {}
};

struct IMouseInfo {
  float x = 0.f;
  float y = 0.f;
  IMouseMod ms;
};

// ---- Images
// A parsed SVG image owned by the graphics context that loaded it (valid until it is destroyed).
struct ISVG {
  const void* mImage = nullptr;  // the context's private record
  float mWidth = 0.f;            // intrinsic size in editor pixels
  float mHeight = 0.f;

  ISVG() = default;
  ISVG(const void* image, float w, float h) : mImage(image), mWidth(w), mHeight(h) {}
  float W() const { return mWidth; }
  float H() const { return mHeight; }
  bool IsValid() const { return mImage != nullptr; }
  explicit operator bool() const { return IsValid(); }
};

// A drawable image: a NanoVG image id of the context (a loaded bitmap or a GL framebuffer's
// colour texture), with its size in pixels. Does not own the image.
class APIBitmap {
 public:
  APIBitmap() = default;
  APIBitmap(int image, int width, int height, float scale, float drawScale)
      : image_(image), width_(width), height_(height), scale_(scale), drawScale_(drawScale) {}
  int GetBitmap() const { return image_; }
  int GetWidth() const { return width_; }    // pixels
  int GetHeight() const { return height_; }  // pixels
  float GetScale() const { return scale_; }  // pixels per editor pixel at draw scale 1
  float GetDrawScale() const { return drawScale_; }

 private:
  int image_ = 0;  // 0: no image
  int width_ = 0;
  int height_ = 0;
  float scale_ = 1.f;
  float drawScale_ = 1.f;
};

class IBitmap {
 public:
  IBitmap() = default;
  IBitmap(APIBitmap* bitmap, int nFrames = 1, bool framesAreHorizontal = false, const char* name = "")
      : bitmap_(bitmap), nFrames_(nFrames), framesAreHorizontal_(framesAreHorizontal),
        name_(name != nullptr ? name : "") {}
  // Size in editor pixels (the pixel size divided by the bitmap's scale).
  int W() const { return bitmap_ != nullptr ? static_cast<int>(bitmap_->GetWidth() / bitmap_->GetScale()) : 0; }
  int H() const { return bitmap_ != nullptr ? static_cast<int>(bitmap_->GetHeight() / bitmap_->GetScale()) : 0; }
  int N() const { return nFrames_; }
  bool GetFramesAreHorizontal() const { return framesAreHorizontal_; }
  APIBitmap* GetAPIBitmap() const { return bitmap_; }
  const std::string& GetResourceName() const { return name_; }
  bool IsValid() const { return bitmap_ != nullptr && bitmap_->GetBitmap() != 0; }

 private:
  APIBitmap* bitmap_ = nullptr;
  int nFrames_ = 1;
  bool framesAreHorizontal_ = false;
  std::string name_;
};

// ---- Dialogs
enum EMsgBoxType { kMB_OK = 0, kMB_OKCANCEL = 1, kMB_YESNOCANCEL = 3, kMB_YESNO = 4, kMB_RETRYCANCEL = 5 };
enum EMsgBoxResult { kNoResult = 0, kOK = 1, kCANCEL = 2, kABORT = 3, kRETRY = 4, kIGNORE = 5, kYES = 6, kNO = 7 };
enum class EFileAction { Open, Save };

}  // namespace igraphics
}  // namespace iplug
