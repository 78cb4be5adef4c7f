// The desktop's programs for the editor window: file prompts through the portal, else zenity or
// kdialog, each watched without waiting (X11FilePrompt); a program's run (ChildProgram); URLs and
// folders handed to xdg-open. UI thread.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/igraphics/x11/DesktopPortal.h"

namespace iplug {
namespace igraphics {

// A program started without a shell, its standard output read when polled.
class ChildProgram {
 public:
  ChildProgram() = default;
  ~ChildProgram();  // a program still running is ended (SIGTERM) and reaped
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool start(const std::vector<std::string>& argv);  // false: it could not start
  int fd() const { return out_; }  // readable when it wrote or ended
  // Reads what it wrote, without waiting; true once it ended (succeeded() then tells whether it
  // exited with status 0).
  bool poll();
  // Ends it (SIGTERM) and reaps it; it did not succeed.
  void stop();
  const std::string& output() const { return output_; }
  bool succeeded() const { return ended_ && succeeded_; }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
  bool ended_ = false;
  bool succeeded_ = false;
  std::string output_;
};

// One file prompt: the portal first; zenity or kdialog only when there is no portal with a file
// chooser (not when the user cancelled it); none at all when neither is installed.
class X11FilePrompt {
 public:
  X11FilePrompt(PortalFileRequest request, std::string zenity, std::string kdialog);
  // Advances without waiting; true once answered.
  bool poll();
  // Gives the prompt up (the portal's dialog is closed, the program ended): answered, nothing
  // chosen.
  void cancel();
  // The answer once poll() said so; noChooser: the desktop has no way to ask.
  const std::vector<std::string>& paths() const { return paths_; }
  bool noChooser() const { return noChooser_; }

 private:
  void startProgram();
  PortalFileRequest request_;
  std::string zenity_, kdialog_;
  std::unique_ptr<PortalRequest> portal_;
  std::unique_ptr<ChildProgram> program_;
  bool done_ = false;
  bool noChooser_ = false;
  std::vector<std::string> paths_;
};

// The fallback chooser's command line for r: zenity, else kdialog (each looked up in PATH unless
// it names a path); empty when neither is installed.
std::vector<std::string> chooserCommand(const PortalFileRequest& r, const std::string& zenity,
                                        const std::string& kdialog);

}  // namespace igraphics
}  // namespace iplug
