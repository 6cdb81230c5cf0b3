#include "cli/estimators.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/output_file.h"
#include "cli/pictures.h"
#include "cli/run.h"
#include "cli/sample_command.h"
#include "render/estimators_plot.h"
#include "render/picture_format.h"
#include "render/text_format.h"

namespace zorvane::cli {
namespace {

std::string Figure(double value) {
    char buffer[64];
    if (std::isnan(value)) {
        std::snprintf(buffer, sizeof buffer, "%10s", "n/a");
    } else {
        std::snprintf(buffer, sizeof buffer, "%10.4f", value);
    }
    return buffer;
}

std::string Signed(double value) {
    if (std::isnan(value)) {
        return "n/a";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%+.4f", value);
    return buffer;
}

std::string GroupLabel(const research::CalibrationRow& row) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g-%g", row.low, row.high);
    return buffer;
}

Json CscvJson(const research::EstimatorSummary& s) {
    Json json = Json::object();
    json["blocks"] = s.blocks;
    json["ways"] = s.ways;
    json["pairs"] = s.pairs;
    json["pbo"] = JsonNumber(s.estimated);
    json["measured_pbo"] = JsonNumber(s.measured);
    json["bias"] = JsonNumber(s.bias);
    json["mean_when_overfit"] = JsonNumber(s.estimatedWhenOverfit);
    json["mean_when_not"] = JsonNumber(s.estimatedWhenNot);
    json["too_short"] = s.tooShort;
    json["out_of_range"] = s.outOfRange;
    json["no_choice"] = s.noChoice;
    return json;
}

Json DsrJson(const research::EstimatorSummary& s) {
    Json json = Json::object();
    json["pairs"] = s.dsrPairs;
    json["mean"] = JsonNumber(s.meanDsr);
    json["undefined"] = s.dsrUndefined;
    json["mean_without_sharpe"] = JsonNumber(s.meanWithoutSharpe);
    Json rows = Json::array();
    for (const research::CalibrationRow& row : s.calibration) {
        rows.push_back({{"low", row.low},
                        {"high", row.high},
                        {"pairs", row.pairs},
                        {"test_gain", JsonNumber(row.testGain)},
                        {"above_middle", JsonNumber(row.aboveMiddle)}});
    }
    json["calibration"] = std::move(rows);
    return json;
}

} // namespace

const char* CscvStatusText(research::CscvStatus status) {
    switch (status) {
    case research::CscvStatus::kOk:
        return "";
    case research::CscvStatus::kTooShort:
        return "too short";
    case research::CscvStatus::kOutOfRange:
        return "out of range";
    case research::CscvStatus::kNoChoice:
        return "no choice";
    }
    return "";
}

void EstimatorOptions::Add(CommandDeclaration& command) {
    command.Flag("--estimators",
                 "Add the over-fitting estimators of the base series (the CSCV estimate and the "
                 "deflated Sharpe ratio) beside the over-fitting measured on the test series",
                 estimators_);
    command.Option("--cscv-blocks", "S",
                   "Blocks of the CSCV estimate: an even whole number from 2 to 20 (default 16)",
                   blocksOption_);
    command.Option("--scores", "FILE",
                   "Write every setting of every pair (pair, window, level, base score, test "
                   "score, chosen) as CSV to FILE",
                   scores_);
    command.Option("--estimators-plot", "FILE",
                   "Draw the CSCV estimate against the measured over-fitting and the DSR "
                   "calibration to FILE (.png, .svg or .pdf)",
                   plot_);
}

bool EstimatorOptions::Plot() const {
    return plot_.given;
}

bool EstimatorOptions::Scores() const {
    return scores_.given;
}

void EstimatorOptions::Check() {
    if (blocksOption_.given && !NeedsEstimates()) {
        // Only the estimate takes the blocks: without it the count would be ignored.
        throw Failure(kExitUsage, "--cscv-blocks: give --estimators or --estimators-plot too");
    }
    if (blocksOption_.given) {
        long long blocks = 0;
        if (!ParseWhole(blocksOption_.text, research::kMinCscvBlocks, research::kMaxCscvBlocks,
                        &blocks) ||
            blocks % 2 != 0) {
            throw Failure(kExitUsage, "--cscv-blocks: enter an even whole number from 2 to 20");
        }
        blocks_ = static_cast<int>(blocks);
    }
    if (Plot()) {
        if (!PictureFormatOf(plot_.text)) {
            throw Failure(kExitUsage,
                          "--estimators-plot: give a file name ending in .png, .svg or .pdf");
        }
        if (std::string missing = PicturesUnavailable(); !missing.empty()) {
            throw Failure(kExitUsage, "--estimators-plot: " + missing);
        }
    }
}

std::vector<Output> EstimatorOptions::Files() const {
    std::vector<Output> files;
    if (Scores()) {
        files.push_back({"--scores", scores_.text, true, false});
    }
    if (Plot()) {
        files.push_back({"--estimators-plot", plot_.text, false});
    }
    return files;
}

std::vector<std::string> EstimatorOptions::WriteFiles(const SampleRun& run,
                                                      const CarryOver& carryOver,
                                                      const research::EstimatorSummary& summary,
                                                      std::ostream& out) const {
    std::vector<std::string> failures;
    if (Scores()) {
        if (Result<> written =
                WriteOutput({"--scores", scores_.text, true, false}, ScoresCsv(run), out);
            !written) {
            failures.push_back(written.error());
        }
    }
    if (Plot()) {
        EstimatorsPlotData data;
        data.subtitle = CountText(run.hist.m_nSampleVolume, "pair", "pairs") + ", length " +
                        std::to_string(run.sim.m_nLength) + ", seed " + SeedText(run) +
                        ", criterion " + CriterionName(run.sim.m_nOptimType) + ", " +
                        std::to_string(summary.blocks) + " blocks";
        for (std::size_t i = 0; i < run.estimates.size(); ++i) {
            const research::PairEstimate& e = run.estimates[i];
            const double logit = carryOver.logits.at(i);
            if (e.cscv.status == research::CscvStatus::kOk && !std::isnan(logit)) {
                data.estimate.push_back(e.cscv.estimate);
                data.overfit.push_back(logit <= 0 ? 1.0 : 0.0);
            }
        }
        data.meanEstimate = summary.estimated;
        data.measuredPbo = summary.measured;
        for (const research::CalibrationRow& row : summary.calibration) {
            data.groups.push_back({GroupLabel(row), row.pairs, row.testGain, row.aboveMiddle});
        }
        if (Result<> written =
                WriteDrawingFile(plot_.text, *PictureFormatOf(plot_.text),
                                 [&](Surface& surface) { DrawEstimatorsPlot(surface, data); });
            !written) {
            failures.push_back(CannotWrite("--estimators-plot", plot_.text, written.error()));
        }
    }
    return failures;
}

research::EstimatorSummary EstimatorsOf(const SampleRun& run, const CarryOver& carryOver) {
    return research::SummarizeEstimates(research::CscvPlan(run.cscvBlocks), run.estimates,
                                        carryOver.logits, run.testIncome);
}

Json EstimatorsJson(const research::EstimatorSummary& summary) {
    return {{"cscv", CscvJson(summary)}, {"dsr", DsrJson(summary)}};
}

void AddPairEstimates(Json& pair, const research::PairEstimate& estimate, double logit) {
    pair["cscv"] = JsonNumber(estimate.cscv.estimate);
    pair["logit"] = JsonNumber(logit);
    pair["dsr"] = JsonNumber(estimate.dsr.dsr);
}

Json SeriesEstimatesJson(const research::PairEstimate& e, int blocks, int ways) {
    Json cscv = Json::object();
    cscv["blocks"] = blocks;
    cscv["ways"] = ways;
    cscv["pbo"] = JsonNumber(e.cscv.estimate);
    cscv["chosen_ways"] = e.cscv.chosen;
    cscv["overfit_ways"] = e.cscv.overfit;
    if (e.cscv.status != research::CscvStatus::kOk) {
        cscv["status"] = CscvStatusText(e.cscv.status);
    }
    Json dsr = Json::object();
    dsr["dsr"] = JsonNumber(e.dsr.dsr);
    dsr["sr"] = e.dsr.chosen.defined ? JsonNumber(e.dsr.chosen.ratio) : Json();
    dsr["sr0"] = JsonNumber(e.dsr.sr0);
    dsr["skewness"] = e.dsr.chosen.defined ? JsonNumber(e.dsr.chosen.skewness) : Json();
    dsr["kurtosis"] = e.dsr.chosen.defined ? JsonNumber(e.dsr.chosen.kurtosis) : Json();
    dsr["sr_variance"] = JsonNumber(e.dsr.variance);
    dsr["without_sharpe"] = e.dsr.withoutSharpe;
    return {{"cscv", std::move(cscv)}, {"dsr", std::move(dsr)}};
}

std::string EstimatorsText(const research::EstimatorSummary& s, const CarryOver& carryOver) {
    std::string text = "\nover-fitting estimated on the base series beside measured on the test "
                       "series (" +
                       CountText(s.pairs, "pair", "pairs") + ")\n";
    text += "                       estimated  measured\n";
    text += "  pbo                " + Figure(s.estimated) + Figure(s.measured) + "   CSCV, " +
            std::to_string(s.blocks) + " blocks, " + std::to_string(s.ways) + " ways; bias " +
            Signed(s.bias) + "\n";
    text += "  estimate where measured over-fitted " + Fixed(s.estimatedWhenOverfit, 4) +
            ", where not " + Fixed(s.estimatedWhenNot, 4) + "\n";
    const int missing = s.tooShort + s.outOfRange + s.noChoice;
    if (missing > 0) {
        text += "  no estimate        " + CountText(missing, "pair", "pairs") + " (" +
                std::to_string(s.tooShort) + " too short, " + std::to_string(s.outOfRange) +
                " out of range, " + std::to_string(s.noChoice) + " no in-sample choice)\n";
    }
    text += "  carry-over pbo     " + Figure(carryOver.pbo) + "   over its " +
            CountText(carryOver.pairs, "pair", "pairs") + "\n";
    text += "  deflated Sharpe    " + Figure(s.meanDsr) + "   mean over " +
            CountText(s.dsrPairs, "pair", "pairs") + " (" + std::to_string(s.dsrUndefined) +
            " without); settings with no SR " + Fixed(s.meanWithoutSharpe, 2) + " per pair\n\n";
    char line[160];
    std::snprintf(line, sizeof line, "  %-12s%8s%18s%10s\n", "DSR", "pairs", "test income > 0",
                  "L > 0");
    text += line;
    for (const research::CalibrationRow& row : s.calibration) {
        std::snprintf(line, sizeof line, "  %-12s%8d%18s%10s\n", GroupLabel(row).c_str(), row.pairs,
                      Fixed(row.testGain, 4).c_str(), Fixed(row.aboveMiddle, 4).c_str());
        text += line;
    }
    return text;
}

std::string ScoresCsv(const SampleRun& run) {
    std::string text = "pair,window,level,base_score,test_score,chosen\n";
    const SettingGrid& grid = run.grid;
    for (std::size_t i = 0; i < run.baseScores.size(); ++i) {
        const int chosen = SettingIndex(grid, run.windows.at(i), run.levels.at(i));
        for (int k = 0; k < grid.Size(); ++k) {
            text += std::to_string(i) + "," + std::to_string(grid.WindowOf(k)) + "," +
                    RoundTrip(grid.LevelOf(k)) + "," +
                    RoundTrip(run.baseScores[i].score[static_cast<std::size_t>(k)]) + "," +
                    RoundTrip(run.testScores.at(i).score[static_cast<std::size_t>(k)]) + "," +
                    (k == chosen ? "1" : "0") + "\n";
        }
    }
    return text;
}

} // namespace zorvane::cli
