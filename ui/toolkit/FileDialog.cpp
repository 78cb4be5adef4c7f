// The multi-selection open-file prompt over the platform's file prompt.
#include "ui/toolkit/FileDialog.h"

#include "framework/igraphics/IGraphics.h"
#include "ui/toolkit/FileFilter.h"

void promptForFiles(iplug::igraphics::IGraphics& g, std::string initialFolder,
                    std::string extensionList, FilesHandler handler) {
  std::vector<std::string> chosen;
  const FileFilter filter = buildFileFilter(extensionList);
  if (filter.ok) {
    // The platform's prompt blocks and answers empty on cancel; its completion runs only on a
    // choice, so the handler below is the one that always runs.
    bool answered = false;
    g.PromptForFiles(initialFolder.c_str(), extensionList.c_str(), true,
                     [&](const std::vector<std::string>& paths) {
                       answered = true;
                       chosen = paths;
                     });
    chosen = chosenFiles(answered, chosen);
  }
  if (handler) handler(chosen);
  g.ReleaseMouseCapture();
}
