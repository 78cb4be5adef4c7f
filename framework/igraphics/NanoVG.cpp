// The NanoVG shim: colours, the box gradient rastered on the CPU into the editor's Cairo image
// through IGraphics's transform and clip, and framebuffers as real GL framebuffers.
#include "framework/igraphics/NanoVG.h"

#include <algorithm>
#include <cmath>

#include "framework/igraphics/GLFunctions.h"
#include "framework/igraphics/IGraphicsImpl.h"

using iplug::igraphics::ImageRecord;

// Draws NanoVG-style calls through the Cairo context held in ctx->impl, and creates offscreen GL
// framebuffers on the side. Path calls extend Cairo's current path at once, while colour, paint
// and composite calls only store state in ctx. nvgFill is where the two meet: it picks box
// gradient, linear gradient or flat colour from the stored flags, paints, and leaves an empty
// path. Framebuffer calls hand their GL work to gl->Run and register the result in the image
// table, so that it has an image id like other images.
NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b) { return nvgRGBA(r, g, b, 255); }
NVGcolor nvgRGBf(float r, float g, float b) { return nvgRGBAf(r, g, b, 1.f); }

// Dividing by 255.f maps 0..255 to 0..1, so 128 becomes about 0.502. Alpha stays separate; the
// colour is not premultiplied here.
NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  return NVGcolor{r / 255.f, g / 255.f, b / 255.f, a / 255.f};
}

NVGcolor nvgRGBAf(float r, float g, float b, float a) { return NVGcolor{r, g, b, a}; }

// Resets paint, colour and operator so nothing leaks in from the previous frame. The Cairo
// transform, clip and current path are left alone. Pair each call with nvgEndFrame, which takes
// the frame count back down.
void nvgBeginFrame(NVGcontext* ctx, float /*windowWidth*/, float /*windowHeight*/, float /*devicePixelRatio*/) {
  if (ctx == nullptr) return;
  ++ctx->frames;
  ctx->boxPaint = ctx->linearPaint = false;
  ctx->fillColor = NVGcolor{0.f, 0.f, 0.f, 1.f};
  ctx->compositeOp = NVG_SOURCE_OVER;
}

void nvgEndFrame(NVGcontext* ctx) {
  if (ctx == nullptr) return;
  --ctx->frames;
  // Completes pending Cairo drawing, so that the surface's pixel memory can be read directly
  // afterwards.
  cairo_surface_flush(ctx->impl->surface);
}

// Stores centre and half-size, the form the distance function needs: x = 10, w = 100 gives centre
// 60 and half-width 50. Feather is kept at 1 or more because the raster loop divides by it.
NVGpaint nvgBoxGradient(NVGcontext* /*ctx*/, float x, float y, float w, float h, float r, float f, NVGcolor icol,
                        NVGcolor ocol) {
  NVGpaint p;
  p.xform[4] = x + 0.5f * w;
  p.xform[5] = y + 0.5f * h;
  p.extent[0] = 0.5f * w;
  p.extent[1] = 0.5f * h;
  p.radius = r;
  p.feather = std::max(1.f, f);
  p.innerColor = icol;
  p.outerColor = ocol;
  p.kind = 1;
  return p;
}

NVGpaint nvgLinearGradient(NVGcontext* /*ctx*/, float sx, float sy, float ex, float ey, NVGcolor icol,
                           NVGcolor ocol) {
  NVGpaint p;
  // Kept as the two end points: xform[0..1] start, xform[4..5] end.
  p.xform[0] = sx, p.xform[1] = sy, p.xform[4] = ex, p.xform[5] = ey;
  p.innerColor = icol;
  p.outerColor = ocol;
  p.kind = 2;
  return p;
}

void nvgBeginPath(NVGcontext* ctx) { cairo_new_path(ctx->impl->cr); }

// Cairo transforms points as they are added, so Prepare has to come before the rectangle, not just
// before the fill.
void nvgRect(NVGcontext* ctx, float x, float y, float w, float h) {
  ctx->impl->Prepare();
  cairo_rectangle(ctx->impl->cr, x, y, w, h);
}

void nvgRoundedRect(NVGcontext* ctx, float x, float y, float w, float h, float r) {
  ctx->impl->owner.PathRoundRect(iplug::igraphics::IRECT(x, y, x + w, y + h), r);
}

void nvgCircle(NVGcontext* ctx, float cx, float cy, float r) { ctx->impl->owner.PathCircle(cx, cy, r); }

void nvgMoveTo(NVGcontext* ctx, float x, float y) { ctx->impl->owner.PathMoveTo(x, y); }
void nvgLineTo(NVGcontext* ctx, float x, float y) { ctx->impl->owner.PathLineTo(x, y); }
void nvgClosePath(NVGcontext* ctx) { cairo_close_path(ctx->impl->cr); }

// Clearing both flags makes the last call win: a flat colour set after a gradient replaces it.
void nvgFillColor(NVGcontext* ctx, NVGcolor color) {
  ctx->fillColor = color;
  ctx->boxPaint = ctx->linearPaint = false;
}

// A paint whose kind is neither 1 nor 2 leaves both flags false, so nvgFill falls back to
// fillColor.
void nvgFillPaint(NVGcontext* ctx, NVGpaint paint) {
  ctx->paint = paint;
  ctx->boxPaint = paint.kind == 1;
  ctx->linearPaint = paint.kind == 2;
}

void nvgGlobalCompositeOperation(NVGcontext* ctx, int op) { ctx->compositeOp = op; }

namespace {

// Source-over and unknown codes both end in the default, plain OVER.
cairo_operator_t cairoOperator(int op) {
  switch (op) {
    case NVG_SOURCE_IN: return CAIRO_OPERATOR_IN;
    case NVG_SOURCE_OUT: return CAIRO_OPERATOR_OUT;
    case NVG_ATOP: return CAIRO_OPERATOR_ATOP;
    case NVG_DESTINATION_OVER: return CAIRO_OPERATOR_DEST_OVER;
    case NVG_DESTINATION_IN: return CAIRO_OPERATOR_DEST_IN;
    case NVG_DESTINATION_OUT: return CAIRO_OPERATOR_DEST_OUT;
    case NVG_DESTINATION_ATOP: return CAIRO_OPERATOR_DEST_ATOP;
    case NVG_LIGHTER: return CAIRO_OPERATOR_ADD;
    case NVG_COPY: return CAIRO_OPERATOR_SOURCE;
    case NVG_XOR: return CAIRO_OPERATOR_XOR;
    default: return CAIRO_OPERATOR_OVER;
  }
}

// NanoVG's signed distance from pt (relative to the box centre) to a rounded box.
float sdRoundRect(float px, float py, float ex, float ey, float r) {
  // Negative inside, zero on the edge, positive outside. With half-size 50 x 20 and radius 5, the
  // point (50, 0) gives dx = 5, dy = -15, so 0 + 5 - 5 = 0; the centre gives -15 + 0 - 5 = -20.
  const float dx = std::fabs(px) - (ex - r), dy = std::fabs(py) - (ey - r);
  const float outside = std::hypot(std::max(dx, 0.f), std::max(dy, 0.f));
  return std::min(std::max(dx, dy), 0.f) + outside - r;
}

// The box gradient as a device-pixel image covering the path's extents, painted through the path.
void fillBoxGradient(NVGcontext* ctx) {
  auto& m = *ctx->impl;
  cairo_t* cr = m.cr;
  double x1, y1, x2, y2;
  cairo_fill_extents(cr, &x1, &y1, &x2, &y2);  // user space
  double cx1, cy1, cx2, cy2;
  cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
  // Limiting the area to the clip avoids rastering pixels that could not show.
  x1 = std::max(x1, cx1), y1 = std::max(y1, cy1), x2 = std::min(x2, cx2), y2 = std::min(y2, cy2);
  // Written as a negated test so that NaN extents return here too.
  if (!(x2 > x1 && y2 > y1)) return;
  double dx1 = x1, dy1 = y1, dx2 = x2, dy2 = y2;
  cairo_user_to_device(cr, &dx1, &dy1);
  cairo_user_to_device(cr, &dx2, &dy2);
  const int px0 = static_cast<int>(std::floor(std::min(dx1, dx2))), py0 = static_cast<int>(std::floor(std::min(dy1, dy2)));
  const int px1 = static_cast<int>(std::ceil(std::max(dx1, dx2))), py1 = static_cast<int>(std::ceil(std::max(dy1, dy2)));
  const int w = px1 - px0, h = py1 - py0;
  if (w <= 0 || h <= 0) return;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  const NVGpaint& p = ctx->paint;
  const NVGcolor& in = p.innerColor;
  const NVGcolor& out = p.outerColor;
  // Premultiplied, as NanoVG mixes them.
  const float inP[4] = {in.r * in.a, in.g * in.a, in.b * in.a, in.a};
  const float outP[4] = {out.r * out.a, out.g * out.a, out.b * out.a, out.a};
  for (int j = 0; j < h; ++j) {
    auto* row = reinterpret_cast<uint32_t*>(data + j * stride);
    for (int i = 0; i < w; ++i) {
      // Samples at the pixel's centre, then maps back to user space, where the box is defined, so
      // the gradient follows the current transform.
      double ux = px0 + i + 0.5, uy = py0 + j + 0.5;
      cairo_device_to_user(cr, &ux, &uy);
      const float sd = sdRoundRect(static_cast<float>(ux) - p.xform[4], static_cast<float>(uy) - p.xform[5],
                                   p.extent[0], p.extent[1], p.radius);
      // Feather straddles the edge: with feather 10, a distance of -5 gives 0 (inner), 0 gives 0.5
      // and +5 gives 1 (outer).
      const float t = std::clamp((sd + 0.5f * p.feather) / p.feather, 0.f, 1.f);
      uint32_t c[4];
      for (int k = 0; k < 4; ++k)
        c[k] = static_cast<uint32_t>(std::lround(std::clamp(inP[k] + (outP[k] - inP[k]) * t, 0.f, 1.f) * 255.f));
      // ARGB32 is premultiplied, so no channel may exceed alpha. Float colours are not
      // range-checked: red 1.2 at alpha 0.5 gives 153 against 128, and is cut to 128.
      row[i] = (c[3] << 24) | (std::min(c[0], c[3]) << 16) | (std::min(c[1], c[3]) << 8) | std::min(c[2], c[3]);
    }
  }
  // Cairo must be told about pixels written behind its back before it uses the image.
  cairo_surface_mark_dirty(image);
  cairo_matrix_t saved;
  cairo_get_matrix(cr, &saved);
  // The source is placed under the identity matrix, so px0, py0 count as device pixels and the
  // image lands unscaled. The path is already held in device space, so swapping matrices does not
  // move it.
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, image, px0, py0);
  cairo_set_matrix(cr, &saved);
  cairo_fill(cr);
  cairo_surface_destroy(image);
}

}  // namespace

void nvgFill(NVGcontext* ctx) {
  auto& m = *ctx->impl;
  m.Prepare();
  cairo_set_operator(m.cr, cairoOperator(ctx->compositeOp));
  cairo_set_fill_rule(m.cr, CAIRO_FILL_RULE_WINDING);
  if (ctx->boxPaint) {
    fillBoxGradient(ctx);
  } else if (ctx->linearPaint) {
    const NVGpaint& p = ctx->paint;
    cairo_pattern_t* g = cairo_pattern_create_linear(p.xform[0], p.xform[1], p.xform[4], p.xform[5]);
    cairo_pattern_add_color_stop_rgba(g, 0.0, p.innerColor.r, p.innerColor.g, p.innerColor.b, p.innerColor.a);
    cairo_pattern_add_color_stop_rgba(g, 1.0, p.outerColor.r, p.outerColor.g, p.outerColor.b, p.outerColor.a);
    cairo_pattern_set_extend(g, CAIRO_EXTEND_PAD);
    cairo_set_source(m.cr, g);
    // The context holds its own reference to the pattern, so this one can be dropped before the
    // fill.
    cairo_pattern_destroy(g);
    cairo_fill(m.cr);
  } else {
    const NVGcolor& c = ctx->fillColor;
    cairo_set_source_rgba(m.cr, c.r, c.g, c.b, c.a);
    cairo_fill(m.cr);
  }
  // cairo_fill already clears the path, but fillBoxGradient can return without filling; this
  // empties it in that case too.
  cairo_new_path(m.cr);
  // Other drawing shares this Cairo context and would otherwise inherit the composite operator.
  cairo_set_operator(m.cr, CAIRO_OPERATOR_OVER);
}

// Returns null for a null context, a size of zero or less, GL not being ready, or an incomplete
// framebuffer. The caller releases the result with nvgluDeleteFramebuffer.
NVGLUframebuffer* nvgluCreateFramebuffer(NVGcontext* ctx, int w, int h, int /*imageFlags*/) {
  if (ctx == nullptr || w <= 0 || h <= 0) return nullptr;
  auto& m = *ctx->impl;
  if (!m.GLReady()) return nullptr;
  auto* fb = new NVGLUframebuffer();
  fb->ctx = ctx;
  fb->width = w;
  fb->height = h;
  GLenum status = 0;
  m.gl->Run([&] {
    // The bindings are saved and put back so that other drawing in this GL context is undisturbed.
    GLint previousFramebuffer = 0, previousTexture = 0, previousRenderbuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
    glGenFramebuffers(1, &fb->fbo);
    glGenTextures(1, &fb->texture);
    glBindTexture(GL_TEXTURE_2D, fb->texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenRenderbuffers(1, &fb->rbo);
    glBindRenderbuffer(GL_RENDERBUFFER, fb->rbo);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fb->fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fb->texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, fb->rbo);
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previousRenderbuffer));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      // Deleted inside the Run call because these names belong to that GL context.
      glDeleteFramebuffers(1, &fb->fbo);
      glDeleteTextures(1, &fb->texture);
      glDeleteRenderbuffers(1, &fb->rbo);
    }
  });
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    delete fb;
    return nullptr;
  }
  ImageRecord record;
  record.framebuffer = fb;
  record.width = w;
  record.height = h;
  // Registered only once GL has succeeded, so a failure leaves no record pointing at a deleted fb.
  fb->image = m.AddImage(record);
  return fb;
}

void nvgluBindFramebuffer(NVGLUframebuffer* fb) {
  if (fb == nullptr) {
    // The default framebuffer of the GL thread's context; elsewhere there is nothing to bind.
    if (iplug::igraphics::GLContext::OnGLThread()) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return;
  }
  auto& m = *fb->ctx->impl;
  if (m.gl == nullptr) return;
  // Goes up with each bind, so a changed value shows that the framebuffer was bound again.
  ++fb->generation;
  m.gl->Run([fb] { glBindFramebuffer(GL_FRAMEBUFFER, fb->fbo); });
}

void nvgluDeleteFramebuffer(NVGLUframebuffer* fb) {
  if (fb == nullptr) return;
  auto& m = *fb->ctx->impl;
  if (m.gl != nullptr) {
    m.gl->Run([fb] {
      glDeleteFramebuffers(1, &fb->fbo);
      glDeleteTextures(1, &fb->texture);
      glDeleteRenderbuffers(1, &fb->rbo);
    });
  }
  // The record points at fb, so it goes, with any surface it holds, before fb is deleted.
  auto found = m.images.find(fb->image);
  if (found != m.images.end()) {
    if (found->second.surface != nullptr) cairo_surface_destroy(found->second.surface);
    m.images.erase(found);
  }
  delete fb;
}
