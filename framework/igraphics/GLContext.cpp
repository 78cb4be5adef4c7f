// The editor's OpenGL context: EGL on Mesa's surfaceless platform (no display server, no window),
// and the function table filled from eglGetProcAddress.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

#include "framework/igraphics/GLFunctions.h"
#include "framework/igraphics/IGraphicsImpl.h"

namespace iplug {
namespace igraphics {

// Creates OpenGL core contexts that have no window or surface, and fills the one function table
// they share. GLContext::Create goes through the steps in a fixed order: the process-wide display,
// the desktop API, a configuration, the context, making it current, and then the function
// pointers. Each failure returns null with a reason in error and undoes what this call had made.
// The display and a completely loaded table are kept for later contexts, while each GLContext owns
// and destroys only its own EGL context.
GLFunctions gGL;

namespace {

// One display for the process, initialised once and kept (terminating it would end every
// context still open).
EGLDisplay surfacelessDisplay(std::string& error) {
  // Static like the display: the initialiser runs once, so later calls need the stored text to
  // report the same failure.
  static std::string failure;
  static EGLDisplay display = [] {
    // Client extensions are asked for without a display; a null answer means that EGL cannot list
    // them, so the platform cannot be confirmed.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (extensions == nullptr || std::string(extensions).find("EGL_MESA_platform_surfaceless") == std::string::npos) {
      failure = "EGL has no surfaceless platform (Mesa's EGL_MESA_platform_surfaceless)";
      return EGL_NO_DISPLAY;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
      failure = "eglGetPlatformDisplayEXT is missing";
      return EGL_NO_DISPLAY;
    }
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || eglInitialize(d, &major, &minor) != EGL_TRUE) {
      failure = "eglInitialize failed on the surfaceless platform";
      return EGL_NO_DISPLAY;
    }
    return d;
  }();
  if (display == EGL_NO_DISPLAY) error = failure;
  return display;
}

bool loadFunctions(std::string& error) {
  static bool loaded = false;
  if (loaded) return true;
  // Loaded into a local table first, so that gGL is not left half filled when a name is missing;
  // the next Create then tries again.
  GLFunctions table;
  bool complete = true;
// The type and name come from ORVEK_GL_FUNCTIONS: Enable is looked up as "glEnable". Loading goes
// on after a missing name, so error ends up with the last one missing.
#define ORVEK_GL_LOAD(type, name)                                                   \
  table.name = reinterpret_cast<type>(eglGetProcAddress("gl" #name));               \
  if (table.name == nullptr) {                                                      \
    error = "the GL driver has no gl" #name;                                        \
    complete = false;                                                               \
  }
  ORVEK_GL_FUNCTIONS(ORVEK_GL_LOAD)
#undef ORVEK_GL_LOAD
  if (!complete) return false;
  gGL = table;
  loaded = true;
  return true;
}

}  // namespace

std::unique_ptr<GLContext> GLContext::Create(int major, int minor, std::string& error) {
  error.clear();
  EGLDisplay display = surfacelessDisplay(error);
  if (display == EGL_NO_DISPLAY) return nullptr;
  // EGL's current API is set per thread and starts as OpenGL ES; eglCreateContext below makes a
  // context for whichever is bound.
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
    error = "EGL cannot bind the desktop OpenGL API";
    return nullptr;
  }
  // Surfaceless configurations offer pbuffers at most (the default asks for windows); without any,
  // a context needs no configuration where EGL_KHR_no_config_context is there.
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_DONT_CARE, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // Success with a count of 0 is possible when nothing matches, so both are checked.
  if (eglChooseConfig(display, configAttributes, &config, 1, &count) != EGL_TRUE || count < 1) {
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (extensions == nullptr || std::string(extensions).find("EGL_KHR_no_config_context") == std::string::npos) {
      error = "EGL offers no OpenGL configuration";
      return nullptr;
    }
    config = EGL_NO_CONFIG_KHR;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_CONTEXT_MINOR_VERSION, minor,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    char text[128];
    std::snprintf(text, sizeof(text), "no OpenGL %d.%d core context (EGL error 0x%04x)", major, minor,
                  static_cast<unsigned>(eglGetError()));
    error = text;
    return nullptr;
  }
  // With no surface there is no default framebuffer to draw into; rendering has to go to a
  // framebuffer object.
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
    eglDestroyContext(display, context);
    error = "the OpenGL context cannot be made current without a surface";
    return nullptr;
  }
  if (!loadFunctions(error)) {
    // Released first, because EGL puts off destroying a context for as long as it is current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    return nullptr;
  }
  std::unique_ptr<GLContext> created(new GLContext());
  created->display_ = display;
  created->context_ = context;
  // The new context is still current on the calling thread when it is returned.
  return created;
}

GLContext::~GLContext() {
  // Releases only this context; if another one is current on the thread, it stays so.
  if (eglGetCurrentContext() == context_)
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
}

void GLContext::MakeCurrent() {
  // Skips the switch when nothing would change, as eglMakeCurrent may flush the outgoing context.
  if (eglGetCurrentContext() != context_)
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
}

}  // namespace igraphics
}  // namespace iplug
