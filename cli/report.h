// `zorvane-cli sample --report` and `--heatmap FILE`: the carry-over of the sample, from the
// 80-setting surface of every pair on its base and its test series.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/parser_fwd.h"
#include "study/carry_over.h"

namespace zorvane::cli {

struct SampleRun;

class ReportOptions {
public:
    /// Adds --report and --heatmap to the sample command.
    void Add(CLI::App& app);
    /// Before any work: throws Failure with status 2 for a heatmap name that does not end in
    /// .png or .svg or a build that draws no pictures, status 1 when the file cannot be written.
    void Check() const;

    bool Report() const { return report_; }
    bool Heatmap() const;
    /// The sample must keep the surfaces of every pair.
    bool NeedsScores() const { return Report() || Heatmap(); }

    /// Writes the heatmap when asked for; returns one message per file that failed.
    std::vector<std::string> WriteFiles(const SampleRun& run, const CarryOver& carryOver) const;

private:
    bool report_ = false;
    std::string heatmapPath_;
    CLI::Option* heatmapHandle_ = nullptr;
};

/// The carry-over of a sample computed with keepScores.
CarryOver CarryOverOf(const SampleRun& run);

/// The "carry_over" object of the JSON output.
Json CarryOverJson(const CarryOver& carryOver);

/// The readable block printed after the statistics table.
std::string CarryOverText(const CarryOver& carryOver);

/// The heatmap's subtitle details: "2006 pairs, length 1050, seed 1".
std::string HeatmapDetails(const SampleRun& run);

/// Writes the heatmap file; returns an empty string or the reason it could not be written.
/// Builds that draw no pictures return a reason.
std::string WriteHeatmapFile(const CarryOver& carryOver, const std::string& details,
                             const std::string& path);

} // namespace zorvane::cli
