// The sweep's picture in a build without the Qt export.
#include "cli/sweep_plot.h"

namespace zorvane::cli {

Result<> WriteSweepPlot(const SweepPlotData&, const std::string&) {
    return Failed{"this build of zorvane-cli draws no pictures"};
}

} // namespace zorvane::cli
