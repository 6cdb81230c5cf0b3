// Pictures through the Qt export, on the batch tool's own offscreen platform.
#include "cli/pictures.h"

#include "cli/quiet_gui.h"
#include "io/write_file.h"
#include "render/qt/export.h"

namespace zorvane::cli {

bool PicturesAvailable() {
    return true;
}

std::vector<std::string> WritePictures(const PictureOptions& options,
                                       const std::function<void(Surface&)>& draw) {
    std::vector<std::string> failures;
    const std::vector<Output> files = options.Files();
    if (files.empty()) {
        return failures;
    }
    QuietGuiScope application;
    for (const Output& file : files) {
        // The option names the format: --png writes a PNG whatever the file is called.
        const PictureFormat format = file.option == "--png"   ? PictureFormat::Png
                                     : file.option == "--svg" ? PictureFormat::Svg
                                                              : PictureFormat::Pdf;
        Result<std::string> bytes = EncodePicture(format, draw);
        Result<> written = bytes ? WriteFile(file.path, *bytes) : Result<>(Failed{bytes.error()});
        if (!written) {
            failures.push_back(CannotWrite(file.option, file.path, written.error()));
        }
    }
    return failures;
}

} // namespace zorvane::cli
