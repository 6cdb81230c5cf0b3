/*
 * Turns the figures of a sample run into the carry-over report: a JSON object, a block of aligned
 * text or a heatmap file. CarryOverOf supplies the CarryOver that CarryOverJson, CarryOverText and
 * ReportOptions::WriteFiles each take, so handing the same value to them keeps their numbers in
 * agreement. ReportOptions declares the options and refuses an unusable heatmap by throwing from
 * Check, which belongs before the work; WriteFiles comes after it and returns failures as
 * messages. The helpers at the top fix the shape of the nested JSON and the column widths of the
 * text.
 */
#include "cli/report.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/output_file.h"
#include "cli/pictures.h"
#include "cli/run.h"
#include "cli/sample_command.h"
#include "render/heatmap.h"
#include "render/picture_format.h"

namespace zorvane::cli {
namespace {

// A figure right-aligned in 11 columns: four decimals, an exponent for huge magnitudes.
std::string Figure(double value) {
    char buffer[64];
    // NaN has to be tested first: it compares false with 1e7 and would otherwise reach the
    // "%11.4f" branch. 123456.5 prints as 123456.5000, exactly 11 characters, and 2.5e7 as
    // 2.5000e+07 with one space before it.
    if (std::isnan(value)) {
        std::snprintf(buffer, sizeof buffer, "%11s", "n/a");
    } else if (std::fabs(value) >= 1e7) {
        std::snprintf(buffer, sizeof buffer, "%11.4e", value);
    } else {
        std::snprintf(buffer, sizeof buffer, "%11.4f", value);
    }
    return buffer;
}

std::string Pairs(int count) {
    return std::to_string(count) + (count == 1 ? " pair" : " pairs");
}

std::string Line(const char* label, double value, const std::string& note) {
    char head[64];
    // Two spaces and 17 columns, as in PercentileRow, so the figures of both kinds of line start
    // after 19 characters. A longer label would push its figure to the right.
    std::snprintf(head, sizeof head, "  %-17s", label);
    return head + Figure(value) + "   " + note + "\n";
}

template <typename T> Json TableJson(const SettingTable<T>& table) {
    // One inner array per row: 2 rows of 3 columns give [[a, b, c], [d, e, f]]. Doubles go through
    // JsonNumber like the single figures, while other cell types, such as the choice counts, are
    // stored as they are.
    Json rows = Json::array();
    for (int row = 0; row < table.rows; ++row) {
        Json cells = Json::array();
        for (int column = 0; column < table.columns; ++column) {
            const T& value = table(row, column);
            if constexpr (std::is_same_v<T, double>) {
                cells.push_back(JsonNumber(value));
            } else {
                cells.push_back(value);
            }
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

Json PercentilesJson(const Percentiles& p) {
    Json json = Json::object();
    json["p5"] = JsonNumber(p.p5);
    json["p50"] = JsonNumber(p.p50);
    json["p95"] = JsonNumber(p.p95);
    json["n"] = p.n;
    return json;
}

Json SidePercentilesJson(const SidePercentiles& side) {
    Json json = Json::object();
    json["income"] = PercentilesJson(side.income);
    json["drawdown"] = PercentilesJson(side.drawdown);
    json["ratio"] = PercentilesJson(side.ratio);
    return json;
}

std::string PercentileRow(const char* label, const Percentiles& p, const std::string& note) {
    char head[64];
    std::snprintf(head, sizeof head, "  %-17s", label);
    return head + Figure(p.p5) + Figure(p.p50) + Figure(p.p95) + note + "\n";
}

std::string RatioNote(const Percentiles& ratio, int pairs) {
    // The ratio can rest on fewer pairs than the other rows, and only then is a note due: n = 97
    // with 100 pairs gives "(97 of 100 pairs: drawdown above 1e-7)".
    return ratio.n == pairs ? std::string()
                            : "   (" + std::to_string(ratio.n) + " of " + Pairs(pairs) +
                                  ": drawdown above 1e-7)";
}

} // namespace

void ReportOptions::Add(CommandDeclaration& command) {
    // The two options are independent: Check, Files and WriteFiles look at --heatmap alone, so
    // --report by itself adds no output file.
    command.Flag("--report",
                 "Add the carry-over report: how much of the base series' result survives on the "
                 "test series, from the scores of every setting of every pair",
                 report_);
    command.Option("--heatmap", "FILE",
                   "Write the mean score of every setting on both series, with the times each was "
                   "chosen, as a heatmap to FILE (.png, .svg or .pdf)",
                   heatmap_);
}

void ReportOptions::Check() const {
    if (!Heatmap()) {
        return;
    }
    // The name is checked before the drawing support, so a wrong ending is reported without trying
    // to load a picture module.
    if (!PictureFormatOf(heatmap_.text)) {
        throw Failure(kExitUsage, "--heatmap: give a file name ending in .png, .svg or .pdf");
    }
    if (std::string missing = PicturesUnavailable(); !missing.empty()) {
        throw Failure(kExitUsage, "--heatmap: " + missing);
    }
}

std::vector<Output> ReportOptions::Files() const {
    if (!Heatmap()) {
        return {};
    }
    // `dash` is false because the format is taken from the ending of the file name, so "-" does
    // not mean standard output here.
    return {{"--heatmap", heatmap_.text, false}};
}

std::vector<std::string> ReportOptions::WriteFiles(const SampleRun& run,
                                                   const CarryOver& carryOver) const {
    std::vector<std::string> failures;
    if (Heatmap()) {
        // A failed write becomes a message in the list instead of an exception; the list stays
        // empty on success and when no heatmap was asked for.
        if (Result<> written = WriteHeatmapFile(carryOver, HeatmapDetails(run), heatmap_.text);
            !written) {
            failures.push_back(CannotWrite("--heatmap", heatmap_.text, written.error()));
        }
    }
    return failures;
}

CarryOver CarryOverOf(const SampleRun& run) {
    // Figures already held by the run win, and the score tables are then not read at all.
    // Otherwise they are computed here on every call, so a caller with several uses should keep
    // the result.
    if (run.carryOverFigures) {
        return *run.carryOverFigures;
    }
    return ComputeCarryOver(run.baseScores, run.testScores, run.windows, run.levels, run.baseIncome,
                            run.baseDrawdown, run.testIncome, run.testDrawdown,
                            CriterionOf(run.sim.m_nOptimType), run.grid);
}

Json CarryOverJson(const CarryOver& c) {
    Json json = Json::object();
    json["criterion"] = CriterionName(c.criterion);
    json["pairs"] = c.pairs;
    json["excluded"] = c.excluded;
    json["no_choice"] = c.noChoice;
    json["settings"] = c.settings.Size();
    json["pbo"] = JsonNumber(c.pbo);
    json["null_pbo"] = JsonNumber(NullPbo(c.settings.Size()));
    json["tied"] = JsonNumber(c.measured.tied);
    const LogitHistogram& histogram = c.measured.histogram;
    // The JSON library reads a braced list as an object when each element is a pair starting with
    // a string, and as an array otherwise. So "quartiles" becomes an array of three numbers and
    // "histogram" an object; changing the nesting of the braces changes the output's shape.
    json["logit"] = {
        {"quartiles",
         {JsonNumber(c.measured.q25), JsonNumber(c.measured.q50), JsonNumber(c.measured.q75)}},
        {"histogram",
         {{"low", histogram.low}, {"width", histogram.width}, {"counts", histogram.counts}}}};
    json["premium"] = JsonNumber(c.premium);
    json["rank_correlation"] = JsonNumber(c.rankCorrelation);
    json["rank_correlation_pairs"] = c.rankCorrelationPairs;
    // Each axis's values under its plural ("windows", "levels"): its numbers, else its labels.
    for (const RuleAxis& axis : c.settings.axes) {
        Json values = Json::array();
        for (std::size_t k = 0; k < axis.values.size(); ++k) {
            // `numbers` may be shorter than `values`: with three values and the numbers 10 and 20,
            // the third entry falls back to its label.
            if (k >= axis.numbers.size()) {
                values.push_back(axis.values[k]);
            } else if (axis.whole) {
                // The cast makes 20 appear as 20, where a double would be written as 20.0.
                values.push_back(static_cast<std::int64_t>(axis.numbers[k]));
            } else {
                values.push_back(axis.numbers[k]);
            }
        }
        // Assigning by key replaces an existing entry, so an axis's plural must differ from the
        // fixed keys and from those of the other axes.
        json[axis.Plural()] = std::move(values);
    }
    json["choice_counts"] = TableJson(c.choiceCounts);
    json["surface"] = {{"base", TableJson(c.meanBase)}, {"test", TableJson(c.meanTest)}};
    json["loss_probability"] = JsonNumber(c.lossProbability);
    json["optimism"] = JsonNumber(c.optimism);
    json["mean_base_income"] = JsonNumber(c.meanBaseIncome);
    json["mean_test_income"] = JsonNumber(c.meanTestIncome);
    json["degradation"] = {{"slope", JsonNumber(c.degradation.slope)},
                           {"intercept", JsonNumber(c.degradation.intercept)},
                           {"r2", JsonNumber(c.degradation.r2)}};
    json["percentiles"] = {{"base", SidePercentilesJson(c.base)},
                           {"test", SidePercentilesJson(c.test)}};
    return json;
}

std::string CarryOverText(const CarryOver& c) {
    // All pairs, counted or left out: 97 counted and 3 excluded print as "97 of 100 pairs".
    const int V = c.pairs + c.excluded;
    // Names the score in the premium line to match the criterion; the optimism and degradation
    // lines speak of income under either criterion.
    const std::string score = c.criterion == Criterion::Ratio ? "ratio" : "income";
    const int settings = c.settings.Size();
    const std::string all = std::to_string(settings) + (settings == 1 ? " setting" : " settings");
    std::string text = "\ncarry-over of the chosen setting (criterion " +
                       std::string(CriterionName(c.criterion)) + ", " + std::to_string(c.pairs) +
                       " of " + Pairs(V) + ")\n";
    text += Line("pbo", c.pbo, "share of pairs whose setting's test rank logit L is at most 0");
    text += Line("tied choices", c.measured.tied,
                 "share of pairs whose chosen test score ties with another setting's");
    // Dividing by settings + 1 keeps w strictly between 0 and 1 for ranks from 1 up to the number
    // of settings, so L is finite. With 9 settings, rank 5 gives w = 0.5 and L = 0, and rank 9
    // gives w = 0.9 and L = ln 9, about 2.2. The pbo line counts L at most 0, here ranks 1 to 5.
    text += "  logit L quartiles  " + Fixed(c.measured.q25, 4) + ", " + Fixed(c.measured.q50, 4) +
            ", " + Fixed(c.measured.q75, 4) + "   L = ln(w / (1 - w)), w = rank / " +
            std::to_string(settings + 1) + "\n";
    text += Line("premium", c.premium, "test " + score + " over the mean of all " + all);
    text += Line("rank correlation", c.rankCorrelation,
                 "Spearman, base vs test over the " + all + ", mean of " +
                     Pairs(c.rankCorrelationPairs));
    text += Line("loss probability", c.lossProbability, "share of pairs losing on the test");
    text += Line("optimism", c.optimism,
                 "mean base income " + Fixed(c.meanBaseIncome, 4) + " minus mean test income " +
                     Fixed(c.meanTestIncome, 4));
    // A NaN slope marks a line that could not be fitted, so the whole formula is replaced, not
    // just the slope.
    if (std::isnan(c.degradation.slope)) {
        text += "  degradation        n/a: the base incomes do not vary\n";
    } else {
        // The sign is printed apart from the magnitude, so an intercept of -12.5 reads as a
        // subtraction of 12.5 and not as "+ -12.5".
        text += "  degradation        test income = " + Fixed(c.degradation.slope, 4) +
                " x base income " + (c.degradation.intercept < 0 ? "- " : "+ ") +
                Fixed(std::fabs(c.degradation.intercept), 4) + ", R^2 " +
                Fixed(c.degradation.r2, 4) + "\n";
    }

    int best = -1, bestCount = 0;
    // The second bound guards the read when the table holds fewer cells than there are settings.
    // The strict comparison gives ties to the lowest index: counts 2, 5, 5 pick index 1. If every
    // count is zero, `best` stays -1 and the line is left out.
    for (int k = 0; k < settings && k < static_cast<int>(c.choiceCounts.cells.size()); ++k) {
        const int count = c.choiceCounts[k];
        if (count > bestCount) {
            best = k;
            bestCount = count;
        }
    }
    if (best >= 0) {
        char head[64];
        // Two columns wider than in Line, because a label follows instead of a padded figure; its
        // text starts after 21 characters, like that of the quartiles, degradation and left-out
        // lines.
        std::snprintf(head, sizeof head, "  %-19s", "most chosen");
        text += head + c.settings.Label(best) + " (" + Pairs(bestCount) + ")";
        if (c.noChoice > 0) {
            text += "; " + Pairs(c.noChoice) + " chose none (traded with the setting before)";
        }
        text += "\n";
    }
    if (c.excluded > 0) {
        text += "  left out           " + Pairs(c.excluded) +
                " with a score or result that is not a number\n";
    }

    char header[128];
    // The widths 17 and three times 11 repeat those of PercentileRow and Figure; change them
    // together or the headings drift off their columns.
    std::snprintf(header, sizeof header, "\n  %-17s%11s%11s%11s\n", "percentiles", "5%", "50%",
                  "95%");
    text += header;
    text += PercentileRow("base income", c.base.income, "");
    text += PercentileRow("test income", c.test.income, "");
    text += PercentileRow("base drawdown", c.base.drawdown, "");
    text += PercentileRow("test drawdown", c.test.drawdown, "");
    // Only the two ratio rows carry a note, measured against c.pairs, the pairs left after the
    // exclusions.
    text += PercentileRow("base in./dr.", c.base.ratio, RatioNote(c.base.ratio, c.pairs));
    text += PercentileRow("test in./dr.", c.test.ratio, RatioNote(c.test.ratio, c.pairs));
    return text;
}

std::string HeatmapDetails(const SampleRun& run) {
    // Built from the run's own settings, not from the figures, so WriteFiles needs the run as well
    // as the CarryOver.
    return CarryOverDetails(run.hist.m_nSampleVolume, run.sim.m_nLength, SeedText(run));
}

} // namespace zorvane::cli
