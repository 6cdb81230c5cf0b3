// The heatmap in a build without the Qt export.
#include "cli/report.h"

namespace zorvane::cli {

Result<> WriteHeatmapFile(const CarryOver&, const std::string&, const std::string&) {
    return Failed{"this build of zorvane-cli draws no pictures"};
}

} // namespace zorvane::cli
