// Pictures through the Qt export, on the offscreen platform when there is no display.
#include "cli/pictures.h"

#include "cli/quiet_gui.h"
#include "render/qt/export.h"

namespace zorvane::cli {

bool PicturesAvailable() {
    return true;
}

std::vector<std::string> WritePictures(const PictureOptions& options,
                                       const std::function<void(Surface&)>& draw) {
    std::vector<std::string> failures;
    const auto files = options.Files();
    if (files.empty()) {
        return failures;
    }
    QuietGuiScope application;
    for (const auto& [option, path] : files) {
        const PictureFormat format = option == "--png"   ? PictureFormat::Png
                                     : option == "--svg" ? PictureFormat::Svg
                                                         : PictureFormat::Pdf;
        std::string error;
        if (!ExportPicture(format, path, draw, &error)) {
            failures.push_back(option + ": " + error);
        }
    }
    return failures;
}

} // namespace zorvane::cli
