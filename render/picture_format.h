// The picture formats the programs write, and which one a file name asks for.
#pragma once

#include <optional>
#include <string_view>

namespace zorvane {

enum class PictureFormat { Png, Svg, Pdf };

/// The format by the path's extension (.png, .svg or .pdf, any letter case), or none.
std::optional<PictureFormat> PictureFormatOf(std::string_view path);

/// "png", "svg" or "pdf".
const char* PictureFormatName(PictureFormat format);

} // namespace zorvane
