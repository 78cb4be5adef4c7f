// The desktop's programs: file prompts (the portal, else zenity or kdialog) watched from the
// editor window's event handling and display ticks, never waited for; URLs and folders handed to
// xdg-open (started without a shell).
#include "framework/igraphics/x11/X11Desktop.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "framework/igraphics/x11/X11WindowImpl.h"

// Runs file prompts beside the window's event handling and hands links and folders to xdg-open.
// Impl::openPrompt creates an X11FilePrompt, which tries the portal first and, when that is
// kUnavailable, a ChildProgram whose standard output lists the paths. pollPrompt moves the prompt
// on without waiting, and endPrompt takes it out of the window before it passes the paths to the
// completion. While a prompt exists, promptEvent swallows the window's input. runProgram uses the
// same ChildProgram but waits for it to end, so OpenURL and RevealPath block until xdg-open
// returns.
extern char** environ;

namespace iplug {
namespace igraphics {
namespace {

// A name with a slash is tested as it stands and others are looked up in PATH, the same split
// posix_spawnp makes. Empty PATH entries are skipped.
bool programInPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::istringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Dropping empty lines keeps the newline at the end of a chooser's output from becoming an empty
  // path: "/a.wav\n\n/b.wav\n" gives two entries.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Splits at any run of white space, so "wav  aif" gives two words; null gives none, which means no
// file filter.
std::vector<std::string> wordsOf(const char* text) {
  std::vector<std::string> words;
  std::istringstream in(text != nullptr ? text : "");
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

constexpr const char* kNoChooser =
    "No file chooser is available: the desktop offers no file chooser portal, and neither zenity "
    "nor kdialog is installed.";

}  // namespace

bool isWebUrl(const char* url) {
  if (url == nullptr) return false;
  std::string lower;
  for (const char* p = url; *p != 0 && lower.size() < 8; ++p) lower += static_cast<char>(std::tolower(*p));
  if (lower.compare(0, 7, "http://") != 0 && lower.compare(0, 8, "https://") != 0) return false;
  for (const char* p = url; *p != 0; ++p) {
    // The cast keeps UTF-8 bytes from 0x80 up from looking negative where char is signed, which
    // would refuse them as control characters.
    if (static_cast<unsigned char>(*p) < 0x20) return false;  // no control characters
  }
  return true;
}

// ---- A program's run -----------------------------------------------------------------------

ChildProgram::~ChildProgram() {
  // stop also reaps the child, so no zombie is left behind; the destructor can therefore take
  // about half a second if the child ignores SIGTERM.
  if (pid_ > 0 && !ended_) stop();
  if (out_ >= 0) close(out_);
}

// One run per object: a second start is refused while pid_ is set. The arguments go to the program
// as they are, with no shell, so spaces and quotes in a path need no escaping.
bool ChildProgram::start(const std::vector<std::string>& argv) {
  if (argv.empty() || pid_ > 0) return false;
  int pipeFds[2];
  // Close-on-exec keeps both ends out of other programs the process starts; a stray copy of the
  // write end would hold the pipe open after our child has gone.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate made in the child does not inherit close-on-exec, so its standard output
  // survives the exec.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<char*> args;
  // The pointers refer to argv's own strings, which outlive the spawn call, and the list must end
  // with a null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copy of the write end. If ours stayed open, the pipe would never report
  // its end.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return false;
  }
  pid_ = pid;
  out_ = pipeFds[0];
  // Affects only our read end; the child's output stays blocking, as programs expect. Without it,
  // the read in poll would stop the UI thread until the program wrote something.
  fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool ChildProgram::poll() {
  if (ended_) return true;
  // A program that was never started counts as ended, so a caller looping on poll can't hang.
  if (pid_ <= 0) return ended_ = true;
  char buffer[4096];
  for (;;) {
    // The pipe is emptied before the exit check on each poll: a child that fills it would block in
    // its write and never exit.
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // nothing more now (EAGAIN), or the end of its output
  }
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return false;
  if (r == pid_) {
    // What it wrote just before it ended.
    for (ssize_t n; (n = read(out_, buffer, sizeof buffer)) > 0;) output_.append(buffer, static_cast<size_t>(n));
    // Death by a signal is not success, and neither is a non-zero exit code.
    succeeded_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // Also reached when waitpid fails, for instance because something else in the process has
  // already reaped the child; succeeded_ is then not set here.
  ended_ = true;
  return true;
}

void ChildProgram::stop() {
  if (pid_ <= 0 || ended_) return;
  kill(pid_, SIGTERM);
  // A chooser ends at once on SIGTERM; one that does not is killed after half a second.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  // The loop goes on only while the child is still running; both a reaped child and a waitpid
  // error end it.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Keeps later calls and the destructor from signalling this pid, which the system may have given
  // to another process once the child was reaped.
  ended_ = true;
  succeeded_ = false;
}

// Blocks the calling thread until the program ends, and returns true only for exit code 0.
bool runProgram(const std::vector<std::string>& argv, std::string& output) {
  output.clear();
  ChildProgram program;
  if (!program.start(argv)) return false;
  while (!program.poll()) {
    // Output or a hang-up ends the wait early. The 50 ms limit is for a program that exits while
    // something it launched still holds the pipe open: no hang-up comes then, and the next poll
    // finds the exit.
    pollfd p{program.fd(), POLLIN, 0};
    ::poll(&p, 1, 50);
  }
  output = program.output();
  return program.succeeded();
}

// ---- File prompts -------------------------------------------------------------------------

std::vector<std::string> chooserCommand(const PortalFileRequest& r, const std::string& zenity,
                                        const std::string& kdialog) {
  std::string patterns;
  for (const std::string& e : r.extensions) patterns += (patterns.empty() ? "*." : " *.") + e;
  // Folder "/home/u" and name "a.wav" give "/home/u/a.wav"; without a folder it is "./a.wav". Only
  // the save commands use it.
  const std::string start = (r.folder.empty() ? std::string(".") : r.folder) + "/" + r.name;
  std::vector<std::string> argv;
  // zenity is preferred when both are there. With neither, argv stays empty, which startProgram
  // reads as having no chooser.
  if (programInPath(zenity)) {
    argv = {zenity, "--file-selection"};
    if (r.save) {
      argv.insert(argv.end(), {"--save", "--confirm-overwrite", "--filename=" + start});
    } else {
      // One path per line, as splitLines expects; zenity's own separator is "|". In the open case
      // below, the slash after the folder makes zenity start inside it instead of selecting it in
      // its parent.
      if (r.multiple) argv.insert(argv.end(), {"--multiple", "--separator=\n"});
      if (!r.folder.empty()) argv.push_back("--filename=" + r.folder + "/");
    }
    if (!patterns.empty()) argv.push_back("--file-filter=" + patterns);
  } else if (programInPath(kdialog)) {
    if (r.save) {
      argv = {kdialog, "--getsavefilename", start, patterns};
    } else {
      argv = {kdialog, "--getopenfilename", r.folder.empty() ? "." : r.folder, patterns};
      // Inserted right after the program's name, ahead of the command; --separate-output makes
      // kdialog print one path per line.
      if (r.multiple) argv.insert(argv.begin() + 1, {"--multiple", "--separate-output"});
    }
  }
  return argv;
}

X11FilePrompt::X11FilePrompt(PortalFileRequest request, std::string zenity, std::string kdialog)
    : request_(std::move(request)), zenity_(std::move(zenity)), kdialog_(std::move(kdialog)) {
  // Uses request_, as the parameter has been moved from. The request is kept because startProgram
  // may need it later, when the portal turns out to be unavailable.
  portal_ = std::make_unique<PortalRequest>();
  if (!portal_->start(sessionBusAddress(), request_)) startProgram();
}

void X11FilePrompt::startProgram() {
  // Closes the portal's connection before a program starts, so at most one of portal_ and program_
  // is set.
  portal_.reset();
  const std::vector<std::string> argv = chooserCommand(request_, zenity_, kdialog_);
  program_ = std::make_unique<ChildProgram>();
  if (argv.empty() || !program_->start(argv)) {
    program_.reset();
    // Tells a missing chooser, which the user is shown a notice about, from one that is present
    // but failed to start. Both end the prompt without paths.
    noChooser_ = argv.empty();
    done_ = true;
  }
}

bool X11FilePrompt::poll() {
  if (done_) return true;
  if (portal_ != nullptr) {
    if (!portal_->poll()) return false;
    const PortalAnswer& answer = portal_->answer();
    if (answer.outcome == PortalOutcome::kUnavailable) {
      // This destroys portal_ and with it the object answer refers to, so answer must not be read
      // afterwards. done_ is false if a program is now running and true if none could be started.
      startProgram();
      return done_;
    }
    if (answer.outcome == PortalOutcome::kChosen) paths_ = answer.paths;
    portal_.reset();
    done_ = true;
    return true;
  }
  if (program_ != nullptr) {
    if (!program_->poll()) return false;
    // A cancelled zenity or kdialog exits with a non-zero code, so paths_ stays empty, the same
    // result as a cancelled portal dialog.
    if (program_->succeeded()) paths_ = splitLines(program_->output());
    program_.reset();
  }
  done_ = true;
  return true;
}

// The portal's Close is sent before the reset drops its connection. Stopping a program can hold
// the caller for about half a second.
void X11FilePrompt::cancel() {
  if (portal_ != nullptr) portal_->cancel();
  if (program_ != nullptr) program_->stop();
  portal_.reset();
  program_.reset();
  paths_.clear();
  done_ = true;
}

// ---- The window's side: one prompt at a time ----------------------------------------------

namespace {

// PromptForFile also starts from this for saving, then replaces the title and adds the file name.
PortalFileRequest openRequest(const std::string& dir, const char* ext, bool multiple) {
  PortalFileRequest r;
  r.multiple = multiple;
  r.title = multiple ? "Open Files" : "Open File";
  r.folder = dir;
  r.extensions = wordsOf(ext);
  return r;
}

}  // namespace

// On false the completion has been neither kept nor called, so the callers give the empty answer
// themselves.
bool X11Window::Impl::openPrompt(PortalFileRequest request,
                                 std::function<void(std::vector<std::string>)> completion) {
  if (prompt != nullptr || win == 0) return false;  // one prompt at a time; none without a window
  request.parentWindow = portalParent();
  prompt = std::make_unique<X11FilePrompt>(std::move(request), zenity, kdialog);
  // Stored before pollPrompt, which can end the prompt at once; the completion may therefore run
  // before openPrompt returns. The popup is counted first for the same reason, as ending the
  // prompt calls popupClosed.
  promptCompletion = std::move(completion);
  ++popupsOpened;
  pollPrompt();  // no chooser at all is known at once
  return true;
}

void X11Window::PromptForFiles(const std::string& dir, const char* ext, bool multiple,
                               FilesCompletion completion) {
  const bool opened = impl_->openPrompt(openRequest(dir, ext, multiple), [completion, multiple](std::vector<std::string> paths) {
    // Holds a single-file prompt to one path, whatever the chooser returned.
    if (!multiple && paths.size() > 1) paths.resize(1);
    if (completion) completion(paths);
  });
  if (!opened && completion) completion({});
}

void X11Window::PromptForFile(const std::string& fileName, const std::string& dir, EFileAction action,
                              const char* ext, FileCompletion completion) {
  PortalFileRequest r = openRequest(dir, ext, false);
  if (action == EFileAction::Save) {
    r.save = true;
    r.title = "Save File";
    r.name = fileName;
  }
  const bool opened = impl_->openPrompt(std::move(r), [completion](std::vector<std::string> paths) {
    if (completion) completion(paths.empty() ? std::string() : paths[0]);
  });
  if (!opened && completion) completion("");
}

void X11Window::Impl::pollPrompt() {
  if (prompt != nullptr && prompt->poll()) endPrompt(false);
}

// The prompt goes before its answer is told: the answer may ask again.
void X11Window::Impl::endPrompt(bool cancel) {
  if (prompt == nullptr) return;
  if (cancel) prompt->cancel();
  // Holds the finished prompt until its paths have been read, while the window's own pointer is
  // already null and openPrompt would accept a new request.
  const std::unique_ptr<X11FilePrompt> ended = std::move(prompt);
  std::function<void(std::vector<std::string>)> completion = std::move(promptCompletion);
  // A moved-from std::function has an unspecified value, so it is emptied here. Doing this after
  // the completion ran could wipe the one of a prompt it had just opened.
  promptCompletion = nullptr;
  if (ended->noChooser() && g() != nullptr) g()->ShowNotice(kNoChooser);
  if (completion) completion(ended->paths());
  popupClosed();
}

// While a prompt is open the editor is modal: our window keeps its picture (exposed parts are
// drawn again), its input is dropped, drops are refused, and Escape in it gives the prompt up.
bool X11Window::Impl::promptEvent(const XEvent& e) {
  // Returns true when the event has been dealt with and the caller should go no further with it.
  if (prompt == nullptr) return false;
  switch (e.type) {
    case KeyPress:
      if (e.xkey.window == win) {
        // XLookupKeysym takes a non-const pointer, hence the copy. Index 0 is the key without
        // modifiers, so Shift+Escape cancels too.
        XKeyEvent copy = e.xkey;
        if (XLookupKeysym(&copy, 0) == XK_Escape) endPrompt(true);
      }
      return true;
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
      return true;
    case ClientMessage:
      // Handled as usual first, so drag-and-drop messages still get their replies; dropAccept is
      // cleared afterwards to override whatever the handling set.
      handleClientMessage(e.xclient);
      dropAccept = false;  // the next position is answered "no", a drop "not taken"
      return true;
    default:
      return false;
  }
}

// The window the portal's dialog belongs to: the host's top-level window (the one the window
// manager marks with WM_STATE, else the last one below the root).
std::string X11Window::Impl::portalParent() const {
  const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
  Window w = win, topLevel = win;
  for (;;) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asking for zero length fetches only the property's type, which stays 0 when the window has
    // no WM_STATE. Xlib may allocate a buffer even then, so it is freed.
    if (XGetWindowProperty(dpy, w, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success) {
      if (data != nullptr) XFree(data);
      if (type != 0) {
        topLevel = w;
        break;
      }
    }
    Window root = 0, parentWin = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, w, &root, &parentWin, &children, &n) == 0) break;
    if (children != nullptr) XFree(children);
    // Moves up with each step, so if no window carries WM_STATE the result is the last one before
    // the root, or the last one reached if a query fails.
    topLevel = w;
    if (parentWin == 0 || parentWin == root) break;
    w = parentWin;
  }
  char text[32];
  // Window 0x3a00007 becomes "x11:3a00007". Even 16 hex digits with the prefix and the final zero
  // fit in the 32 bytes.
  std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(topLevel));
  return text;
}

bool X11Window::OpenURL(const char* url) {
  if (!isWebUrl(url)) return false;
  std::string output;
  return runProgram({"xdg-open", url}, output);
}

bool X11Window::RevealPath(const char* path, bool select) {
  if (path == nullptr || *path == 0) return false;
  std::string folder = path;
  if (select) {
    const size_t slash = folder.find_last_of('/');
    // "/home/u/a.wav" opens "/home/u" and a bare "a.wav" opens ".". For "/a.wav" the slash is at
    // 0, and the minimum length of 1 keeps "/" instead of an empty string.
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, std::max<size_t>(slash, 1));
  }
  std::string output;
  return runProgram({"xdg-open", folder}, output);
}

}  // namespace igraphics
}  // namespace iplug
