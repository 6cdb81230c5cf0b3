// Pictures in a build without the Qt export.
#include "cli/pictures.h"

namespace zorvane::cli {

bool PicturesAvailable() {
    return false;
}

// Never empty, which is how PictureOptions::Check and ReportOptions::Check learn that they must
// throw.
std::string PicturesUnavailable() {
    return "this build of zorvane-cli draws no pictures";
}

// Fails before `draw` is called or the path is touched, with the same text as the checks.
Result<> WriteDrawingFile(const std::string&, PictureFormat, const std::function<void(Surface&)>&) {
    return Failed{PicturesUnavailable()};
}

std::vector<std::string> WritePictures(const PictureOptions&, const std::function<void(Surface&)>&,
                                       std::ostream&) {
    return {"this build of zorvane-cli draws no pictures"};
}

} // namespace zorvane::cli
