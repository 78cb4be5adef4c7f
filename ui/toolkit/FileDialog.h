// promptForFiles: the multi-selection open-file prompt. Returns at once; when the user closes it,
// the chosen files (full UTF-8 paths) go to the handler.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace iplug {
namespace igraphics {
class IGraphics;
}
}  // namespace iplug

using FilesHandler = std::function<void(const std::vector<std::string>& paths)>;

// initialFolder: where the prompt opens ("" for the platform's choice); extensionList: extensions
// without dots separated by single spaces ("wav WAV aif"), "" for every file. The handler always
// runs, with an empty list on cancel, on failure or for an extension list beyond the prompt's
// filter buffers (then no prompt is shown); the mouse capture is released afterwards.
void promptForFiles(iplug::igraphics::IGraphics& g, std::string initialFolder,
                    std::string extensionList, FilesHandler handler);
