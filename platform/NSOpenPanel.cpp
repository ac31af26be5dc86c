#include "platform/NSOpenPanel.h"

#include "platform/PanelRunner.h"

namespace platform {

int NSOpenPanel::runModal() {
    chosen.clear();
    PanelRequest request;
    request.title = title;
    request.fileTypes = fileTypes;
    request.startFolder = directory.fileSystemRepresentation();
    request.chooseFiles = chooseFiles;
    request.chooseFolders = chooseFolders;
    request.allowMultiple = multiple;
    request.canCreateFolders = createFolders;
    const PanelAnswer answer = PanelRunner::run(request);
    if (!answer.ok)
        return kModalResponseCancel;
    for (const auto& path : answer.paths) {
        // Names that are not UTF-8 cannot become a URL path here; they are skipped.
        if (const auto text = NSString::stringWithUTF8String(path))
            chosen.push_back(NSURL::fileURLWithPath(*text));
        if (!multiple)
            break;
    }
    return chosen.empty() ? kModalResponseCancel : kModalResponseOK;
}

} // namespace platform
