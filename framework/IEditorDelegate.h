// iplug::IEditorDelegate: what an editor's controls call on the plug-in (parameter edits and their
// host gestures, MIDI from the editor), and the editor's open and close notices. UI thread.
// Controls reach the plug-in through the delegate they are attached with: these calls edit a host
// parameter by index; a plug-in that keeps its own parameter records may offer its controls its
// own edit path on the same object instead (they find it by casting the delegate), and then tells
// the host itself.
#pragma once

#include "framework/IMidi.h"

namespace iplug {

class IEditorDelegate {
 public:
  virtual ~IEditorDelegate() = default;

  // An edit of host parameter paramIdx to a normalised value (0..1) from the editor.
  virtual void SendParameterValueFromUI(int /*paramIdx*/, double /*normalizedValue*/) {}
  // The host gesture around a run of edits (a drag): begin at the press, end at the release.
  virtual void BeginInformHostOfParamChangeFromUI(int /*paramIdx*/) {}
  virtual void EndInformHostOfParamChangeFromUI(int /*paramIdx*/) {}
  // After the editor's controls are gone (the view closed): a host gesture a control opened and
  // could not end (a drag under way when the view closed) ends here.
  virtual void EndGesturesFromUI() {}
  // False when the message could not be handed to the audio thread.
  virtual bool SendMidiMsgFromUI(const IMidiMsg& /*msg*/) { return false; }

  // After the editor was created and laid out; before it is destroyed.
  virtual void OnUIOpen() {}
  virtual void OnUIClose() {}
};

}  // namespace iplug
