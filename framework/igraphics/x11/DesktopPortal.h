// DesktopPortal: file prompts through the desktop's file chooser portal on the session bus
// (org.freedesktop.portal.FileChooser), the dialog a sandboxed or Wayland-era desktop shows in its
// own look. One private bus connection per prompt, read when the caller polls; no thread, and
// nothing here waits for the user. UI thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct DBusMessage;     // libdbus's message
struct DBusConnection;  // and connection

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

// One prompt through the portal.
class PortalRequest {
 public:
  PortalRequest() = default;
  ~PortalRequest();  // a dialog still open is asked to close
  PortalRequest(const PortalRequest&) = delete;
  PortalRequest& operator=(const PortalRequest&) = delete;

  // Sends the request to the portal on the bus at busAddress. False when it could not be asked
  // (answer() tells why: kUnavailable).
  bool start(const std::string& busAddress, const PortalFileRequest& request);
  // Reads what the bus has sent, without waiting; true once the prompt is answered (answer()).
  // A portal that refuses the call, or does not take it within 30 s, answers kUnavailable.
  bool poll();
  // Asks the portal to close the dialog; the answer is kCancelled.
  void cancel();
  const PortalAnswer& answer() const { return answer_; }

 private:
  bool fail(PortalOutcome outcome, std::string why);

  DBusConnection* conn_ = nullptr;
  std::string handle_;  // the request object's path
  unsigned serial_ = 0;
  bool replied_ = false;  // the call returned: the dialog is up
  bool answered_ = false;
  std::chrono::steady_clock::time_point replyDeadline_;
  PortalAnswer answer_;
};

// The portal's Response signal read: (u response, a{sv} results), the chosen files in
// results["uris"] (local file: URIs only, one URI a string). kChosen with at least one path,
// kCancelled for response 1, else kEnded with a message; never reads past the message.
PortalAnswer readPortalResponse(DBusMessage* response);

// The portal's request object path for a sender's unique bus name and a handle token
// (":1.42", "t" -> "/org/freedesktop/portal/desktop/request/1_42/t").
std::string portalRequestPath(const std::string& uniqueName, const std::string& token);

}  // namespace igraphics
}  // namespace iplug
