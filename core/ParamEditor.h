// ParamEditor: the one path by which a Param's value is edited from outside the engine's render.
// Whoever edits (an editor control, the host, a state, a preset, the dice, undo) opens an edit,
// sets values and closes it; the owner of the Params (the plug-in) decides who hears of it. An
// editor control finds the plug-in's editor through its editor delegate.
#pragma once

struct Param;

class ParamEditor {
 public:
  // Who makes an edit: it decides what the host and the editor are told.
  enum class Source {
    kEditor,     // the plug-in's editor (UI thread): the host hears a gesture and each value
    kHost,       // host automation (audio thread) or the host's own editor (UI thread): not told back
    kHostState,  // the host restoring its state (UI thread): a batch the host is not told of
    kPlugin,     // a preset, the dice, undo, the first reset's choice: a batch the host hears of once
  };

  virtual ~ParamEditor() = default;
  // An edit of one Param (param not null), or a batch of many (null): every Param may change
  // between begin and end, and the end tells the editor and the host what moved.
  virtual void beginParamEdit(Param* param, Source source) = 0;
  // value in the Param's units; inside an editor gesture or a batch, or alone for the host.
  virtual void setParamValue(Param& param, float value, Source source) = 0;
  virtual void endParamEdit(Param* param, Source source) = 0;
};

// A batch of edits for the lifetime of the object (every way out of a scope ends it).
class ParamEditBatch {
 public:
  ParamEditBatch(ParamEditor& editor, ParamEditor::Source source) : editor_(editor), source_(source) {
    editor_.beginParamEdit(nullptr, source_);
  }
  ~ParamEditBatch() { editor_.endParamEdit(nullptr, source_); }
  ParamEditBatch(const ParamEditBatch&) = delete;
  ParamEditBatch& operator=(const ParamEditBatch&) = delete;

 private:
  ParamEditor& editor_;
  ParamEditor::Source source_;
};
