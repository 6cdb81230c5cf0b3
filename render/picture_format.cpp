/*
 * Maps between picture formats and their lower-case names. The names serve as the extensions to
 * match, so a new format needs an entry in both the list and the switch.
 */
#include "render/picture_format.h"

#include <cctype>
#include <string>

namespace zorvane {

std::optional<PictureFormat> PictureFormatOf(std::string_view path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: "run.v2/plot" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return std::nullopt;
    }
    std::string extension(path.substr(dot + 1));
    for (char& c : extension) {
        // The unsigned cast matters because tolower is undefined for negative char values.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (PictureFormat format : {PictureFormat::Png, PictureFormat::Svg, PictureFormat::Pdf}) {
        if (extension == PictureFormatName(format)) {
            return format;
        }
    }
    return std::nullopt;
}

const char* PictureFormatName(PictureFormat format) {
    switch (format) {
    case PictureFormat::Png:
        return "png";
    case PictureFormat::Svg:
        return "svg";
    case PictureFormat::Pdf:
        return "pdf";
    }
    return "";
}

} // namespace zorvane
