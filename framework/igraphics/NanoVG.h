// The NanoVG calls the editor makes, with NanoVG's meanings, on the framework's drawing context
// (IGraphics::GetDrawContext). Drawing goes into the editor's image through the same transform
// (the draw scale) and clip as IGraphics; the framebuffer calls make real GL framebuffers in the
// process's GL context (their GL work handed to its GL thread), whose colour image
// IGraphics::DrawFittedBitmap draws (read back, flipped).
// UI thread, inside a control's Draw.
#pragma once

// The framework's drawing context; opaque.
struct NVGcontext;

struct NVGcolor {
  float r = 0.f, g = 0.f, b = 0.f, a = 0.f;  // straight (not premultiplied), 0..1
};

// A paint made by a gradient function, in editor pixels.
struct NVGpaint {
  float xform[6] = {1.f, 0.f, 0.f, 1.f, 0.f, 0.f};  // the paint's placement (translation used)
  float extent[2] = {0.f, 0.f};                     // half size of the box
  float radius = 0.f;
  float feather = 1.f;
  NVGcolor innerColor;
  NVGcolor outerColor;
  int image = 0;
  int kind = 0;  // the shim's own: 0 none, 1 box gradient, 2 linear gradient (ends in xform)
};

enum NVGcompositeOperation {
  NVG_SOURCE_OVER,
  NVG_SOURCE_IN,
  NVG_SOURCE_OUT,
  NVG_ATOP,
  NVG_DESTINATION_OVER,
  NVG_DESTINATION_IN,
  NVG_DESTINATION_OUT,
  NVG_DESTINATION_ATOP,
  NVG_LIGHTER,
  NVG_COPY,
  NVG_XOR,
};

enum NVGimageFlags {
  NVG_IMAGE_GENERATE_MIPMAPS = 1 << 0,
  NVG_IMAGE_REPEATX = 1 << 1,
  NVG_IMAGE_REPEATY = 1 << 2,
  NVG_IMAGE_FLIPY = 1 << 3,
  NVG_IMAGE_PREMULTIPLIED = 1 << 4,
  NVG_IMAGE_NEAREST = 1 << 5,
};

NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b);
NVGcolor nvgRGBf(float r, float g, float b);
NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
NVGcolor nvgRGBAf(float r, float g, float b, float a);

// A frame of windowWidth x windowHeight editor pixels at devicePixelRatio pixels per editor
// pixel. On the editor's image both only flush; on a bound framebuffer they mark the GL pass.
void nvgBeginFrame(NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio);
void nvgEndFrame(NVGcontext* ctx);

// A rounded box's blurred shadow: feather = max(1, f); for a pixel centre p at signed distance sd
// from the rounded box (x, y, w, h, corner r), colour = mix(inner, outer,
// clamp((sd + feather / 2) / feather, 0, 1)), mixed premultiplied.
NVGpaint nvgBoxGradient(NVGcontext* ctx, float x, float y, float w, float h, float r, float f,
                        NVGcolor icol, NVGcolor ocol);
NVGpaint nvgLinearGradient(NVGcontext* ctx, float sx, float sy, float ex, float ey, NVGcolor icol,
                           NVGcolor ocol);

void nvgBeginPath(NVGcontext* ctx);
void nvgRect(NVGcontext* ctx, float x, float y, float w, float h);
void nvgRoundedRect(NVGcontext* ctx, float x, float y, float w, float h, float r);
void nvgCircle(NVGcontext* ctx, float cx, float cy, float r);
void nvgMoveTo(NVGcontext* ctx, float x, float y);
void nvgLineTo(NVGcontext* ctx, float x, float y);
void nvgClosePath(NVGcontext* ctx);
void nvgFillColor(NVGcontext* ctx, NVGcolor color);
void nvgFillPaint(NVGcontext* ctx, NVGpaint paint);
void nvgGlobalCompositeOperation(NVGcontext* ctx, int op);
void nvgFill(NVGcontext* ctx);

// A GL framebuffer: an RGBA8 colour texture (the NanoVG image `image`) plus an 8-bit stencil
// renderbuffer. Null without a GL context or when the framebuffer is incomplete.
struct NVGLUframebuffer {
  NVGcontext* ctx = nullptr;
  unsigned int fbo = 0;
  unsigned int rbo = 0;
  unsigned int texture = 0;
  int image = 0;
  int width = 0;  // pixels
  int height = 0;
  // Bumped each time it is bound for drawing; the editor keeps its read-back of the pixels until
  // this changes, so a picture drawn once is not read back from GL at every frame.
  unsigned generation = 0;
};

NVGLUframebuffer* nvgluCreateFramebuffer(NVGcontext* ctx, int w, int h, int imageFlags = 0);
// Binds fb (null: the default framebuffer 0, on the GL thread only) as GL_FRAMEBUFFER; the
// viewport is the caller's.
// Binding counts as drawing into it (its generation moves on).
void nvgluBindFramebuffer(NVGLUframebuffer* fb);
void nvgluDeleteFramebuffer(NVGLUframebuffer* fb);
