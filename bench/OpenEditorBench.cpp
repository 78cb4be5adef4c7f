// What an open editor costs a host: the built Orvek.vst3 through the ABI host on a virtual X
// server (Xvfb started here), its view attached to a host window whose frame offers a run loop,
// audio blocks rendered in real time beside the loop's timers and X events. Each case runs a
// fixed span twice, once with the editor open and once without, and reports the difference in
// process CPU time per second (editor_core), the X server's CPU per second (xserver_ms_per_s)
// and the editor's display ticks per second. BM_OpenEditorFirstPicture times createView plus
// attached (which draws and sends the first picture), for the first editor in the process and
// for a later one; BM_OpenSecondEditorFirstPicture the same for a second instance's editor while
// the first one's is open (and settled), with the memory each adds. Run with LP_NUM_THREADS=1 for
// one core of llvmpipe.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/BandSynth.h"
#include "framework/IByteChunk.h"
#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "plugin/Tambrel.h"
#include "tools/user-actions/UserActions.h"
#include "tools/vst3-host/AbiHost.h"
// Last: Xlib's macros would break the C++ headers above.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr double kSpanSeconds = 10.0;
constexpr double kNoteSeconds = 2.0;  // the shown track's eight notes start again this often

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// user + system time of a process, seconds.
double cpuSecondsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0.0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0.0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Xvfb on a free display for the whole run; it goes with this process.
struct VirtualServer {
  pid_t pid = 0;
  bool ok = false;
  VirtualServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2048x1536x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
      if (poll(&p, 1, 200) <= 0) continue;
      char c[16];
      const ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return;
    setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
    ok = true;
  }
  ~VirtualServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

VirtualServer& server() {
  static VirtualServer s;
  return s;
}

using RunLoop = abihost::PollingRunLoop;

class Frame final : public abihost::HostObject<vst3::IPlugFrame> {
 public:
  explicit Frame(RunLoop* loop) : loop_(loop) {}
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override {
    if (vst3::FUnknown::iid == iid || vst3::IPlugFrame::iid == iid) {
      addRef();
      *obj = this;
      return vst3::kResultOk;
    }
    if (vst3::Linux::IRunLoop::iid == iid) return loop_->queryInterface(iid, obj);
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* rect) override { return view->onSize(rect); }

 private:
  RunLoop* loop_;
};

// The start-up dice's kit and pattern (synthetic sounds that ring on), track 0 shown with room
// for eight voices.
std::vector<uint8_t> diceState() {
  iplug::PluginFactory* factory = GetPluginFactory();
  iplug::OfflineHost host(*factory);
  factory->release();
  rollDice(host.plugin(), DiceRoll::kBoth, 7);
  Tambrel& plugin = static_cast<Tambrel&>(host.plugin());
  plugin.engine().trackParam(0, TrackParam::kPolyphony).setValue(8.0f);
  plugin.setSelectedTrack(0);
  host.runTimer();
  iplug::IByteChunk stream;
  host.saveState(stream);
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Size());
}

const std::string& dataRoot() {
  static const std::string root = [] {
    std::string path = (std::filesystem::temp_directory_path() / "orvek-bench-XXXXXX").string();
    if (mkdtemp(path.data()) != nullptr) setenv("ORVEK_DATA_ROOT", path.c_str(), 1);
    return path;
  }();
  return root;
}

// One instance in a host window; the editor opens on request.
struct Session {
  abihost::Module module{ORVEK_VST3_BUNDLE};
  RunLoop loop;
  abihost::HostApplication app;
  std::unique_ptr<abihost::Instance> instance;
  Frame frame{&loop};
  Display* dpy = nullptr;
  Window hostWin = 0;
  vst3::IPlugView* view = nullptr;
  std::string error;

  Session() {
    dataRoot();
    if (!server().ok) {
      error = "no virtual X server (Debian's xvfb)";
      return;
    }
    if (!module.loaded()) {
      error = module.error();
      return;
    }
    instance = std::make_unique<abihost::Instance>(module, app);
    if (!instance->ok() || instance->restoreState(diceState()) != vst3::kResultOk ||
        !instance->start(kRate, kBlock, 1)) {
      error = "the module refused the state or the set-up";
      return;
    }
    dpy = XOpenDisplay(nullptr);
    hostWin = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 800, 610, 0, 0, 0);
    XSelectInput(dpy, hostWin, StructureNotifyMask);
    XMapWindow(dpy, hostWin);
    for (XEvent e;;) {
      XNextEvent(dpy, &e);
      if (e.type == MapNotify) break;
    }
  }
  ~Session() {
    close();
    if (instance) instance->stop();
    instance.reset();
    if (dpy != nullptr) {
      XDestroyWindow(dpy, hostWin);
      XCloseDisplay(dpy);
    }
  }
  bool open(float contentScale) {
    view = instance->controller()->createView("editor");
    if (view == nullptr) return false;
    void* scaleSupport = nullptr;
    if (view->queryInterface(vst3::IPlugViewContentScaleSupport::iid.bytes, &scaleSupport) == vst3::kResultOk) {
      static_cast<vst3::IPlugViewContentScaleSupport*>(scaleSupport)->setContentScaleFactor(contentScale);
      static_cast<vst3::IPlugViewContentScaleSupport*>(scaleSupport)->release();
    }
    view->setFrame(&frame);
    if (view->attached(reinterpret_cast<void*>(hostWin), "X11EmbedWindowID") != vst3::kResultOk) return false;
    vst3::ViewRect size;
    view->getSize(&size);
    XResizeWindow(dpy, hostWin, static_cast<unsigned>(size.getWidth()), static_cast<unsigned>(size.getHeight()));
    XSync(dpy, False);
    return true;
  }
  void close() {
    if (view == nullptr) return;
    view->removed();
    view->setFrame(nullptr);
    view->release();
    view = nullptr;
  }
  void notes() {
    for (int v = 0; v < 8; ++v) instance->events.noteOn(0, 36 + 12 * (v % 3), 0.85f, v);
  }
  // Audio kept in step with the clock, the loop pumped in between; returns the timers fired.
  int play(double seconds, bool sounding) {
    const auto start = Clock::now();
    double rendered = 0.0, nextNotes = 0.0;
    int fired = 0;
    for (;;) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      if (elapsed >= seconds) break;
      while (rendered / kRate < elapsed) {
        if (sounding && rendered / kRate >= nextNotes) {
          notes();
          nextNotes += kNoteSeconds;
        }
        instance->process(kBlock);
        instance->events.clear();
        rendered += kBlock;
      }
      const auto nextBlock = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(rendered / kRate));
      fired += loop.step(std::min(nextBlock, start + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(seconds))));
    }
    return fired;
  }
};

// range(0): scale in percent; range(1): 1 while the shown track's eight voices sound.
void BM_OpenEditorCpu(benchmark::State& state) {
  Session s;
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const bool sounding = state.range(1) != 0;
  double editorCore = 0.0, serverMs = 0.0, ticks = 0.0;
  for (auto _ : state) {
    const double closedCpu0 = processCpuSeconds(), closedServer0 = cpuSecondsOf(server().pid);
    s.play(kSpanSeconds, sounding);
    const double closedCpu = processCpuSeconds() - closedCpu0, closedServer = cpuSecondsOf(server().pid) - closedServer0;
    if (!s.open(static_cast<float>(state.range(0)) / 100.f)) {
      state.SkipWithError("the view did not attach");
      return;
    }
    s.play(1.0, sounding);  // settled: the first pictures and the refresh ticks are past
    const double openCpu0 = processCpuSeconds(), openServer0 = cpuSecondsOf(server().pid);
    const int fired = s.play(kSpanSeconds, sounding);
    const double openCpu = processCpuSeconds() - openCpu0, openServer = cpuSecondsOf(server().pid) - openServer0;
    s.close();
    editorCore = (openCpu - closedCpu) / kSpanSeconds;
    serverMs = 1000.0 * (openServer - closedServer) / kSpanSeconds;
    ticks = fired / kSpanSeconds;
    state.SetIterationTime(kSpanSeconds);
  }
  state.counters["editor_core"] = editorCore;
  state.counters["editor_ms_per_s"] = 1000.0 * editorCore;
  state.counters["xserver_ms_per_s"] = serverMs;
  state.counters["timer_calls_per_s"] = ticks;
}
BENCHMARK(BM_OpenEditorCpu)
    ->ArgsProduct({{100, 200}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// createView + attached (the first picture drawn and put) of the first and of a second editor.
void BM_OpenEditorFirstPicture(benchmark::State& state) {
  Session s;
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!s.open(1.f)) {
      state.SkipWithError("the view did not attach");
      return;
    }
    XSync(s.dpy, False);
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(t);
    ms.push_back(1000.0 * t);
    s.close();
  }
  if (!ms.empty()) state.counters["first_ms"] = ms.front();
  if (ms.size() > 1) state.counters["later_ms"] = ms[1];
}
BENCHMARK(BM_OpenEditorFirstPicture)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resident memory of the process, MB.
double residentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A second instance's editor opened while the first one's is open (two instances of the plug-in
// in one host): its createView + attached, and the memory each editor adds.
void BM_OpenSecondEditorFirstPicture(benchmark::State& state) {
  Session first, second;
  if (!first.error.empty() || !second.error.empty()) {
    state.SkipWithError((first.error + second.error).c_str());
    return;
  }
  std::vector<double> ms;
  double firstMb = -1.0, secondMb = -1.0;  // of the first round: later ones reuse freed memory
  for (auto _ : state) {
    const double before = residentMb();
    if (!first.open(1.f)) {
      state.SkipWithError("the view did not attach");
      return;
    }
    XSync(first.dpy, False);
    // The first editor settles (its next pictures, what it hands the GL thread after the first
    // one) before the second opens, as when a user opens one editor and then another.
    first.play(0.5, false);
    const double between = residentMb();
    const auto start = Clock::now();
    if (!second.open(1.f)) {
      state.SkipWithError("the view did not attach");
      return;
    }
    XSync(second.dpy, False);
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(t);
    ms.push_back(1000.0 * t);
    if (firstMb < 0.0) {
      firstMb = between - before;
      secondMb = residentMb() - between;
    }
    second.close();
    first.close();
  }
  if (!ms.empty()) state.counters["second_ms"] = ms.front();
  if (ms.size() > 1) state.counters["second_later_ms"] = ms.back();
  state.counters["first_editor_mb"] = firstMb;
  state.counters["second_editor_mb"] = secondMb;
}
BENCHMARK(BM_OpenSecondEditorFirstPicture)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
