// ShaderCanvas: the off-screen GLSL pass behind the blob editor (program build, buffers,
// textures, uniforms, the framebuffer and its bitmap).
#include "ui/editor/ShaderCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "core/Clock.h"
#include "framework/igraphics/GLFunctions.h"
#include "framework/igraphics/IGraphics.h"
#include "framework/igraphics/NanoVG.h"

using iplug::igraphics::APIBitmap;
using iplug::igraphics::IBitmap;
using iplug::igraphics::IColor;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IRECT;

// ---- debug output -------------------------------------------------------------------------------

void debugOutput(const char* text) {
  std::fputs(text, stderr);
  // Flushed at once, so the text is out before anything that goes wrong afterwards.
  std::fflush(stderr);
}

// Reads and thereby clears one pending GL error, logs it with the label, and returns it, or
// GL_NO_ERROR when there is none. An error left by earlier unchecked calls is reported under this
// label too. Needs a current context.
unsigned checkGlError(const char* label) {
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    char text[256];
    std::snprintf(text, sizeof(text), "glError code: %08x, msg: %s, T=%f\n", static_cast<unsigned>(error), label,
                  secondsSinceStart());
    debugOutput(text);
  }
  return error;
}

// ---- vertex inputs ------------------------------------------------------------------------------

int VertexInputs::floatsPerVertex() const {
  int sum = 0;
  for (const VertexInput& input : inputs) sum += input.components;
  return sum;
}

// Reads the declarations line by line, without a real GLSL parser. Their order matters, because
// buildProgram turns it into the attribute locations.
VertexInputs parseVertexInputs(const std::string& vertexSource) {
  VertexInputs result;
  std::istringstream lines(vertexSource);
  std::string line;
  while (std::getline(lines, line)) {
    // Sources with Windows line ends leave a carriage return behind each line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Matches at the very start of the line, so an indented declaration or one behind a layout
    // qualifier is passed over.
    if (line.compare(0, 3, "in ") != 0) continue;
    const size_t semicolon = line.rfind(';');
    if (semicolon == std::string::npos) {
      // The first such line is kept, and buildProgram refuses the source because of it.
      if (result.unreadableLine.empty()) result.unreadableLine = line;
      continue;
    }
    // The name is what stands between the last blank and the semicolon: "in vec3 position;" gives
    // "position" with 3 components.
    const size_t blank = line.rfind(' ', semicolon);
    VertexInput input;
    input.name = line.substr(blank + 1, semicolon - blank - 1);
    // The place in this table plus one is the component count. The blanks on both sides make the
    // type match as a whole word.
    static const char* const kTypes[] = {" float ", " vec2 ", " vec3 ", " vec4 "};
    for (int k = 0; k < 4; ++k) {
      if (line.find(kTypes[k]) != std::string::npos) {
        input.components = k + 1;
        break;
      }
    }
    result.inputs.push_back(input);
  }
  return result;
}

// ---- ShaderCanvas -------------------------------------------------------------------------------

namespace {

// Acts on the texture bound to the active unit, so the caller binds first.
void setTextureParameters() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void setTextureFilters(const ShaderTexture& texture) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // A mipmap filter on a texture without mipmap levels would leave it incomplete and unusable for
  // sampling, so it is chosen by the flag.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, texture.mipmap == 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
}

// A compiled shader, or 0 (deleted) when it does not compile.
GLuint compileShader(GLenum kind, const std::string& source, std::string& error) {
  const GLuint shader = glCreateShader(kind);
  // GL copies the text during glShaderSource, so the pointer need not outlive that call.
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status != GL_TRUE) {
    // Zeroed, and filled with one byte less than its size, so the log is terminated even when GL
    // writes nothing.
    char log[512] = {0};
    glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
    error = std::string(kind == GL_VERTEX_SHADER ? "the vertex shader" : "the fragment shader") +
            " does not compile: " + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// ---- programs, kept per pair of source texts --------------------------------------------------
// Every canvas of the process draws in the one context of the GL thread, so a pair of sources is
// compiled and linked once there and shared; the table is touched on the GL thread only. Canvases
// hold references; a program goes when the last canvas lets it go. A pair that failed keeps its
// error, so a broken theme shader is not compiled again by every editor.
struct KeptProgram {
  GLuint program = 0;      // 0: the build failed
  std::vector<int> sizes;  // the vertex inputs' component counts, input i at location i
  std::string error;
  int users = 0;
};

struct ProgramTable {
  uint64_t generation = 0;  // the context the names belong to
  std::map<std::string, KeptProgram> programs;
};

ProgramTable& programTable() {
  static ProgramTable table;
  // A context made anew holds none of the old names.
  const uint64_t now = IGraphics::GLContextGeneration();
  if (table.generation != now) {
    table.programs.clear();
    table.generation = now;
  }
  return table;
}

std::string programKey(const std::string& vertexSource, const std::string& fragmentSource) {
  std::string key;
  key.reserve(vertexSource.size() + fragmentSource.size() + 1);
  key.append(vertexSource).push_back('\0');
  key.append(fragmentSource);
  return key;
}

KeptProgram buildKeptProgram(const std::string& vertexSource, const std::string& fragmentSource,
                             const VertexInputs& inputs) {
  KeptProgram kept;
  const GLuint program = glCreateProgram();
  const GLuint vertexShader = compileShader(GL_VERTEX_SHADER, vertexSource, kept.error);
  if (vertexShader == 0) {
    glDeleteProgram(program);
    return kept;
  }
  const GLuint fragmentShader = compileShader(GL_FRAGMENT_SHADER, fragmentSource, kept.error);
  if (fragmentShader == 0) {
    glDeleteShader(vertexShader);
    glDeleteProgram(program);
    return kept;
  }
  glAttachShader(program, vertexShader);
  glAttachShader(program, fragmentShader);
  checkGlError("glAttachShader");
  for (const VertexInput& input : inputs.inputs) {
    glBindAttribLocation(program, static_cast<GLuint>(kept.sizes.size()), input.name.c_str());
    checkGlError("glBindAttribLocation");
    kept.sizes.push_back(input.components);
  }
  glLinkProgram(program);
  checkGlError("glLinkProgram");
  // The shaders live on in the linked program only; deleting them now frees them with it.
  glDetachShader(program, vertexShader);
  glDetachShader(program, fragmentShader);
  glDeleteShader(vertexShader);
  glDeleteShader(fragmentShader);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  GLint valid = GL_FALSE;
  if (linked == GL_TRUE) {
    // Validated against a vertex array of its own (a core context draws nothing without one).
    GLuint vertexArray = 0;
    GLint previous = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous);
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    checkGlError("glBindVertexArray");
    glValidateProgram(program);
    glGetProgramiv(program, GL_VALIDATE_STATUS, &valid);
    glBindVertexArray(static_cast<GLuint>(previous));
    glDeleteVertexArrays(1, &vertexArray);
  }
  if (linked != GL_TRUE || valid != GL_TRUE) {
    char log[512] = {0};
    glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
    kept.error = std::string(linked != GL_TRUE ? "the program does not link: " : "the program does not validate: ") + log;
    glDeleteProgram(program);
    kept.sizes.clear();
    return kept;
  }
  kept.program = program;
  return kept;
}

// The table's entry for the pair, built now when it has none. GL thread.
KeptProgram& keptProgram(const std::string& vertexSource, const std::string& fragmentSource,
                         const VertexInputs& inputs) {
  auto& programs = programTable().programs;
  const std::string key = programKey(vertexSource, fragmentSource);
  auto found = programs.find(key);
  if (found == programs.end())
    found = programs.emplace(key, buildKeptProgram(vertexSource, fragmentSource, inputs)).first;
  return found->second;
}

void releaseKeptProgram(GLuint program) {
  auto& programs = programTable().programs;
  for (auto it = programs.begin(); it != programs.end(); ++it) {
    if (it->second.program != program) continue;
    if (--it->second.users <= 0) {
      glDeleteProgram(program);
      programs.erase(it);
    }
    return;
  }
}

// ---- shared textures, kept per key --------------------------------------------------------------
// Like the programs: made once in the GL thread's context and shared by every canvas that asks
// for the key; touched on the GL thread only. An entry whose making gave no pixels keeps name 0.
struct SharedTexture {
  GLuint name = 0;
  int users = 0;
};

struct SharedTextureTable {
  uint64_t generation = 0;
  std::map<std::string, SharedTexture> textures;
};

std::map<std::string, SharedTexture>& sharedTextures() {
  static SharedTextureTable table;
  const uint64_t now = IGraphics::GLContextGeneration();
  if (table.generation != now) {
    table.textures.clear();
    table.generation = now;
  }
  return table.textures;
}

// The entry's name (0 when its making gave no pixels); false while it is not made yet.
bool findSharedTexture(const std::string& key, GLuint& name) {
  auto& textures = sharedTextures();
  auto found = textures.find(key);
  name = found != textures.end() ? found->second.name : 0;
  return found != textures.end();
}

void acquireSharedTexture(const std::string& key, SharedTextureMaker make) {
  auto& textures = sharedTextures();
  auto found = textures.find(key);
  if (found == textures.end()) {
    SharedTexture texture;
    const SharedTexturePixels pixels = make != nullptr ? make() : SharedTexturePixels();
    if (!pixels.levels.empty()) {
      // Made on the active unit, whose binding is put back: a pass binds what it uses itself.
      GLint previous = 0;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
      glGenTextures(1, &texture.name);
      glBindTexture(GL_TEXTURE_2D, texture.name);
      setTextureParameters();
      const bool mipmapped = pixels.levels.size() > 1;
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(pixels.levels.size()) - 1);
      for (size_t level = 0; level < pixels.levels.size(); ++level) {
        const int w = std::max(pixels.width >> level, 1), h = std::max(pixels.height >> level, 1);
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT,
                     pixels.levels[level].data());
      }
      checkGlError("shared texture upload");
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    }
    found = textures.emplace(key, texture).first;
  }
  ++found->second.users;
}

void releaseSharedTexture(const std::string& key) {
  auto& textures = sharedTextures();
  auto found = textures.find(key);
  if (found == textures.end() || --found->second.users > 0) return;
  if (found->second.name != 0) glDeleteTextures(1, &found->second.name);
  textures.erase(found);
}

}  // namespace

void appendMipmapLevels(SharedTexturePixels& pixels) {
  if (pixels.levels.empty()) return;
  int w = pixels.width, h = pixels.height;
  while (w > 1 || h > 1) {
    const std::vector<float>& above = pixels.levels.back();
    const int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
    std::vector<float> level(static_cast<size_t>(nw) * nh * 4);
    // A side already 1 texel long is not halved: its two reads are the same texel.
    const int dx = w > 1 ? 1 : 0, dy = h > 1 ? 1 : 0;
    for (int y = 0; y < nh; ++y) {
      const float* row0 = &above[static_cast<size_t>(y * (dy + 1)) * w * 4];
      const float* row1 = &above[static_cast<size_t>(y * (dy + 1) + dy) * w * 4];
      for (int x = 0; x < nw; ++x) {
        const int x0 = x * (dx + 1) * 4, x1 = x0 + dx * 4;
        float* out = &level[(static_cast<size_t>(y) * nw + x) * 4];
        for (int c = 0; c < 4; ++c) out[c] = 0.25f * ((row0[x0 + c] + row0[x1 + c]) + (row1[x0 + c] + row1[x1 + c]));
      }
    }
    pixels.levels.push_back(std::move(level));
    w = nw;
    h = nh;
  }
}

ShaderCanvas::~ShaderCanvas() {
  if (graphics_ == nullptr) return;  // no GL object was ever made
  graphics_->RunGL([this] {
    if (framebuffer_ != nullptr) nvgluDeleteFramebuffer(framebuffer_);
    framebuffer_ = nullptr;
    for (ShaderTexture& texture : textures_) {
      if (texture.sharedRequested) releaseSharedTexture(texture.sharedKey);
      if (texture.name >= 0) {
        const GLuint name = static_cast<GLuint>(texture.name);
        glDeleteTextures(1, &name);
      }
      texture.name = -1;
    }
    if (vertexBuffer_ >= 0) {
      const GLuint name = static_cast<GLuint>(vertexBuffer_);
      glDeleteBuffers(1, &name);
    }
    if (indexBuffer_ >= 0) {
      const GLuint name = static_cast<GLuint>(indexBuffer_);
      glDeleteBuffers(1, &name);
    }
    if (vertexArray_ >= 0) {
      const GLuint name = static_cast<GLuint>(vertexArray_);
      glDeleteVertexArrays(1, &name);
    }
    vertexBuffer_ = indexBuffer_ = vertexArray_ = -1;
    releaseProgram();
  });
}

void ShaderCanvas::releaseProgram() {
  if (program_ != 0 && programGeneration_ == IGraphics::GLContextGeneration()) releaseKeptProgram(program_);
  program_ = 0;
  programReady_ = false;
}

int ShaderCanvas::makeTexture(IGraphics& g, int width, int height, int channels, bool mipmap) {
  graphics_ = &g;
  const int index = static_cast<int>(textures_.size());
  ShaderTexture texture;
  texture.width = width;
  texture.height = height;
  texture.channels = channels;
  texture.mipmap = mipmap ? 1 : 0;
  texture.pixels.assign(static_cast<size_t>(width) * height * channels, 0.f);
  g.RunGL([&] {
    GLuint name = 0;
    glGenTextures(1, &name);
    texture.name = static_cast<int>(name);
    glActiveTexture(GL_TEXTURE0 + index);
    glBindTexture(GL_TEXTURE_2D, name);
    checkGlError("makeTexture");
    setTextureParameters();
    checkGlError("makeTexture1");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    checkGlError("makeTexture2");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    checkGlError("makeTexture3");
    // Complete from the start (its zero pixels): a pass before the first upload samples the same
    // kind of texture as every later one, so the driver builds the pass's shader once, not twice.
    if (!mipmap) {
      const bool single = channels == 1;
      glTexImage2D(GL_TEXTURE_2D, 0, single ? GL_R32F : GL_RGBA32F, width, height, 0, single ? GL_RED : GL_RGBA,
                   GL_FLOAT, texture.pixels.data());
    }
  });
  textures_.push_back(std::move(texture));
  return index;
}

int ShaderCanvas::makeSharedTexture(IGraphics& g, const std::string& key, SharedTextureMaker make) {
  graphics_ = &g;
  ShaderTexture texture;
  texture.channels = 4;
  texture.sharedKey = key;
  texture.sharedMaker = make;
  texture.changed = false;
  textures_.push_back(std::move(texture));
  return static_cast<int>(textures_.size()) - 1;
}

void ShaderCanvas::requestSharedTextures() {
  if (graphics_ == nullptr) return;
  for (ShaderTexture& texture : textures_) {
    if (texture.sharedKey.empty() || texture.sharedRequested) continue;
    texture.sharedRequested =
        graphics_->PostGL([key = texture.sharedKey, make = texture.sharedMaker] { acquireSharedTexture(key, make); });
  }
}

void ShaderCanvas::resize(IGraphics& g, const IRECT& rect) {
  graphics_ = &g;
  bounds_ = rect;
  const float scale = g.GetDrawScale() * g.GetScreenScale();
  framebufferWidth_ = static_cast<int>((rect.R - rect.L) * scale + 0.5f);
  framebufferHeight_ = static_cast<int>((rect.B - rect.T) * scale + 0.5f);
  framebufferScale_ = scale;
  hasPicture_ = false;
  if (framebuffer_ != nullptr) nvgluDeleteFramebuffer(framebuffer_);
  framebuffer_ = nvgluCreateFramebuffer(static_cast<NVGcontext*>(g.GetDrawContext()), framebufferWidth_,
                                        framebufferHeight_, 0);
}

bool ShaderCanvas::fits(const IGraphics& g, const IRECT& rect) const {
  // Exact comparison of the scale works because resize stored the result of the same expression.
  return framebuffer_ != nullptr && rect == bounds_ && g.GetDrawScale() * g.GetScreenScale() == framebufferScale_;
}

void ShaderCanvas::setSources(const std::string& vertexSource, const std::string& fragmentSource) {
  vertexSource_ = vertexSource;
  fragmentSource_ = fragmentSource;
  // Nothing is compiled here. The build waits for initDraw, so this can be called without a
  // current context.
  needsBuild_ = true;
}

void ShaderCanvas::prepareProgram(IGraphics& g) {
  if (!needsBuild_) return;
  const VertexInputs inputs = parseVertexInputs(vertexSource_);
  if (!inputs.unreadableLine.empty()) return;  // initDraw says why
  // Copies: the canvas may change or go before the GL thread gets to it.
  g.PostGL([vertex = vertexSource_, fragment = fragmentSource_, inputs] { keptProgram(vertex, fragment, inputs); });
}

// Keeps the pointers and copies nothing. Both arrays must stay alive and in place, because
// finishDraw uploads them again in each pass. The index array holds three entries per triangle.
void ShaderCanvas::setMesh(const float* vertices, int vertexCount, int floatsPerVertex, const uint32_t* indices,
                           int triangleCount) {
  vertices_ = vertices;
  vertexCount_ = vertexCount;
  floatsPerVertex_ = floatsPerVertex;
  indices_ = indices;
  triangleCount_ = triangleCount;
}

int ShaderCanvas::attributeStride() const {
  int sum = 0;
  for (int size : attributeSizes_) sum += size;
  // Bytes, at 4 per float. The sizes belong to the last program that was built successfully.
  return sum * 4;
}

int ShaderCanvas::framebufferImage() const { return framebuffer_ != nullptr ? framebuffer_->image : 0; }

void ShaderCanvas::buildProgram() {
  // Everything is checked before the new program replaces the current one: a failed build leaves
  // the canvas drawing as before.
  buildError_.clear();
  const VertexInputs inputs = parseVertexInputs(vertexSource_);
  if (!inputs.unreadableLine.empty()) {
    buildError_ = "a vertex input declaration continues past its line: \"" + inputs.unreadableLine + "\"";
    return;
  }
  if (vertices_ != nullptr && inputs.floatsPerVertex() > floatsPerVertex_) {
    buildError_ = "the vertex shader's inputs need " + std::to_string(inputs.floatsPerVertex()) +
                  " floats per vertex; the mesh has " + std::to_string(floatsPerVertex_);
    return;
  }
  KeptProgram& kept = keptProgram(vertexSource_, fragmentSource_, inputs);
  if (kept.program == 0) {
    buildError_ = kept.error;
    return;
  }
  ++kept.users;
  const GLuint program = kept.program;
  const std::vector<int> sizes = kept.sizes;
  releaseProgram();
  program_ = program;
  programGeneration_ = IGraphics::GLContextGeneration();
  programReady_ = true;
  attributeSizes_ = sizes;
  glUseProgram(program_);
  checkGlError("setShader");
}

bool ShaderCanvas::initDraw(IGraphics& g) {
  graphics_ = &g;
  passStarted_ = false;
  uniforms_.clear();
  // Only the first pass and a new program have GL work to do before the pass itself.
  if (vertexArray_ < 0 || needsBuild_) {
    g.RunGL([&] {
      if (vertexArray_ < 0) {
        GLuint names[2] = {0, 0};
        glGenVertexArrays(1, names);
        vertexArray_ = static_cast<int>(names[0]);
        checkGlError("glGenVertexArrays");
        glGenBuffers(2, names);
        vertexBuffer_ = static_cast<int>(names[0]);
        indexBuffer_ = static_cast<int>(names[1]);
        checkGlError("glGenBuffers");
      }
      if (needsBuild_) {
        buildProgram();
        needsBuild_ = false;
      }
    });
  }
  if (!programReady_ || framebuffer_ == nullptr) return false;
  // The editor's frame so far is flushed; the off-screen frame begins.
  auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
  nvgEndFrame(vg);
  nvgBeginFrame(vg, static_cast<float>(framebufferWidth_), static_cast<float>(framebufferHeight_), g.GetScreenScale());
  passStarted_ = true;
  return true;
}

// The setters only note the values: finishDraw applies them in the pass itself, so another
// editor's work on the GL thread between the owner's calls cannot change what this pass uses.
void ShaderCanvas::setUniformColor(const std::string& name, const IColor& color, float gamma, bool gammaOnAlpha) {
  if (!programReady_) return;
  float v[4] = {color.R / 255.f, color.G / 255.f, color.B / 255.f, color.A / 255.f};
  if (gamma != 1.f) {
    for (int k = 0; k < (gammaOnAlpha ? 4 : 3); ++k) v[k] = std::pow(v[k], gamma);
  }
  uniforms_.push_back({name, PendingUniform::kColor, {v[0], v[1], v[2], v[3]}, 0});
}

void ShaderCanvas::setUniformFloat(const std::string& name, float value) {
  if (!programReady_) return;
  uniforms_.push_back({name, PendingUniform::kFloat, {value, 0.f, 0.f, 0.f}, 0});
}

void ShaderCanvas::setUniformInt(const std::string& name, int value) {
  if (!programReady_) return;
  uniforms_.push_back({name, PendingUniform::kInt, {0.f, 0.f, 0.f, 0.f}, value});
}

void ShaderCanvas::setUniformVec2(const std::string& name, const float* v) {
  if (!programReady_) return;
  uniforms_.push_back({name, PendingUniform::kVec2, {v[0], v[1], 0.f, 0.f}, 0});
}

void ShaderCanvas::setUniformVec3(const std::string& name, const float* v) {
  if (!programReady_) return;
  uniforms_.push_back({name, PendingUniform::kVec3, {v[0], v[1], v[2], 0.f}, 0});
}

void ShaderCanvas::applyUniforms() {
  static const char* const kLabels[] = {"setUniformColor", "setUniformFloat", "setUniformInt", "setUniformVec2",
                                        "setUniformVec3"};
  for (const PendingUniform& u : uniforms_) {
    const GLint location = glGetUniformLocation(program_, u.name.c_str());
    if (location < 0) continue;  // a name the linked program does not use
    switch (u.kind) {
      case PendingUniform::kColor: glUniform4fv(location, 1, u.v); break;
      case PendingUniform::kFloat: glUniform1f(location, u.v[0]); break;
      case PendingUniform::kInt: glUniform1i(location, u.i); break;
      case PendingUniform::kVec2: glUniform2fv(location, 1, u.v); break;
      case PendingUniform::kVec3: glUniform3fv(location, 1, u.v); break;
    }
    checkGlError(kLabels[u.kind]);
  }
}

void ShaderCanvas::finishDraw(IGraphics& g) {
  if (!passStarted_) return;
  passStarted_ = false;
  g.RunGL([&] { runPass(); });
  auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
  nvgEndFrame(vg);
  nvgBeginFrame(vg, static_cast<float>(static_cast<int>(g.Width() * g.GetDrawScale())),
                static_cast<float>(static_cast<int>(g.Height() * g.GetDrawScale())), g.GetScreenScale());
  hasPicture_ = true;
  drawKept(g);
  // After the read-back: the first picture does not wait for a shared texture being made.
  requestSharedTextures();
}

void ShaderCanvas::runPass() {
  // One piece of GL work from binding to unbinding: the context is the process's, and what
  // another editor left bound (framebuffer, program, textures, vertex array) is set anew here.
  checkGlError("initDraw: top");
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer_);
  checkGlError("initDraw: get fbo id");
  nvgluBindFramebuffer(framebuffer_);
  checkGlError("initDraw nvgBindFramebuffer");
  // Depth, cull and stencil testing are off: the GL thread starts every piece of work so.
  missedShared_ = false;
  for (size_t i = 0; i < textures_.size(); ++i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, boundName(textures_[i]));
  }
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(program_);
  checkGlError("initDraw glUseProgram");
  applyUniforms();

  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  glViewport(0, 0, framebufferWidth_, framebufferHeight_);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glScissor(0, 0, framebufferWidth_, framebufferHeight_);
  glClearColor(0.2f, 0.f, 0.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

  // The buffer holds exactly the owner's vertices (its stride); the attributes read their parsed
  // sizes from the front of each vertex, which the build checked they fit in.
  const int attributeFloats = attributeStride() / 4;
  const bool meshFits = vertices_ != nullptr && indices_ != nullptr && attributeFloats <= floatsPerVertex_;
  const int stride = floatsPerVertex_ * 4;
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(vertexBuffer_));
  glBindVertexArray(static_cast<GLuint>(vertexArray_));
  if (meshFits) {
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(stride) * vertexCount_, vertices_, GL_STATIC_DRAW);
    int offset = 0;
    for (size_t i = 0; i < attributeSizes_.size(); ++i) {
      if (attributeSizes_[i] > 0) {
        glVertexAttribPointer(static_cast<GLuint>(i), attributeSizes_[i], GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
        glEnableVertexAttribArray(static_cast<GLuint>(i));
      }
      offset += attributeSizes_[i] * 4;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(indexBuffer_));
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(triangleCount_) * 3 * 4, indices_, GL_STATIC_DRAW);
    glDrawElements(GL_TRIANGLES, triangleCount_ * 3, GL_UNSIGNED_INT, nullptr);
    checkGlError("drawElements");
  }

  for (size_t i = 0; i < textures_.size(); ++i) {
    if (!textures_[i].changed) continue;  // a shared texture never is
    textures_[i].changed = false;
    uploadTexture(static_cast<int>(i));
  }

  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  checkGlError("finishDraw viewport");
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer_));
  checkGlError("finishDraw nvgEndFrame");

  for (size_t i = 0; i < attributeSizes_.size(); ++i) glDisableVertexAttribArray(static_cast<GLuint>(i));
  checkGlError("finishDraw DisableVertexAttribArray");
  glBindVertexArray(0);
  checkGlError("finishDraw glBindVertexArray 0");
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  for (size_t i = 0; i < textures_.size(); ++i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, boundName(textures_[i]));
  }
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
}

GLuint ShaderCanvas::boundName(const ShaderTexture& texture) {
  if (texture.sharedKey.empty()) return static_cast<GLuint>(texture.name);
  GLuint name = 0;
  if (!findSharedTexture(texture.sharedKey, name)) missedShared_ = true;
  return name;
}

bool ShaderCanvas::drawKept(IGraphics& g) {
  if (!hasPicture_ || framebuffer_ == nullptr) return false;
  const float scale = g.GetScreenScale();
  APIBitmap api(framebuffer_->image, framebufferWidth_, framebufferHeight_, scale, 1.f);
  IBitmap bitmap(&api, 1, false, "");
  g.DrawFittedBitmap(bitmap, bounds_);
  return true;
}

void ShaderCanvas::uploadTexture(int index) {
  if (index < 0 || index >= static_cast<int>(textures_.size()) || graphics_ == nullptr) return;
  if (!textures_[static_cast<size_t>(index)].sharedKey.empty()) return;  // made once, never sent again
  graphics_->RunGL([&] {
    const ShaderTexture& texture = textures_[static_cast<size_t>(index)];
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(index));
    checkGlError("finishDraw uploadTexture");
    // Bound here, so the pixels reach this texture whatever the unit held before.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture.name));
    setTextureParameters();
    checkGlError("finishDraw uploadTexture 2");
    setTextureFilters(texture);
    const bool single = texture.channels == 1;
    glTexImage2D(GL_TEXTURE_2D, 0, single ? GL_R32F : GL_RGBA32F, texture.width, texture.height, 0,
                 single ? GL_RED : GL_RGBA, GL_FLOAT, texture.pixels.data());
    checkGlError("finishDraw uploadTexture 3");
    if (texture.mipmap == 1) glGenerateMipmap(GL_TEXTURE_2D);
    checkGlError("finishDraw uploadTexture 4");
  });
}
