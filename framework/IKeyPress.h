// iplug::IKeyPress: one key event for the editor's key handler.
#pragma once

namespace iplug {

// Virtual key codes (the Windows values; letters and digits are their upper-case ASCII codes).
enum EVirtualKey {
  kVK_NONE = 0,
  kVK_BACK = 0x08,
  kVK_TAB = 0x09,
  kVK_RETURN = 0x0D,
  kVK_SHIFT = 0x10,
  kVK_CONTROL = 0x11,
  kVK_MENU = 0x12,  // alt
  kVK_ESCAPE = 0x1B,
  kVK_SPACE = 0x20,
  kVK_PRIOR = 0x21,
  kVK_NEXT = 0x22,
  kVK_END = 0x23,
  kVK_HOME = 0x24,
  kVK_LEFT = 0x25,
  kVK_UP = 0x26,
  kVK_RIGHT = 0x27,
  kVK_DOWN = 0x28,
  kVK_INSERT = 0x2D,
  kVK_DELETE = 0x2E,
  kVK_NUMPAD0 = 0x60,
  kVK_F1 = 0x70,
};

struct IKeyPress {
  char utf8[5] = {0, 0, 0, 0, 0};  // the typed character as UTF-8, zero-terminated; empty for none
  int VK = 0;                      // virtual key code
  bool S = false;                  // shift
  bool C = false;                  // control
  bool A = false;                  // alt

  IKeyPress() = default;
  IKeyPress(const char* text, int vk, bool shift = false, bool ctrl = false, bool alt = false)
      : VK(vk), S(shift), C(ctrl), A(alt) {
    for (int i = 0; i < 4 && text != nullptr && text[i] != 0; ++i) utf8[i] = text[i];
  }
};

}  // namespace iplug
