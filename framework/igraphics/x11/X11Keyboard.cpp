// X11Keyboard: typed text from the server's XKB keymap (libxkbcommon-x11) and the locale's
// compose table.
#include "framework/igraphics/x11/X11Keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

#include "framework/Debug.h"
#include "framework/igraphics/x11/X11Window.h"

namespace iplug {
namespace igraphics {

namespace {

// The first code point of s with its length in bytes (0 for an empty or broken sequence).
uint32_t firstCodePoint(const std::string& s, size_t& length) {
  length = 0;
  if (s.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || n > s.size()) return 0;
  uint32_t cp = n == 1 ? lead : lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  length = n;
  return cp;
}

// The whole characters of text that fit the 4 bytes a key event carries (a compose result may
// be longer; a cut character would be broken UTF-8), control codes dropped.
std::string keyText(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t n = 0;
    const uint32_t cp = firstCodePoint(text.substr(at), n);
    if (n == 0 || out.size() + n > 4) break;
    if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) out += text.substr(at, n);
    at += n;
  }
  return out;
}

}  // namespace

std::string composeLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != 0) return value;
  }
  return "C";
}

struct X11Keyboard::Impl {
  Display* dpy = nullptr;
  xcb_connection_t* conn = nullptr;
  int xkbEventType = -1;  // Xlib's event type of XKB's events on this connection
  int32_t device = -1;    // the core keyboard's XKB device id
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  xkb_compose_table* composeTable = nullptr;
  xkb_compose_state* compose = nullptr;
  bool stale = false;  // the server's keymap changed since it was read

  ~Impl() {
    // No X calls here: the window may have closed the connection already.
    if (compose != nullptr) xkb_compose_state_unref(compose);
    if (composeTable != nullptr) xkb_compose_table_unref(composeTable);
    if (state != nullptr) xkb_state_unref(state);
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    if (context != nullptr) xkb_context_unref(context);
  }

  bool usesXkb() const { return state != nullptr; }

  // The server's keymap and state now; false (the old ones kept) when they cannot be read.
  bool load() {
    xkb_keymap* newKeymap = xkb_x11_keymap_new_from_device(context, conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (newKeymap == nullptr) return false;
    xkb_state* newState = xkb_x11_state_new_from_device(newKeymap, conn, device);
    if (newState == nullptr) {
      xkb_keymap_unref(newKeymap);
      return false;
    }
    if (state != nullptr) xkb_state_unref(state);
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    keymap = newKeymap;
    state = newState;
    return true;
  }

  void start() {
    int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    int eventBase = 0;
    if (!XkbQueryExtension(dpy, &opcode, &eventBase, &errorBase, &major, &minor)) {
      DebugLog("x11: the X server has no XKB extension; keys type Latin-1 only\n");
      return;
    }
    conn = XGetXCBConnection(dpy);
    if (conn == nullptr ||
        !xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
      DebugLog("x11: XKB cannot be set up on the connection; keys type Latin-1 only\n");
      return;
    }
    device = xkb_x11_get_core_keyboard_device_id(conn);
    context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (device < 0 || context == nullptr) return;
    // Inside a host, libxkbcommon's own messages on stderr would only be noise: we say what matters.
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
    if (!load()) {
      DebugLog("x11: the server's keymap could not be read; keys type Latin-1 only\n");
      return;
    }
    xkbEventType = eventBase;
    const unsigned int events = XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbStateNotifyMask;
    XkbSelectEvents(dpy, XkbUseCoreKbd, events, events);
    XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask,
                          XkbModifierStateMask | XkbGroupStateMask);
    const std::string locale = composeLocale();
    composeTable = xkb_compose_table_new_from_locale(context, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (composeTable == nullptr && locale != "C")
      composeTable = xkb_compose_table_new_from_locale(context, "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (composeTable != nullptr) compose = xkb_compose_state_new(composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
    if (compose == nullptr) DebugLog("x11: no compose table for \"%s\"; dead keys type nothing\n", locale.c_str());
  }

  // The key event's state field holds the modifiers and group the server looked the key up with
  // (the group in bits 13-14 for an XKB client). A notification read by another loop on the
  // connection would leave ours behind: the event's own state wins where they differ.
  void follow(unsigned int eventState) {
    const xkb_mod_mask_t mods = eventState & 0xFF;
    const xkb_layout_index_t group = XkbGroupForCoreState(eventState);
    if ((xkb_state_serialize_mods(state, XKB_STATE_MODS_EFFECTIVE) & 0xFF) != mods ||
        xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE) != group)
      xkb_state_update_mask(state, mods, 0, 0, 0, 0, group);
  }

  // What the key types in the current state. Control codes (Control held, or Return, Tab,
  // BackSpace, Escape) give the key's own character, else nothing.
  std::string textOf(xkb_keycode_t code, xkb_keysym_t sym) {
    char buffer[64];
    const int n = xkb_state_key_get_utf8(state, code, buffer, sizeof buffer);
    std::string text = n > 0 && n < static_cast<int>(sizeof buffer) ? std::string(buffer) : std::string();
    size_t length = 0;
    const uint32_t cp = firstCodePoint(text, length);
    if (!text.empty() && (cp < 0x20 || cp == 0x7F)) {
      text.clear();
      if (xkb_keysym_to_utf8(sym, buffer, sizeof buffer) > 0) text = buffer;
    }
    return keyText(text);
  }
};

X11Keyboard::X11Keyboard(Display* dpy) : impl_(std::make_unique<Impl>()) {
  impl_->dpy = dpy;
  impl_->start();
}

X11Keyboard::~X11Keyboard() = default;

bool X11Keyboard::usesXkb() const { return impl_->usesXkb(); }

bool X11Keyboard::handle(XEvent& e) {
  Impl& m = *impl_;
  if (e.type == FocusOut) {
    if (m.compose != nullptr) xkb_compose_state_reset(m.compose);
    return false;
  }
  if (e.type == MappingNotify) {
    if (e.xmapping.request == MappingPointer) return false;
    XRefreshKeyboardMapping(&e.xmapping);  // Xlib's own keysym look-ups (menus) follow too
    m.stale = true;
    return true;
  }
  if (!m.usesXkb() || e.type != m.xkbEventType) return false;
  auto& xkbEvent = reinterpret_cast<XkbEvent&>(e);
  switch (xkbEvent.any.xkb_type) {
    case XkbStateNotify: {
      const XkbStateNotifyEvent& s = xkbEvent.state;
      if (s.device == m.device)
        xkb_state_update_mask(m.state, s.base_mods, s.latched_mods, s.locked_mods,
                              static_cast<xkb_layout_index_t>(s.base_group),
                              static_cast<xkb_layout_index_t>(s.latched_group),
                              static_cast<xkb_layout_index_t>(s.locked_group));
      return true;
    }
    case XkbMapNotify:
    case XkbNewKeyboardNotify:
      // Read again at the next key: one change (setxkbmap) sends several of these.
      m.stale = true;
      return true;
    default:
      return false;
  }
}

X11Keyboard::Key X11Keyboard::translate(XKeyEvent& e, bool press) {
  Impl& m = *impl_;
  Key key;
  if (!m.usesXkb()) {
    char latin[16];
    KeySym keysym = 0;
    XLookupString(&e, latin, sizeof latin, &keysym, nullptr);
    key.keysym = keysym;
    key.text = utf8ForKeysym(keysym);
    return key;
  }
  if (m.stale) {
    m.load();
    m.stale = false;  // a keymap that cannot be read is tried again at the next change
  }
  m.follow(e.state);
  const auto code = static_cast<xkb_keycode_t>(e.keycode);
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(m.state, code);
  key.keysym = sym;
  key.text = m.textOf(code, sym);
  if (!press || m.compose == nullptr) return key;
  if (xkb_compose_state_feed(m.compose, sym) != XKB_COMPOSE_FEED_ACCEPTED) return key;  // a modifier
  switch (xkb_compose_state_get_status(m.compose)) {
    case XKB_COMPOSE_COMPOSING:
      key.text.clear();
      key.swallowed = true;
      break;
    case XKB_COMPOSE_COMPOSED: {
      char buffer[64];
      const int n = xkb_compose_state_get_utf8(m.compose, buffer, sizeof buffer);
      key.text = n > 0 && n < static_cast<int>(sizeof buffer) ? keyText(buffer) : std::string();
      xkb_compose_state_reset(m.compose);
      break;
    }
    case XKB_COMPOSE_CANCELLED:
      // A key that fits no sequence: Escape and BackSpace take the pending accent back; any
      // other key is itself (dead acute then x types x, then Return still completes the entry).
      xkb_compose_state_reset(m.compose);
      if (sym == XKB_KEY_Escape || sym == XKB_KEY_BackSpace) {
        key.text.clear();
        key.swallowed = true;
      }
      break;
    case XKB_COMPOSE_NOTHING:
      break;
  }
  return key;
}

}  // namespace igraphics
}  // namespace iplug
