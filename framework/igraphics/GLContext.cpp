// The process's OpenGL context: EGL on Mesa's surfaceless platform (no display server, no
// window), owned by one GL thread that runs the editors' GL work handed to it, and the function
// table filled from eglGetProcAddress.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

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

void endDriver();

// The surfaceless display, initialised by the GL thread as it starts (at once when it is already)
// and kept, so an editor opened again does not wait for the driver to start anew. GL thread.
EGLDisplay surfacelessDisplay(std::string& error) {
  static std::string failure;
  static EGLDisplay display = [] {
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
    if (d == EGL_NO_DISPLAY) failure = "EGL has no surfaceless display";
    return d;
  }();
  if (display == EGL_NO_DISPLAY) {
    error = failure;
    return EGL_NO_DISPLAY;
  }
  EGLint major = 0, minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
    error = "eglInitialize failed on the surfaceless platform";
    return EGL_NO_DISPLAY;
  }
  // Registered after EGL's own exit handler, so it runs before it at exit; registered from this
  // module, so it also runs when the module is unloaded.
  static const bool registered = std::atexit(endDriver) == 0;
  (void)registered;
  return display;
}

bool loadFunctions(std::string& error) {
  static bool loaded = false;
  if (loaded) return true;
  GLFunctions table;
  bool complete = true;
#define IGRAPHICS_GL_LOAD(type, name)                                                   \
  table.name = reinterpret_cast<type>(eglGetProcAddress("gl" #name));               \
  if (table.name == nullptr) {                                                      \
    error = "the GL driver has no gl" #name;                                        \
    complete = false;                                                               \
  }
  IGRAPHICS_GL_FUNCTIONS(IGRAPHICS_GL_LOAD)
#undef IGRAPHICS_GL_LOAD
  if (!complete) return false;
  gGL = table;
  loaded = true;
  return true;
}


// The EGL context itself, made and ended on the GL thread. Null with error set on failure.
EGLContext createContext(int major, int minor, std::string& error) {
  EGLDisplay display = surfacelessDisplay(error);
  if (display == EGL_NO_DISPLAY) return EGL_NO_CONTEXT;
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
    error = "EGL cannot bind the desktop OpenGL API";
    return EGL_NO_CONTEXT;
  }
  // Surfaceless configurations offer pbuffers at most (the default asks for windows); without any,
  // a context needs no configuration where EGL_KHR_no_config_context is there.
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_DONT_CARE, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (eglChooseConfig(display, configAttributes, &config, 1, &count) != EGL_TRUE || count < 1) {
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (extensions == nullptr || std::string(extensions).find("EGL_KHR_no_config_context") == std::string::npos) {
      error = "EGL offers no OpenGL configuration";
      return EGL_NO_CONTEXT;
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
    return EGL_NO_CONTEXT;
  }
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
    eglDestroyContext(display, context);
    error = "the OpenGL context cannot be made current without a surface";
    return EGL_NO_CONTEXT;
  }
  if (!loadFunctions(error)) {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    return EGL_NO_CONTEXT;
  }
  return context;
}

thread_local bool tOnGLThread = false;

// The GL thread and its queue. Leases start and end it under lifecycle; the queue and the
// thread's answers are under mutex. Tasks run one at a time, in the order they were queued, so
// a caller waiting for its ticket waits for everything queued before it too.
struct GLThread {
  std::mutex lifecycle;  // held while a lease starts or ends the thread
  std::mutex mutex;
  std::condition_variable work;  // the GL thread waits here
  std::condition_variable done;  // callers wait here for their ticket
  struct Task {
    std::function<void()> owned;              // Post
    const std::function<void()>* borrowed = nullptr;  // Run: the caller waits, so it lives on
  };
  std::deque<Task> queue;
  uint64_t queuedTickets = 0;
  uint64_t finishedTickets = 0;
  bool stopping = false;
  bool started = false;  // the thread answered: context made, or error
  std::string startError;
  std::thread thread;
  int leases = 0;          // under lifecycle
  int major = 0, minor = 0;  // the running context's version (under lifecycle)
  std::atomic<uint64_t> generation{0};  // moved on before each thread starts

  ~GLThread() {
    // The module unloads with editors still open (a host that broke the rules): the thread goes
    // with it all the same.
    std::lock_guard<std::mutex> hold(lifecycle);
    if (thread.joinable()) stop();
  }

  void main(int wantMajor, int wantMinor) {
    tOnGLThread = true;
    std::string error;
    EGLContext context = createContext(wantMajor, wantMinor, error);
    // Named after the driver started its own threads, which would take the name too.
    pthread_setname_np(pthread_self(), "igraphics-gl");  // so a host's tools (and our tests) can tell it
    {
      std::lock_guard<std::mutex> hold(mutex);
      started = true;
      startError = context == EGL_NO_CONTEXT ? error : std::string();
    }
    done.notify_all();
    if (context == EGL_NO_CONTEXT) {
      {
        std::lock_guard<std::mutex> hold(mutex);
        queue.clear();  // work posted while the context was being made: nothing to run it on
      }
      eglReleaseThread();
      return;
    }
    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> hold(mutex);
        work.wait(hold, [&] { return stopping || !queue.empty(); });
        if (queue.empty()) break;  // stopping, and everything queued has run
        task = std::move(queue.front());
        queue.pop_front();
      }
      // Every editor of the process works in this one context: what one piece of work left on,
      // the next does not inherit.
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_CULL_FACE);
      glDisable(GL_STENCIL_TEST);
      if (task.borrowed != nullptr) {
        (*task.borrowed)();
      } else if (task.owned) {
        task.owned();
      }
      {
        std::lock_guard<std::mutex> hold(mutex);
        ++finishedTickets;
      }
      done.notify_all();
    }
    EGLDisplay display = eglGetCurrentDisplay();
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglReleaseThread();
  }

  // Under lifecycle, with no thread running: the thread starts making its context and this
  // returns at once (ready() waits for the answer).
  void start(int wantMajor, int wantMinor) {
    {
      std::lock_guard<std::mutex> hold(mutex);
      stopping = false;
      started = false;
      startError.clear();
      queue.clear();
      queuedTickets = finishedTickets = 0;
    }
    ++generation;
    major = wantMajor;
    minor = wantMinor;
    thread = std::thread([this, wantMajor, wantMinor] { main(wantMajor, wantMinor); });
  }

  // Waits until the thread has its context, or has given up (false, error set).
  bool ready(std::string& error) {
    std::unique_lock<std::mutex> hold(mutex);
    done.wait(hold, [&] { return started; });
    if (startError.empty()) return true;
    error = startError;
    return false;
  }

  // Under lifecycle: runs what is queued, ends the context and joins the thread.
  void stop() {
    {
      std::lock_guard<std::mutex> hold(mutex);
      stopping = true;
    }
    work.notify_all();
    thread.join();
  }

  // 0 (nothing queued) once the thread has given up without a context.
  uint64_t enqueue(Task task) {
    uint64_t ticket;
    {
      std::lock_guard<std::mutex> hold(mutex);
      if (started && !startError.empty()) return 0;
      queue.push_back(std::move(task));
      ticket = ++queuedTickets;
    }
    work.notify_one();
    return ticket;
  }

  void wait(uint64_t ticket) {
    std::unique_lock<std::mutex> hold(mutex);
    done.wait(hold, [&] { return finishedTickets >= ticket || (started && !startError.empty()); });
  }
};

GLThread& glThread() {
  static GLThread instance;
  return instance;
}

// The module unloads or the process exits: the GL thread, should a host have left an editor open,
// ends before EGL's own exit handler or the unmapping of this code. The display stays: terminating
// it unloads the driver, which leaves allocations behind, and a module loaded again finds it ready.
void endDriver() {
  GLThread& t = glThread();
  std::lock_guard<std::mutex> hold(t.lifecycle);
  if (t.thread.joinable()) t.stop();
}

}  // namespace

std::unique_ptr<GLContext> GLContext::Create(int major, int minor, std::string& error) {
  error.clear();
  GLThread& t = glThread();
  std::lock_guard<std::mutex> hold(t.lifecycle);
  if (t.leases == 0) {
    t.start(major, minor);
  } else if (major > t.major || (major == t.major && minor > t.minor)) {
    char text[128];
    std::snprintf(text, sizeof(text), "no OpenGL %d.%d core context (the process's context is %d.%d)", major, minor,
                  t.major, t.minor);
    error = text;
    return nullptr;
  }
  ++t.leases;
  return std::unique_ptr<GLContext>(new GLContext());
}

bool GLContext::Ready(std::string& error) { return glThread().ready(error); }

GLContext::~GLContext() {
  GLThread& t = glThread();
  std::lock_guard<std::mutex> hold(t.lifecycle);
  if (--t.leases == 0) t.stop();
}

void GLContext::Run(const std::function<void()>& work) {
  if (tOnGLThread) {
    work();
    return;
  }
  GLThread& t = glThread();
  GLThread::Task task;
  task.borrowed = &work;
  const uint64_t ticket = t.enqueue(std::move(task));
  if (ticket != 0) t.wait(ticket);
}

void GLContext::Post(std::function<void()> work) {
  GLThread::Task task;
  task.owned = std::move(work);
  glThread().enqueue(std::move(task));
}

uint64_t GLContext::Generation() { return glThread().generation.load(); }

bool GLContext::OnGLThread() { return tOnGLThread; }

}  // namespace igraphics
}  // namespace iplug
