// DesktopPortal: file prompts through the desktop's file chooser portal on the session bus
// (org.freedesktop.portal.FileChooser), the dialog a sandboxed or Wayland-era desktop shows in its
// own look. One private bus connection per prompt; no thread. UI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct DBusMessage;  // libdbus's message

namespace iplug {
namespace igraphics {

struct PortalFileRequest {
  bool save = false;
  bool multiple = false;                // open only
  std::string title;
  std::string parentWindow;             // "x11:<hex window id>", or "" for none
  std::string folder;                   // the folder to start in; "" for the portal's choice
  std::string name;                     // save: the proposed file name
  std::vector<std::string> extensions;  // without dots; empty: no filter
};

enum class PortalOutcome {
  kChosen,       // paths holds the chosen files (local paths)
  kCancelled,    // the user closed the chooser
  kEnded,        // the chooser ended another way (an error inside the portal)
  kUnavailable,  // no session bus, no portal, no file chooser in it, or the call refused before
                 // any dialog showed: another program may ask
};

struct PortalAnswer {
  PortalOutcome outcome = PortalOutcome::kUnavailable;
  std::vector<std::string> paths;
  std::string error;  // why, when unavailable
};

// The session bus address: $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that socket
// exists, else "" (no bus; nothing is launched to make one).
std::string sessionBusAddress();

// Asks the portal on the bus at busAddress and waits for the user's answer. While waiting,
// watchFd (when >= 0) is polled too and onWatchFd runs when it is readable; when onWatchFd
// returns true the request is closed and the answer is kCancelled.
PortalAnswer runPortalFileChooser(const std::string& busAddress, const PortalFileRequest& request,
                                  int watchFd, const std::function<bool()>& onWatchFd);

// The portal's Response signal read: (u response, a{sv} results), the chosen files in
// results["uris"] (local file: URIs only, one URI a string). kChosen with at least one path,
// kCancelled for response 1, else kEnded with a message; never reads past the message.
PortalAnswer readPortalResponse(DBusMessage* response);

// The portal's request object path for a sender's unique bus name and a handle token
// (":1.42", "t" -> "/org/freedesktop/portal/desktop/request/1_42/t").
std::string portalRequestPath(const std::string& uniqueName, const std::string& token);

}  // namespace igraphics
}  // namespace iplug
