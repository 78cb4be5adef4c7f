// iplug::IKeyPress: one key event for the editor's key handler.
#pragma once

namespace iplug {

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
