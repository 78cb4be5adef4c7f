// DesktopPortal: the portal's OpenFile and SaveFile calls and their Response signal, read without
// waiting whenever the caller polls, with libdbus on a private connection closed when the prompt
// ends.
#include "framework/igraphics/x11/DesktopPortal.h"

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "framework/igraphics/x11/X11Window.h"

namespace iplug {
namespace igraphics {

namespace {

// Asks the desktop's portal for one file dialog over D-Bus and turns what comes back into a
// PortalAnswer. PortalRequest::start connects, works out the request's path, subscribes to the
// signal on that path and only then sends the call. Each poll empties the connection's queue,
// matching the call's reply by serial and the Response signal by path, and hands the signal to
// readPortalResponse. Both steps share handle_, which poll replaces when the reply names another
// path. Once answered_ is set, by an answer, a failure or cancel, the result no longer changes.
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// The call returns as soon as the portal has put up its dialog; only a portal that hangs takes
// this long, and the prompt then goes to another program.
constexpr std::chrono::seconds kCallReplyTimeout{30};

// Owns one reference to a libdbus message, so each early return releases it. Don't copy one: both
// copies would drop the same reference. Null is allowed, as creating a message can fail.
struct Message {
  DBusMessage* m = nullptr;
  ~Message() {
    if (m != nullptr) dbus_message_unref(m);
  }
};

// libdbus needs an error initialised before use and freed afterwards, and still unset when it is
// passed to a call. The functions below can reuse one Error across several calls because they
// return at the first failure.
struct Error {
  DBusError e;
  Error() { dbus_error_init(&e); }
  ~Error() { dbus_error_free(&e); }
  std::string text() const {
    return std::string(e.name != nullptr ? e.name : "") + (e.message != nullptr ? std::string(": ") + e.message : "");
  }
};

// libdbus aborts the process on a string that is not UTF-8: every text is checked first.
bool validUtf8(const std::string& s) { return dbus_validate_utf8(s.c_str(), nullptr) != 0; }

// libdbus takes the address of the char pointer and copies the text, so a local pointer is enough.
// The caller must have made sure that s is UTF-8.
void appendString(DBusMessageIter* it, const std::string& s) {
  const char* p = s.c_str();
  dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

// One {sv} entry of the options; fill appends the variant's value of the given signature.
template <typename Fill>
void appendOption(DBusMessageIter* dict, const char* key, const char* signature, Fill&& fill) {
  // Containers close in the reverse order of opening, and a parent iterator is left alone while
  // its child is open. The variant must be told its signature beforehand, so fill has to append
  // exactly one value of that type.
  DBusMessageIter entry, variant;
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
  fill(&variant);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

// A byte string ('ay') with its terminating zero, as the portal takes folders.
void appendBytes(DBusMessageIter* it, const std::string& s) {
  DBusMessageIter array;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "y", &array);
  const char* bytes = s.c_str();
  // The count includes the terminating zero, which c_str() guarantees: "/tmp" is sent as 5 bytes.
  dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &bytes, static_cast<int>(s.size() + 1));
  dbus_message_iter_close_container(it, &array);
}

// One filter (sa(us)): its name and its glob patterns (type 0).
void appendFilter(DBusMessageIter* it, const std::string& name, const std::vector<std::string>& patterns) {
  DBusMessageIter filter, list;
  dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &filter);
  appendString(&filter, name);
  dbus_message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &list);
  for (const std::string& pattern : patterns) {
    DBusMessageIter item;
    const dbus_uint32_t glob = 0;
    dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &item);
    dbus_message_iter_append_basic(&item, DBUS_TYPE_UINT32, &glob);
    appendString(&item, pattern);
    dbus_message_iter_close_container(&list, &item);
  }
  dbus_message_iter_close_container(&filter, &list);
  dbus_message_iter_close_container(it, &filter);
}

// The two strings are positional and must be present, so text that is not UTF-8 is sent as an
// empty string. The options that follow are keyed, so an unusable one is simply left out.
void appendArguments(DBusMessage* call, const PortalFileRequest& r, const std::string& token) {
  DBusMessageIter args, dict;
  dbus_message_iter_init_append(call, &args);
  appendString(&args, validUtf8(r.parentWindow) ? r.parentWindow : std::string());
  appendString(&args, validUtf8(r.title) ? r.title : std::string());
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
  appendOption(&dict, "handle_token", "s", [&](DBusMessageIter* v) { appendString(v, token); });
  appendOption(&dict, "modal", "b", [](DBusMessageIter* v) {
    // A D-Bus boolean is read through the pointer as 32 bits, so it has to be a dbus_bool_t and
    // not a C++ bool.
    const dbus_bool_t yes = TRUE;
    dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &yes);
  });
  if (!r.save) {
    appendOption(&dict, "multiple", "b", [&](DBusMessageIter* v) {
      const dbus_bool_t multiple = r.multiple ? TRUE : FALSE;
      dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &multiple);
    });
  }
  std::vector<std::string> patterns;
  std::string label;
  // Extensions "wav" and "aif" give the patterns "*.wav" and "*.aif" and the label "*.wav *.aif".
  // If no usable extension is left, no filter is sent at all.
  for (const std::string& e : r.extensions) {
    if (e.empty() || !validUtf8(e)) continue;
    patterns.push_back("*." + e);
    label += (label.empty() ? "" : " ") + patterns.back();
  }
  if (!patterns.empty()) {
    appendOption(&dict, "filters", "a(sa(us))", [&](DBusMessageIter* v) {
      DBusMessageIter list;
      dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "(sa(us))", &list);
      appendFilter(&list, label, patterns);
      dbus_message_iter_close_container(v, &list);
    });
    // Built from the same label and patterns as the single entry in "filters", because the portal
    // expects the current filter to match one of the list.
    appendOption(&dict, "current_filter", "(sa(us))", [&](DBusMessageIter* v) { appendFilter(v, label, patterns); });
  }
  // The folder travels as bytes, not as a D-Bus string, so it needs no UTF-8 check and a path in
  // another encoding still works.
  if (!r.folder.empty())
    appendOption(&dict, "current_folder", "ay", [&](DBusMessageIter* v) { appendBytes(v, r.folder); });
  if (r.save && !r.name.empty() && validUtf8(r.name))
    appendOption(&dict, "current_name", "s", [&](DBusMessageIter* v) { appendString(v, r.name); });
  dbus_message_iter_close_container(&args, &dict);
}

// Passing an error makes dbus_bus_add_match wait for the bus daemon's reply, so on true the rule
// is already in force. Messages that arrive meanwhile stay queued for poll. The path in the rule
// keeps out other requests' Response signals.
bool watchResponse(DBusConnection* c, const std::string& path, Error& error) {
  const std::string rule = "type='signal',interface='" + std::string(kRequestInterface) +
                           "',member='Response',path='" + path + "'";
  dbus_bus_add_match(c, rule.c_str(), &error.e);
  return !dbus_error_is_set(&error.e);
}

// Asks the portal to close the dialog; no answer is awaited.
void closeRequest(DBusConnection* c, const std::string& path) {
  Message close;
  close.m = dbus_message_new_method_call(kPortalName, path.c_str(), kRequestInterface, "Close");
  if (close.m == nullptr) return;
  // Nobody would read a reply. The flush below matters because the destructor closes the
  // connection straight after this call, and an unsent message would be lost.
  dbus_message_set_no_reply(close.m, TRUE);
  dbus_connection_send(c, close.m, nullptr);
  dbus_connection_flush(c);
}

}  // namespace

PortalAnswer readPortalResponse(DBusMessage* m) {
  PortalAnswer answer;
  // Starts as kEnded so that the early returns for a malformed or failed answer need only add
  // their message; code 1 and a non-empty path list are what change it.
  answer.outcome = PortalOutcome::kEnded;
  DBusMessageIter it;
  // The type is checked before the value is fetched, since get_basic writes whatever type the
  // message holds into the variable it is given.
  if (!dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32) {
    answer.error = "the portal's answer has no response code";
    return answer;
  }
  dbus_uint32_t code = 2;
  dbus_message_iter_get_basic(&it, &code);
  if (code == 1) {
    answer.outcome = PortalOutcome::kCancelled;
    return answer;
  }
  if (code != 0) {
    answer.error = "the file chooser ended with response " + std::to_string(code);
    return answer;
  }
  if (dbus_message_iter_next(&it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
    DBusMessageIter dict;
    // At the end of a container the argument type is DBUS_TYPE_INVALID, so this loop and the one
    // over the URIs also stop at once on an empty array.
    for (dbus_message_iter_recurse(&it, &dict); dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&dict)) {
      DBusMessageIter entry, variant, uris;
      dbus_message_iter_recurse(&dict, &entry);
      if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
      const char* key = nullptr;
      dbus_message_iter_get_basic(&entry, &key);
      // The order of the tests counts: dbus_message_iter_next moves the entry from its key to its
      // value, and the type test then looks at that value.
      if (std::string(key) != "uris" || !dbus_message_iter_next(&entry) ||
          dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
        continue;
      dbus_message_iter_recurse(&entry, &variant);
      if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY ||
          dbus_message_iter_get_element_type(&variant) != DBUS_TYPE_STRING)
        continue;
      for (dbus_message_iter_recurse(&variant, &uris); dbus_message_iter_get_arg_type(&uris) == DBUS_TYPE_STRING;
           dbus_message_iter_next(&uris)) {
        // The pointer refers to memory inside the message and must not be freed, so the text is
        // copied before use.
        const char* uri = nullptr;
        dbus_message_iter_get_basic(&uris, &uri);
        const std::string one = uri;
        // A line break within a URI is percent-encoded, so a string with a raw one is skipped; the
        // other strings in the array still count.
        if (one.find_first_of("\r\n") != std::string::npos) continue;  // one URI, not a list
        for (std::string& path : pathsFromUriList(one)) answer.paths.push_back(std::move(path));
      }
    }
  }
  // Response 0 without a usable path is reported as kEnded, so a caller that sees kChosen can rely
  // on at least one path.
  if (answer.paths.empty()) {
    answer.error = "the file chooser returned no local file";
    return answer;
  }
  answer.outcome = PortalOutcome::kChosen;
  return answer;
}

std::string sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == 0) return {};
  const std::string socketPath = std::string(runtime) + "/bus";
  struct stat st;
  // Only an existing socket counts: with /run/user/1000 as the runtime folder the result is
  // "unix:path=/run/user/1000/bus", and a plain file of that name gives "".
  if (stat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  return "unix:path=" + socketPath;
}

std::string portalRequestPath(const std::string& uniqueName, const std::string& token) {
  // Elements of an object path may hold only letters, digits and underscores, hence the dropped
  // colon and the replaced dots. The result must equal the portal's own path exactly, or the match
  // rule would not let the Response through.
  std::string sender = uniqueName.substr(!uniqueName.empty() && uniqueName[0] == ':' ? 1 : 0);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

PortalRequest::~PortalRequest() {
  if (conn_ == nullptr) return;
  // Close is sent only for a dialog that is known to be up and has no answer yet. It has to go
  // before the connection is closed, and libdbus requires a private connection to be closed before
  // its last reference is dropped.
  if (!answered_ && replied_) closeRequest(conn_, handle_);  // the dialog goes with the editor
  dbus_connection_close(conn_);  // private connections are closed by their owner
  dbus_connection_unref(conn_);
}

// Returns false so that start can return the call directly; poll ignores that value and returns
// true, since a failure is an answer too.
bool PortalRequest::fail(PortalOutcome outcome, std::string why) {
  answer_.outcome = outcome;
  answer_.error = std::move(why);
  answered_ = true;
  return false;
}

// One call per object, as the members hold a single request. A failure after the connection is
// open leaves conn_ set, and the destructor then closes it.
bool PortalRequest::start(const std::string& busAddress, const PortalFileRequest& request) {
  if (busAddress.empty()) return fail(PortalOutcome::kUnavailable, "no session bus");
  Error error;
  // A shared connection could carry messages for other users of libdbus in the process, and poll
  // would take them off the queue; a private one has a queue of its own.
  conn_ = dbus_connection_open_private(busAddress.c_str(), &error.e);
  if (conn_ == nullptr) return fail(PortalOutcome::kUnavailable, "no session bus: " + error.text());
  dbus_connection_set_exit_on_disconnect(conn_, FALSE);  // a lost bus must not end the host
  // Round trips to the bus daemon, not to the user: answered at once.
  if (!dbus_bus_register(conn_, &error.e))
    return fail(PortalOutcome::kUnavailable, "the session bus refused us: " + error.text());
  // The token makes the request's path known before the call, so the answer cannot be missed.
  static std::atomic<unsigned> requestCount{0};
  // The process id and a process-wide count keep tokens apart, for example "prompt4242_1" and then
  // "prompt4242_2". The token ends up in an object path, so it must keep to letters, digits and
  // underscores.
  const std::string token = "prompt" + std::to_string(getpid()) + "_" + std::to_string(++requestCount);
  // The unique name exists only once the connection is registered, which is why the registration
  // comes first.
  handle_ = portalRequestPath(dbus_bus_get_unique_name(conn_), token);
  if (!watchResponse(conn_, handle_, error))
    return fail(PortalOutcome::kUnavailable, "cannot watch for the portal's answer: " + error.text());
  Message call;
  call.m = dbus_message_new_method_call(kPortalName, kPortalPath, kChooserInterface,
                                        request.save ? "SaveFile" : "OpenFile");
  if (call.m == nullptr) return fail(PortalOutcome::kUnavailable, "out of memory");
  appendArguments(call.m, request, token);
  dbus_uint32_t serial = 0;
  if (!dbus_connection_send(conn_, call.m, &serial))
    return fail(PortalOutcome::kUnavailable, "cannot send to the session bus");
  serial_ = serial;
  // Written out now, because nothing else drives this connection until the next poll.
  dbus_connection_flush(conn_);
  replyDeadline_ = std::chrono::steady_clock::now() + kCallReplyTimeout;
  return true;
}

bool PortalRequest::poll() {
  if (answered_) return true;
  if (conn_ == nullptr) {
    fail(PortalOutcome::kUnavailable, "not started");
    return true;
  }
  dbus_connection_read_write(conn_, 0);  // what the bus has sent; never waits
  Error error;
  while (DBusMessage* raw = dbus_connection_pop_message(conn_)) {
    Message m;
    m.m = raw;
    const int type = dbus_message_get_type(raw);
    // Valid serials are never 0, the value a message that is no reply reports, so signals cannot
    // match here. Other messages, such as the bus's own NameAcquired, fall through both branches
    // and are dropped.
    if (!replied_ && dbus_message_get_reply_serial(raw) == serial_) {
      if (type == DBUS_MESSAGE_TYPE_ERROR) {
        // ServiceUnknown (no portal), UnknownMethod or UnknownInterface (no file chooser in it),
        // or any other refusal: no dialog was shown, so another program may ask.
        dbus_set_error_from_message(&error.e, raw);
        fail(PortalOutcome::kUnavailable, "the portal refused the prompt: " + error.text());
        return true;
      }
      replied_ = true;
      const char* path = nullptr;
      // A reply without an object path is not a failure: handle_ then keeps the path computed in
      // start.
      Error ignored;
      // Portals older than handle_token answer on a path of their own.
      if (dbus_message_get_args(raw, &ignored.e, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID) &&
          handle_ != path) {
        // Set before the new watch, so that the watch, the Close on failure and the path test for
        // the signal all use the portal's own path.
        handle_ = path;
        if (!watchResponse(conn_, handle_, error)) {
          closeRequest(conn_, handle_);
          fail(PortalOutcome::kEnded, "cannot watch for the portal's answer: " + error.text());
          return true;
        }
      }
    } else if (type == DBUS_MESSAGE_TYPE_SIGNAL && dbus_message_is_signal(raw, kRequestInterface, "Response") &&
               dbus_message_has_path(raw, handle_.c_str())) {
      // This branch does not require replied_, so a Response that overtakes the call's reply is
      // still taken.
      answer_ = readPortalResponse(raw);
      answered_ = true;
      return true;
    }
  }
  // Tested after the queue is empty, so an answer received just before the bus went away still
  // counts. Once the dialog has been up the outcome is kEnded, which keeps the caller from showing
  // a second chooser.
  if (!dbus_connection_get_is_connected(conn_)) {
    fail(replied_ ? PortalOutcome::kEnded : PortalOutcome::kUnavailable, "the session bus closed");
    return true;
  }
  // The deadline covers only the call's reply; with the dialog up, the user may take as long as
  // they like.
  if (!replied_ && std::chrono::steady_clock::now() > replyDeadline_) {
    fail(PortalOutcome::kUnavailable, "the portal did not answer");
    return true;
  }
  return false;
}

// Does nothing once there is an answer, so files already chosen are kept. Close can be sent even
// before the call's reply, because handle_ was computed in start.
void PortalRequest::cancel() {
  if (answered_) return;
  if (conn_ != nullptr) closeRequest(conn_, handle_);
  answer_ = PortalAnswer();
  answer_.outcome = PortalOutcome::kCancelled;
  answered_ = true;
}

}  // namespace igraphics
}  // namespace iplug
