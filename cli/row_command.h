// `zorvane-cli row`: one base run optimised and its setting traded on a test run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/json.h"
#include "cli/options.h"
#include "cli/pictures.h"
#include "core/params.h"
#include "core/single_run.h"
#include "render/surface.h"

namespace zorvane::cli {

/// The single run as the window computes it, with the seed and parameters it came from.
struct RowRun {
    std::int32_t seed = 0;
    SimParams sim;
    SingleRun single;
};

/// Computes the run from a stream of its own seeded with `seed`: base noise, base trend, test
/// noise, test trend, base price, the search, base signal, test price, test signal.
RowRun ComputeRow(std::int32_t seed, const SimParams& sim);

/// Income, equity curve and drawdown of one side of the run.
struct RunResult {
    double income = 0;
    std::vector<double> equity; // N + 1
    int drawdownStart = 0;
    int drawdownEnd = 0;
    double drawdown = 0; // equity[start] - equity[end]
    int entries = 0;     // +1 signals
};
RunResult ScoreRun(const std::vector<double>& prices, const std::vector<int>& signals, int N,
                   int m);

/// The JSON object of the run; `series` adds prices, trend line, equity and signals per side.
Json RowJson(const RowRun& run, bool series);
/// The short readable summary.
std::string RowSummary(const RowRun& run);
/// The chart of the side `run.sim.m_nShow` selects, with the strategy annotations.
void DrawRowPicture(Surface& surface, const RowRun& run);

class RowCommand : public Command {
public:
    CommandDeclaration Declare() override;
    int Run(const Context& context) override;

private:
    bool json_ = false;
    bool series_ = false;
};

} // namespace zorvane::cli
