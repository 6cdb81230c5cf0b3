// The heatmap in a build without the Qt export.
#include "cli/report.h"

namespace zorvane::cli {

std::string WriteHeatmapFile(const CarryOver&, const std::string&, const std::string&) {
    return "this build of zorvane-cli draws no pictures";
}

} // namespace zorvane::cli
