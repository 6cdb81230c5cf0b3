// Parameter records at and just inside every bound, with huge, tiny and negative trend and price
// values, shared by the batch-tool and the window tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/params.h"
#include "render/recording_surface.h"

namespace zorvane::hardening {

struct ExtremeCase {
    std::string name; // a test name: letters, digits and underscores
    SimParams sim;
    HistParams hist;
    /// Heavy enough (length 1050 with sample volume 2006) to run only with the long label.
    bool heavy = false;
};

/// Every case that is heavy or not, each under both criteria: the income criterion with the base
/// side shown, and the ratio criterion with the test side shown.
std::vector<ExtremeCase> ExtremeCases(bool heavy);

/// The heavy cases run only when ZORVANE_LONG is 1 (the long label sets it).
bool HeavyCasesWanted();

/// gtest prints a case by its name.
inline void PrintTo(const ExtremeCase& c, std::ostream* os) {
    *os << c.name;
}

/// The seed each case runs with.
inline constexpr std::int32_t kExtremeSeed = 20240611;

/// The batch-tool options that give the case's records: --length ... --show, and with
/// `withSample` --sample-volume and --hist-size. Values are written as the shortest text that
/// reads back to the same double.
std::vector<std::string> RecordOptions(const ExtremeCase& c, bool withSample);

/// The batch tool's pictures of the case for kExtremeSeed: the single run of the side the case
/// shows, and the histogram page of its sample.
RecordingSurface ToolRowPicture(const ExtremeCase& c);
RecordingSurface ToolSamplePicture(const ExtremeCase& c);

} // namespace zorvane::hardening
