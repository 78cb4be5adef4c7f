// The multi-selection open-file prompt over the platform's file prompt.
#include "ui/toolkit/FileDialog.h"

#include "framework/igraphics/IGraphics.h"
#include "ui/toolkit/FileFilter.h"

void promptForFiles(iplug::igraphics::IGraphics& g, std::string initialFolder,
                    std::string extensionList, FilesHandler handler) {
  const FileFilter filter = buildFileFilter(extensionList);
  if (!filter.ok) {
    if (handler) handler({});
    g.ReleaseMouseCapture();
    return;
  }
  // The platform's prompt answers later, empty on cancel; the handler runs either way.
  g.PromptForFiles(initialFolder.c_str(), extensionList.c_str(), true,
                   [&g, handler](const std::vector<std::string>& paths) {
                     if (handler) handler(chosenFiles(!paths.empty(), paths));
                     g.ReleaseMouseCapture();
                   });
}
