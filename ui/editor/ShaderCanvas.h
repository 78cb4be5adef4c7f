// ShaderCanvas: an editor control's own GLSL pass. The control hands it shader sources, a triangle
// mesh and float textures, sets uniforms each frame, and the canvas draws the mesh into an
// off-screen framebuffer in the middle of the editor's drawing and shows the result as a bitmap
// fitted into its bounds. Called on the UI thread inside the owning control's Draw (with
// IGraphics::HasGLContext true); each call hands its GL work to the process's GL thread
// (IGraphics::RunGL), the pass in one piece at finishDraw. A program is
// built once per pair of source texts in the process and shared by every canvas that asks for
// the same pair, so its uniforms hold what the last pass set: set every uniform each pass.
//
// Sections: debug output | vertex inputs | ShaderTexture | ShaderCanvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/igraphics/IColor.h"
#include "framework/igraphics/IGraphicsStructs.h"

struct NVGLUframebuffer;

namespace iplug {
namespace igraphics {
class IGraphics;
}
}  // namespace iplug

// ---- debug output -------------------------------------------------------------------------------
// The debugger console of the platform (stderr here). A test may catch the lines instead.
void debugOutput(const char* text);
// One glGetError; a set error is written as "glError code: %08x, msg: <label>, T=<seconds>".
// Returns the error (0 for none).
unsigned checkGlError(const char* label);

// ---- vertex inputs ------------------------------------------------------------------------------
// The inputs a vertex shader declares, in declaration order: every line that starts with "in " and
// holds a ";" names one, taken from the last blank before the line's last ";" up to it; its
// component count is 1, 2, 3 or 4 for the first of " float ", " vec2 ", " vec3 ", " vec4 " found
// in the line, else 0 (a matrix or an unknown type).
struct VertexInput {
  std::string name;
  int components = 0;
};
struct VertexInputs {
  std::vector<VertexInput> inputs;
  // The first line that starts with "in " but holds no ";" (a declaration continued on the next
  // line, whose name the scan cannot take), or "" when there is none.
  std::string unreadableLine;
  int floatsPerVertex() const;
};
VertexInputs parseVertexInputs(const std::string& vertexSource);

// ---- ShaderTexture ------------------------------------------------------------------------------
// A shared texture's pixels: four floats per texel, level 0 first, each further level half the
// size of the one before (down to 1 x 1 for a mipmapped picture).
struct SharedTexturePixels {
  int width = 0;
  int height = 0;
  std::vector<std::vector<float>> levels;
};
using SharedTextureMaker = SharedTexturePixels (*)();

// One float texture of the canvas; the one at position i of the canvas is bound to unit i. The
// owner writes pixels directly; finishDraw uploads those marked changed.
struct ShaderTexture {
  int name = -1;       // GL texture name, -1 = none
  int width = -1;      // texels
  int height = -1;
  int channels = -1;   // 1 or 4
  int mipmap = -1;     // 1: mipmaps generated at every upload
  std::vector<float> pixels;  // width x height x channels, rows in order, channels interleaved
  // Set by the owner when it wrote pixels (and at creation); the next finishDraw uploads them and
  // clears it.
  bool changed = true;
  // Not empty: a picture the process shares (see ShaderCanvas::makeSharedTexture), made by
  // sharedMaker. The record then holds no pixels and no name of its own; requested: its making has
  // been handed to the GL thread.
  std::string sharedKey;
  SharedTextureMaker sharedMaker = nullptr;
  bool sharedRequested = false;
};

// The mipmap levels below a power-of-two RGBA float picture: each texel of a level the mean of the
// 2 x 2 texels it covers in the level above, which is what glGenerateMipmap makes of such a
// picture (made here once rather than by the driver at every upload).
void appendMipmapLevels(SharedTexturePixels& pixels);

// ---- ShaderCanvas -------------------------------------------------------------------------------
class ShaderCanvas {
 public:
  ShaderCanvas() = default;
  // Releases the GL objects (its share of the program). Destroy the canvas before the graphics
  // context it drew with (a control's canvas goes with the control).
  ~ShaderCanvas();
  ShaderCanvas(const ShaderCanvas&) = delete;
  ShaderCanvas& operator=(const ShaderCanvas&) = delete;

  // Appends a texture of zero pixels and creates its GL texture (left bound to its unit); returns
  // its position.
  int makeTexture(iplug::igraphics::IGraphics& g, int width, int height, int channels, bool mipmap);
  // Appends a texture that every canvas of the process asking for the same key shares: a picture
  // that never changes (the blob editor's background, 5.6 MB of floats with its mipmaps). make
  // runs on the GL thread for the first canvas that asks while none holds the key; the texture is
  // uploaded with the levels it returns (mipmapped when it returns more than one) and goes when
  // the last canvas holding it goes. The making is handed over after the canvas's first pass, so
  // the first picture does not wait for it; until it is there the unit reads an incomplete
  // texture (0, 0, 0, 1), and the pass after its arrival draws anew (missedSharedTexture).
  int makeSharedTexture(iplug::igraphics::IGraphics& g, const std::string& key, SharedTextureMaker make);
  // True when the last pass ran before a shared texture of the canvas was there.
  bool missedSharedTexture() const { return missedShared_; }
  // The bounds the result is drawn into, and a framebuffer of the rectangle's size in pixels
  // (editor pixels x draw scale x screen scale, rounded).
  void resize(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& rect);
  // True when the framebuffer was made for rect at the graphics' present scales; otherwise the
  // owner calls resize (the rectangle moved, "Resize UI", another screen).
  bool fits(const iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& rect) const;
  // Stores both sources; the program is built at the next initDraw.
  void setSources(const std::string& vertexSource, const std::string& fragmentSource);
  // Starts building the program of the stored sources on the GL thread without waiting for it,
  // so the first initDraw finds it built (or finds it building, and waits only for the rest).
  void prepareProgram(iplug::igraphics::IGraphics& g);
  // The owner's mesh, borrowed until the next call: vertexCount vertices of floatsPerVertex
  // floats, triangleCount triangles of three indices.
  void setMesh(const float* vertices, int vertexCount, int floatsPerVertex, const uint32_t* indices,
               int triangleCount);

  // Builds the program when the sources changed, then (with a program) suspends the editor's
  // frame and starts the off-screen pass. False when there is no program: nothing is drawn.
  // The GL work of the pass itself runs at finishDraw, in one piece on the GL thread.
  // A build that fails (a shader does not compile, the program does not link or validate, or the
  // vertex inputs need more floats than the owner's vertices hold) keeps the previous program.
  bool initDraw(iplug::igraphics::IGraphics& g);
  // Each does nothing without a program or for a name the program does not use; the values are
  // applied by finishDraw's pass.
  // colour / 255, red, green and blue (and alpha with gammaOnAlpha) raised to gamma when not 1.
  void setUniformColor(const std::string& name, const iplug::igraphics::IColor& color, float gamma,
                       bool gammaOnAlpha);
  void setUniformFloat(const std::string& name, float value);
  void setUniformInt(const std::string& name, int value);
  void setUniformVec2(const std::string& name, const float* v);
  void setUniformVec3(const std::string& name, const float* v);
  // Uploads and draws the mesh, uploads the changed textures (used from the next frame on), resumes the
  // editor's frame and draws the result fitted into the bounds. Nothing without a started pass.
  void finishDraw(iplug::igraphics::IGraphics& g);
  // Uploads texture index's pixels now (between initDraw and finishDraw), so this pass reads them.
  void uploadTexture(int index);
  // Draws the picture of the last finished pass again, fitted into the bounds, without running
  // the pass (no GL work after its first read-back). False when there is none (never drawn, or
  // the framebuffer was made again since).
  bool drawKept(iplug::igraphics::IGraphics& g);
  bool hasPicture() const { return hasPicture_; }

  // ---- State the owner and tests read
  bool programReady() const { return programReady_; }
  unsigned program() const { return program_; }
  bool needsBuild() const { return needsBuild_; }
  const std::string& vertexSource() const { return vertexSource_; }
  const std::string& fragmentSource() const { return fragmentSource_; }
  const std::vector<int>& attributeSizes() const { return attributeSizes_; }
  int attributeStride() const;  // bytes: the sum of the attribute sizes x 4
  int framebufferWidth() const { return framebufferWidth_; }
  int framebufferHeight() const { return framebufferHeight_; }
  const iplug::igraphics::IRECT& bounds() const { return bounds_; }
  int framebufferImage() const;  // the framebuffer's NanoVG image id, 0 without one
  std::vector<ShaderTexture>& textures() { return textures_; }
  const std::vector<ShaderTexture>& textures() const { return textures_; }
  // Why the last build failed ("" after a successful one).
  const std::string& buildError() const { return buildError_; }

 private:
  void buildProgram();     // GL thread
  void releaseProgram();   // GL thread
  void runPass();        // GL thread: the whole pass, bind to unbind
  void requestSharedTextures();  // UI thread, after a pass: hands the making of each to the GL thread
  unsigned boundName(const ShaderTexture& texture);  // GL thread: the name a pass binds for it
  void applyUniforms();  // GL thread

  const uint32_t* indices_ = nullptr;
  int vertexCount_ = 0;
  int triangleCount_ = 0;
  int framebufferWidth_ = 0;   // pixels
  int framebufferHeight_ = 0;
  float framebufferScale_ = 0.f;  // draw scale x screen scale the framebuffer was made at
  iplug::igraphics::IRECT bounds_;
  std::vector<ShaderTexture> textures_;
  std::string vertexSource_;
  std::string fragmentSource_;
  bool needsBuild_ = false;
  const float* vertices_ = nullptr;
  int floatsPerVertex_ = 0;
  int vertexBuffer_ = -1;
  int indexBuffer_ = -1;
  unsigned program_ = 0;   // shared with every canvas of the same sources
  uint64_t programGeneration_ = 0;  // the GL context program_ was made in
  int vertexArray_ = -1;
  bool programReady_ = false;
  std::vector<int> attributeSizes_;
  NVGLUframebuffer* framebuffer_ = nullptr;
  int savedFramebuffer_ = 0;
  bool passStarted_ = false;   // initDraw began an off-screen pass that finishDraw ends
  bool hasPicture_ = false;    // the framebuffer holds a finished pass
  bool missedShared_ = false;  // written by the pass (GL thread), read after it (RunGL waits)
  iplug::igraphics::IGraphics* graphics_ = nullptr;  // whose GL context holds the objects
  std::string buildError_;
  // The uniforms set since initDraw, applied by the pass.
  struct PendingUniform {
    enum Kind { kColor, kFloat, kInt, kVec2, kVec3 };
    std::string name;
    Kind kind;
    float v[4];
    int i;
  };
  std::vector<PendingUniform> uniforms_;
};
