// `zorvane-cli sample --report` and `--heatmap FILE`: the carry-over of the sample, from the
// scores of every setting of every pair on its base and its test series.
#pragma once

#include <string>
#include <vector>

#include "cli/json.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "io/result.h"
#include "study/carry_over.h"

namespace zorvane::cli {

struct SampleRun;

class ReportOptions {
public:
    /// Declares --report and --heatmap of the sample command.
    void Add(CommandDeclaration& command);
    /// Before any work: throws Failure with status 2 for a heatmap name that does not end in
    /// .png, .svg or .pdf or a build that draws no pictures.
    void Check() const;
    /// The heatmap file, when asked for.
    std::vector<Output> Files() const;

    bool Report() const { return report_; }
    bool Heatmap() const { return heatmap_.given; }
    /// The sample must keep the surfaces of every pair.
    bool NeedsScores() const { return Report() || Heatmap(); }

    /// Writes the heatmap when asked for; returns one message per file that failed.
    std::vector<std::string> WriteFiles(const SampleRun& run, const CarryOver& carryOver) const;

private:
    bool report_ = false;
    OptionValue heatmap_;
};

/// The carry-over of a sample computed with keepScores.
CarryOver CarryOverOf(const SampleRun& run);

/// The "carry_over" object of the JSON output.
Json CarryOverJson(const CarryOver& carryOver);

/// The readable block printed after the statistics table.
std::string CarryOverText(const CarryOver& carryOver);

/// The heatmap's subtitle details: "2006 pairs, length 1050, seed 1".
std::string HeatmapDetails(const SampleRun& run);

/// Writes the heatmap file in the format its name asks for; on failure the reason. Builds that
/// draw no pictures return a reason.
Result<> WriteHeatmapFile(const CarryOver& carryOver, const std::string& details,
                          const std::string& path);

} // namespace zorvane::cli
