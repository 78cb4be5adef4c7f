// The registered editor functions (see EditorSeam.h). UI thread.
#include "plugin/EditorSeam.h"

namespace {
EditorSeam& seamStore() {
  static EditorSeam seam;
  return seam;
}
}  // namespace

void registerEditorSeam(const EditorSeam& seam) { seamStore() = seam; }

const EditorSeam& editorSeam() { return seamStore(); }
