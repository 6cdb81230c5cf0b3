// Encoding a grid of line panels (the picture of a sweep) with Qt. Text needs a QGuiApplication.
#pragma once

#include <string>

#include "io/result.h"
#include "render/line_panels.h"
#include "render/picture_format.h"

namespace zorvane {

/// The picture as the bytes of a `format` file, PanelGridWidth by PanelGridHeight pixels.
Result<std::string> EncodePanelGrid(const PanelGrid& grid, PictureFormat format);

} // namespace zorvane
