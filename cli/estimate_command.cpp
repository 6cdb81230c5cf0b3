/*
 * Checks the option texts of an over-fitting estimate, runs it on a matrix of per-step returns,
 * and turns the outcome into text, JSON, CSV or picture data. EstimateCommand::Run sets the order:
 * settings and output names are refused before the matrix is read, the benchmark and bootstrap
 * size before the estimate runs. The resulting MatrixEstimate then goes unchanged to the optional
 * tests and to the writers. Wrong input is thrown as Failure with a prefix before the field's
 * name, while output files that cannot be written are collected and reported at the end.
 */
#include "cli/estimate_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/output_file.h"
#include "cli/pictures.h"
#include "cli/run.h"
#include "io/number_table.h"
#include "render/matrix_plot.h"
#include "render/picture_format.h"
#include "research/cscv.h"
#include "research/dsr.h"
#include "research/matrix_file.h"
#include "research/snooping.h"

namespace zorvane::cli {

namespace {

using research::MatrixEstimate;
using research::MatrixMetric;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A positive finite real from text that holds nothing else.
bool ParsePositive(const std::string& text, double* value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars stops at the first character it cannot use, so comparing with the end refuses
    // "252x". It also reads "inf" and "nan" without an error, which is why the value must be
    // finite as well. A refused text such as "-5" may still have changed *value.
    const auto [at, error] = std::from_chars(begin, end, *value);
    return error == std::errc() && at == end && std::isfinite(*value) && *value > 0;
}

// Columns by how many ways chose them, most first (the first column among equals).
std::vector<int> ByChoice(const MatrixEstimate& e) {
    std::vector<int> order;
    for (int j = 0; j < e.columns; ++j) {
        // Columns that no way chose are left out, so the list can be empty.
        if (e.chosenCount[static_cast<std::size_t>(j)] > 0) {
            order.push_back(j);
        }
    }
    // The sort must be stable to keep equal counts in column order: counts 3, 0, 5, 3 give the
    // columns 2, 0, 3.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return e.chosenCount[static_cast<std::size_t>(a)] >
               e.chosenCount[static_cast<std::size_t>(b)];
    });
    return order;
}

// NaN stands for a value that does not exist and becomes an empty CSV cell; other values are
// written by RoundTrip.
std::string Short(double value) {
    return std::isnan(value) ? std::string() : RoundTrip(value);
}

// Formats with %g, so large or tiny values switch to an exponent: 1234567 with 4 digits gives
// 1.235e+06, while 252 with 6 digits stays 252.
std::string Significant(double value, int digits) {
    if (std::isnan(value)) {
        return "n/a";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}

// A CSV cell: quoted when it holds a comma, a quote or a line end.
std::string CsvCell(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        // A quote inside the cell is written twice, so a"b becomes "a""b" and a CSV reader does
        // not take it for the end of the cell.
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

} // namespace

// Each empty text leaves its setting at the default, and the first text that cannot be used ends
// the parse with a Failure. A caller that must tell "not given" from "given but empty" has to do
// so itself.
EstimateSettings ParseEstimateSettings(const std::string& blocks, const std::string& metric,
                                       const std::string& trials, const std::string& periods,
                                       const std::string& prefix) {
    EstimateSettings s;
    if (!blocks.empty()) {
        long long value = 0;
        // The range check alone would let 7 through; the number must also be even because the
        // estimate splits the blocks into two equal halves, in-sample and held-out.
        if (!ParseWhole(blocks, research::kMinCscvBlocks, research::kMaxCscvBlocks, &value) ||
            value % 2 != 0) {
            throw Failure(kExitUsage,
                          prefix + "blocks: enter an even whole number from 2 to 20 (default 16)");
        }
        s.options.blocks = static_cast<int>(value);
    }
    // An empty text sets the Sharpe metric outright, so the default named in the help does not
    // depend on what MatrixOptions starts with.
    if (metric.empty() || metric == "sharpe") {
        s.options.metric = MatrixMetric::kSharpe;
    } else if (metric == "sum") {
        s.options.metric = MatrixMetric::kSum;
    } else if (metric == "ratio") {
        s.options.metric = MatrixMetric::kRatio;
    } else {
        throw Failure(kExitUsage, prefix + "metric: choose sum, sharpe or ratio");
    }
    // The word is stored as the special value kEffectiveTrials in the same field that otherwise
    // holds the count. The upper bound of 1000000000 is below the int limit of 2147483647, so the
    // cast further down keeps the number.
    if (trials == "effective") {
        s.options.trials = research::MatrixOptions::kEffectiveTrials;
    } else if (!trials.empty()) {
        long long value = 0;
        if (!ParseWhole(trials, 1, 1000000000, &value)) {
            throw Failure(kExitUsage, prefix +
                                          "trials: enter a whole number from 1 to 1000000000 or "
                                          "effective (default: one per column)");
        }
        s.options.trials = static_cast<int>(value);
    }
    if (!periods.empty()) {
        double value = 0;
        if (!ParsePositive(periods, &value)) {
            // The tool spells this option with hyphens and Python its argument with underscores;
            // an empty prefix is what tells the two apart.
            throw Failure(kExitUsage,
                          prefix + (prefix.empty() ? "periods_per_year" : "periods-per-year") +
                              ": enter a number above 0 (steps per "
                              "year, 252 for trading days)");
        }
        // Without this assignment the value stays NaN, which the JSON and text writers test to
        // leave out the annual figures.
        s.periodsPerYear = value;
    }
    return s;
}

MatrixEstimate EstimateOrRefuse(const research::MatrixView& matrix,
                                const EstimateSettings& settings, const std::string& where,
                                const std::atomic<bool>* cancel) {
    // The settings are const and may be used again, so the cancel flag is set on a copy.
    research::MatrixOptions options = settings.options;
    options.cancel = cancel;
    try {
        return research::EstimateMatrix(matrix, options);
    } catch (const research::MatrixError& error) {
        throw Failure(kExitUsage, where + error.what());
    }
}

EstimateTests ParseEstimateTests(const std::string* tests, const std::string* blockLength,
                                 const std::string* bootstrap, const std::string* benchmark,
                                 const std::string& prefix) {
    EstimateTests result;
    result.options = ParseTestOptions(tests, blockLength, bootstrap, prefix);
    if (benchmark != nullptr) {
        // The benchmark is used only by the tests, so giving it alone is refused rather than
        // ignored. Null means not given here, so an empty benchmark name still counts as given and
        // is looked up later.
        if (tests == nullptr) {
            throw Failure(kExitUsage, prefix + "benchmark: give it with " + prefix + "tests");
        }
        result.benchmark = *benchmark;
    }
    return result;
}

int BenchmarkColumn(const EstimateTests& tests, const std::vector<std::string>& names,
                    const std::string& prefix) {
    if (!tests.benchmark) {
        return -1;
    }
    // The name must match exactly, and when several columns share it the first one is taken.
    const auto at = std::find(names.begin(), names.end(), *tests.benchmark);
    if (at == names.end()) {
        throw Failure(kExitUsage, prefix + "benchmark: the matrix has no column \"" +
                                      PrintableText(*tests.benchmark) +
                                      "\"; give a column's name as the header writes it");
    }
    return static_cast<int>(at - names.begin());
}

void CheckBootstrapSize(const research::SnoopingOptions& options, int tested,
                        const std::string& prefix) {
    // The product is formed in long long, since 100000 replicates of 100000 columns would overflow
    // an int. The limit is 2^27 = 134217728 means of 8 bytes: 1000 replicates of 100000 columns
    // pass, of 200000 columns they do not. Without tests nothing is checked.
    if (options.Any() && static_cast<long long>(options.replicates) * tested > kMaxBootstrapMeans) {
        throw Failure(kExitUsage, prefix + "bootstrap: " + std::to_string(options.replicates) +
                                      " replicates of " + std::to_string(tested) +
                                      " columns are more means than the tests keep (at most " +
                                      std::to_string(kMaxBootstrapMeans) +
                                      " replicates times columns, 1 GiB); give fewer replicates");
    }
}

int TestedColumn(const research::MatrixView& m, const MatrixEstimate& e, int benchmark) {
    // Without a benchmark the estimate has already found this column, so its answer, which may be
    // -1, is returned as it is.
    if (benchmark < 0) {
        return e.best;
    }
    const auto T = static_cast<std::size_t>(m.rows);
    // One buffer serves every column; each pass overwrites all T entries before the ratio is
    // taken.
    std::vector<double> excess(T);
    int best = -1;
    research::Sharpe bestSharpe;
    for (int j = 0; j < m.columns; ++j) {
        if (j == benchmark) {
            continue;
        }
        for (std::size_t t = 0; t < T; ++t) {
            excess[t] = m.At(static_cast<int>(t), j) - m.At(static_cast<int>(t), benchmark);
        }
        const research::Sharpe s = research::SharpeOf(excess);
        // Columns whose excess has no defined ratio are passed over. The first defined one is
        // taken even if its ratio is negative, and the strict comparison keeps the earlier column
        // on a tie.
        if (s.defined && (best < 0 || s.ratio > bestSharpe.ratio)) {
            best = j;
            bestSharpe = s;
        }
    }
    return best;
}

MatrixTests TestMatrix(const research::MatrixView& m, const MatrixEstimate& e,
                       const std::vector<std::string>& names, int benchmark,
                       const research::SnoopingOptions& given) {
    research::SnoopingOptions options = given;
    // Seed, pair and benchmark in the copy are overwritten whatever the caller set, so the
    // bootstrap is keyed the same way on every run.
    options.seed = 1;
    options.pair = 0;
    options.benchmark = benchmark;
    // The tests read a table row by row; the matrix may be held column by column.
    const auto N = static_cast<std::size_t>(m.columns);
    // Row t, column j goes to t * N + j, so with 3 columns row 2, column 1 lands at index 7. The
    // indices are widened before multiplying so that a large matrix does not overflow int.
    std::vector<double> table(static_cast<std::size_t>(m.rows) * N);
    for (int t = 0; t < m.rows; ++t) {
        for (int j = 0; j < m.columns; ++j) {
            table[static_cast<std::size_t>(t) * N + static_cast<std::size_t>(j)] = m.At(t, j);
        }
    }
    MatrixTests tests;
    // Only the address of the names is stored, so the caller's vector must outlive the returned
    // MatrixTests. In Run it belongs to the matrix, which lives until the output is written.
    tests.columns.names = &names;
    tests.columns.benchmark = benchmark;
    tests.columns.chosen = TestedColumn(m, e, benchmark);
    tests.result =
        research::RunSnoopingTests(table, m.rows, m.columns, tests.columns.chosen, options);
    return tests;
}

// Builds the object from the finished estimate. Keys stay present when a figure does not exist, so
// a reader finds the same layout for each matrix.
Json EstimateJson(const MatrixEstimate& e, const std::vector<std::string>& names,
                  double periodsPerYear) {
    // A column index of -1, meaning none, becomes null instead of a name.
    auto name = [&](int j) {
        return j >= 0 && static_cast<std::size_t>(j) < names.size()
                   ? Json(names[static_cast<std::size_t>(j)])
                   : Json();
    };
    Json json = Json::object();
    json["rows"] = e.rows;
    json["columns"] = e.columns;
    json["names"] = names;
    json["metric"] = research::MetricName(e.metric);
    json["blocks"] = e.blocks;
    json["block_length"] = e.blockLength;
    json["rows_left_out"] = e.leftOut;
    json["unit_exponent"] = e.unitExponent;
    json["ways"] = e.ways.size();
    json["ways_with_choice"] = e.chosenWays;
    json["overfit_ways"] = e.overfitWays;
    json["pbo"] = JsonNumber(e.pbo);
    Json histogram = Json::object();
    histogram["low"] = e.histogram.low;
    histogram["width"] = e.histogram.width;
    histogram["counts"] = e.histogram.counts;
    json["logit"] = {{"q25", JsonNumber(e.q25)},
                     {"q50", JsonNumber(e.q50)},
                     {"q75", JsonNumber(e.q75)},
                     {"histogram", histogram}};
    json["degradation"] = {{"slope", JsonNumber(e.slope)},
                           {"intercept", JsonNumber(e.intercept)},
                           {"r2", JsonNumber(e.r2)}};
    json["probability_of_loss"] = JsonNumber(e.probabilityOfLoss);
    // With no choice in any way the dominance flags say nothing, so "holds" is written as null
    // rather than as a false that would read like a failed test.
    const bool any = e.chosenWays > 0;
    json["dominance"] = {{"first_order",
                          {{"violation", JsonNumber(e.firstOrderViolation)},
                           {"holds", any ? Json(e.firstOrder) : Json()}}},
                         {"second_order",
                          {{"violation", JsonNumber(e.secondOrderViolation)},
                           {"holds", any ? Json(e.secondOrder) : Json()}}}};
    Json chosen = Json::array();
    // Every column chosen at least once is listed here, whereas the text output stops at five.
    for (int j : ByChoice(e)) {
        chosen.push_back(
            {{"column", name(j)}, {"ways", e.chosenCount[static_cast<std::size_t>(j)]}});
    }
    json["chosen"] = chosen;
    Json sharpe = Json::object();
    sharpe["column"] = name(e.best);
    // When no column has a ratio, bestSharpe describes no column, so its three figures are written
    // as null instead of being read.
    sharpe["sr"] = e.best >= 0 ? JsonNumber(e.bestSharpe.ratio) : Json();
    sharpe["skewness"] = e.best >= 0 ? JsonNumber(e.bestSharpe.skewness) : Json();
    sharpe["kurtosis"] = e.best >= 0 ? JsonNumber(e.bestSharpe.kurtosis) : Json();
    sharpe["psr"] = JsonNumber(e.psr);
    sharpe["dsr"] = JsonNumber(e.dsr);
    sharpe["sr0"] = JsonNumber(e.sr0);
    sharpe["variance"] = JsonNumber(e.variance);
    sharpe["trials"] = JsonNumber(e.trials);
    sharpe["effective_trials"] = JsonNumber(e.effectiveTrials);
    sharpe["min_trl"] = JsonNumber(e.minTrl);
    sharpe["without_sr"] = e.withoutSharpe;
    if (!std::isnan(periodsPerYear)) {
        // A per-step ratio grows with the square root of the steps, a length in steps is divided
        // by them. With 252 steps a year the root is about 15.87, so a ratio of 0.1 becomes 1.587,
        // and 504 steps become 2 years.
        const double root = std::sqrt(periodsPerYear);
        sharpe["annual"] = {{"periods_per_year", periodsPerYear},
                            {"sr", e.best >= 0 ? JsonNumber(e.bestSharpe.ratio * root) : Json()},
                            {"sr0", JsonNumber(e.sr0 * root)},
                            {"min_trl_years", JsonNumber(e.minTrl / periodsPerYear)}};
    } else {
        sharpe["annual"] = nullptr;
    }
    json["sharpe"] = sharpe;
    return json;
}

// Writes the report in two parts: first what rests on the ways, then what rests on the full
// sample. Either part can be missing its figures without affecting the other.
std::string EstimateText(const MatrixEstimate& e, const std::vector<std::string>& names,
                         double periodsPerYear, const std::string& source) {
    auto name = [&](int j) {
        // Names from the file: control characters and bytes that are not UTF-8 as \xHH.
        return j >= 0 && static_cast<std::size_t>(j) < names.size()
                   ? PrintableText(names[static_cast<std::size_t>(j)])
                   : std::string("none");
    };
    std::ostringstream text;
    text << "returns " << PrintableText(source) << ": " << e.rows << " rows x " << e.columns
         << " columns, metric " << research::MetricName(e.metric) << "\n";
    text << e.blocks << " blocks of " << e.blockLength << " rows";
    if (e.leftOut > 0) {
        text << " (the first " << e.leftOut << (e.leftOut == 1 ? " row" : " rows") << " left out)";
    }
    text << ", " << e.ways.size() << " ways, values in units of 2^" << e.unitExponent << "\n";
    text << "PBO " << Fixed(e.pbo, 4) << " (" << e.overfitWays << " of " << e.chosenWays
         << " ways with a choice have L <= 0";
    // The clause appears only when some ways lack a choice: 70 ways of which 66 have one add "4
    // ways have no choice". The counts differ in signedness, hence the casts.
    if (e.chosenWays < static_cast<int>(e.ways.size())) {
        text << "; " << e.ways.size() - static_cast<std::size_t>(e.chosenWays)
             << " ways have no choice";
    }
    text << ")\n";
    // The quartiles, degradation, loss and dominance all describe the chosen columns, so without a
    // choice one line replaces them. The Sharpe part below still follows, as it does not need the
    // ways.
    if (e.chosenWays == 0) {
        text << "no estimate: no way has an in-sample choice (no score above -100000, or no value "
                "of the rows used differs from 0)\n";
    } else {
        text << "logit L quartiles " << Fixed(e.q25, 3) << ", " << Fixed(e.q50, 3) << ", "
             << Fixed(e.q75, 3) << "\n";
        text << "performance degradation: held-out = " << Significant(e.intercept, 4) << " + "
             << Significant(e.slope, 4) << " x in-sample (R^2 " << Fixed(e.r2, 4) << ")\n";
        text << "probability of loss " << Fixed(e.probabilityOfLoss, 4) << "\n";
        text << "stochastic dominance of the choice over all columns: first order "
             << (e.firstOrder ? "holds" : "fails") << " (largest violation "
             << Fixed(e.firstOrderViolation, 4) << "), second order "
             << (e.secondOrder ? "holds" : "fails") << " (largest violation "
             << Significant(e.secondOrderViolation, 4) << ")\n";
        text << "most chosen:";
        const std::vector<int> order = ByChoice(e);
        // At most five columns are named to keep the line short; the order comes from ByChoice, so
        // they are the most chosen.
        for (std::size_t i = 0; i < order.size() && i < 5; ++i) {
            text << (i == 0 ? " " : ", ") << name(order[i]) << " ("
                 << e.chosenCount[static_cast<std::size_t>(order[i])]
                 << (e.chosenCount[static_cast<std::size_t>(order[i])] == 1 ? " way)" : " ways)");
        }
        text << "\n";
    }
    // Returning here keeps the lines below from reading bestSharpe and the name of column -1.
    if (e.best < 0) {
        text << "no column varies: no Sharpe ratio, PSR or DSR\n";
        return text.str();
    }
    const research::Sharpe& s = e.bestSharpe;
    text << "greatest full-sample Sharpe ratio: " << name(e.best) << ", SR " << Fixed(s.ratio, 4)
         << " per step";
    if (!std::isnan(periodsPerYear)) {
        text << " (" << Fixed(s.ratio * std::sqrt(periodsPerYear), 4) << " a year of "
             << Significant(periodsPerYear, 6) << " steps)";
    }
    text << ", skewness " << Fixed(s.skewness, 2) << ", kurtosis " << Fixed(s.kurtosis, 2) << "\n";
    text << "PSR " << Fixed(e.psr, 4) << ", DSR " << Fixed(e.dsr, 4) << " (SR0 " << Fixed(e.sr0, 4)
         << " from " << Significant(e.trials, 6) << " trials; effective trials "
         << Fixed(e.effectiveTrials, 2) << "; columns with no SR " << e.withoutSharpe << ")\n";
    text << "minimum track record length ";
    // NaN marks a ratio for which no track record is long enough, so a reason is printed in place
    // of a number. Years are added only when the steps per year are known.
    if (std::isnan(e.minTrl)) {
        text << "n/a (SR not above 0)";
    } else {
        text << Fixed(e.minTrl, 1) << " steps";
        if (!std::isnan(periodsPerYear)) {
            text << " (" << Fixed(e.minTrl / periodsPerYear, 2) << " years)";
        }
    }
    text << " at 95%\n";
    return text.str();
}

// One line per way, in the order the estimate holds them. The names must cover every chosen index,
// since at() throws for one outside them.
std::string WaysCsv(const MatrixEstimate& e, const std::vector<std::string>& names) {
    std::string out = "way,in_sample_blocks,chosen,in_sample,held_out,rank,relative_rank,logit\n";
    for (const research::MatrixWay& w : e.ways) {
        out += std::to_string(w.number);
        out += ',';
        out += std::to_string(w.mask);
        out += ',';
        // The comma before this cell is already written, so skipping the name leaves an empty cell
        // and the later cells keep their places.
        if (w.chosen >= 0) {
            out += CsvCell(names.at(static_cast<std::size_t>(w.chosen)));
        }
        // Each value brings its own leading comma and NaN adds nothing after it. A way 3 with mask
        // 15, no choice and five NaN values reads 3,15,,,,,, and so still has the header's eight
        // cells.
        for (double v : {w.inSample, w.heldOut, w.rank, w.relative, w.logit}) {
            out += ',';
            out += Short(v);
        }
        out += '\n';
    }
    return out;
}

// Binds each option to a member that Run reads later. Values are taken as text here and checked in
// Run, so the ranges and defaults in these help texts must be kept in step with
// ParseEstimateSettings.
CommandDeclaration EstimateCommand::Declare() {
    CommandDeclaration command;
    command.name = "estimate";
    command.description =
        "Estimate the over-fitting of your own strategies from a matrix of their per-step "
        "returns (CSCV PBO and its companions, PSR, DSR, minimum track record length)";
    // The matrix is the one option marked as required, so Run uses its text without asking whether
    // it was given.
    command
        .Option("--returns", "FILE",
                "The matrix: CSV with a header line naming the columns (a first column named "
                "date, time, timestamp or index, or holding non-numbers, is a label column), "
                "or a .npy 2-D float64 array; rows are steps, oldest first, columns strategies",
                returns_)
        .required = true;
    command.Option("--blocks", "S",
                   "Blocks of the CSCV estimate: an even whole number from 2 to 20, at most the "
                   "rows (default 16)",
                   blocks_);
    command.Option("--metric", "sum|sharpe|ratio",
                   "Score of a column over joined blocks: sum, sharpe (mean over standard "
                   "deviation) or ratio (sum over drawdown) (default sharpe)",
                   metric_);
    command.Option("--trials", "K|effective",
                   "Trials of the deflated Sharpe ratio: a whole number, or effective (from the "
                   "columns' correlations) (default one per column)",
                   trials_);
    command.Option("--periods-per-year", "P",
                   "Steps a year, for annualised figures beside the per-step ones", periods_);
    command.Flag("--json", "Print the result as one JSON object", json_);
    command.Option("--ways", "FILE", "Write every way (its choice, scores, r, w, L) as CSV to FILE",
                   ways_);
    command.Option("--plot", "FILE",
                   "Draw the logit histogram, the degradation, the dominance test and the columns "
                   "chosen to FILE (.png, .svg or .pdf)",
                   plot_);
    // The shared test options are added by one helper; the benchmark is declared separately
    // because it names a column of the matrix.
    AddTestOptions(command, tests_, blockLength_, bootstrap_, "the columns");
    command.Option("--benchmark", "COLUMN",
                   "With --tests: measure every other column against this one (by its name as "
                   "the header writes it), which is then not tested (default: holding nothing)",
                   benchmark_);
    return command;
}

// Runs the checks from cheap to costly, then the estimate, then the files, and prints the summary
// last.
int EstimateCommand::Run(const Context& context) {
    // An option that was not given is passed as an empty text, which the parser takes as its
    // default.
    const EstimateSettings settings = ParseEstimateSettings(
        blocks_.given ? blocks_.text : "", metric_.given ? metric_.text : "",
        trials_.given ? trials_.text : "", periods_.given ? periods_.text : "", "--");
    // The parser cannot tell an empty --blocks from a missing one, so the empty one is refused
    // here.
    if (blocks_.given && blocks_.text.empty()) {
        throw Failure(kExitUsage, "--blocks: enter an even whole number from 2 to 20 (default 16)");
    }
    const EstimateTests tests = ParseEstimateTests(
        tests_.given ? &tests_.text : nullptr, blockLength_.given ? &blockLength_.text : nullptr,
        bootstrap_.given ? &bootstrap_.text : nullptr,
        benchmark_.given ? &benchmark_.text : nullptr, "--");
    std::vector<Output> outputs;
    if (ways_.given) {
        outputs.push_back({"--ways", ways_.text, true});
    }
    if (plot_.given) {
        // The later call that writes the picture dereferences PictureFormatOf for this same name,
        // so it relies on the refusal made here.
        if (!PictureFormatOf(plot_.text)) {
            throw Failure(kExitUsage, "--plot: give a file name ending in .png, .svg or .pdf");
        }
        // An empty text means that pictures can be drawn; otherwise it holds the reason, which is
        // passed on to the user before any computing.
        if (std::string missing = PicturesUnavailable(); !missing.empty()) {
            throw Failure(kExitUsage, "--plot: " + missing);
        }
        outputs.push_back({"--plot", plot_.text, false});
    }
    // The file names are checked together with the kind of summary before the matrix is read, so a
    // refused output costs no computing.
    CheckOutputs(outputs, json_ ? Summary::Json : Summary::Text);

    const std::string where = "--returns: " + returns_.text + ": ";
    research::ReturnsMatrix matrix;
    try {
        matrix = research::ReadReturns(returns_.text);
    } catch (const research::MatrixError& error) {
        throw Failure(kExitUsage, where + error.what());
    } catch (const std::runtime_error& error) {
        throw Failure(kExitUsage,
                      "--returns: " + returns_.text + " cannot be read: " + error.what());
    }
    // These two checks need the column names and count, so they cannot come before the read; they
    // still come before the estimate. The benchmark is not tested itself, so it is taken off the
    // count: 10 columns with a benchmark leave 9.
    const int benchmark = BenchmarkColumn(tests, matrix.names, "--");
    CheckBootstrapSize(tests.options, matrix.columns - (benchmark >= 0 ? 1 : 0), "--");
    const MatrixEstimate e = EstimateOrRefuse(matrix.View(), settings, where);
    // Stays empty without tests, and the output below uses that to leave their section out.
    std::optional<MatrixTests> tested;
    if (tests.options.Any()) {
        tested = TestMatrix(matrix.View(), e, matrix.names, benchmark, tests.options);
    }

    // A file that cannot be written is noted instead of thrown, so the other file and the summary
    // are still produced and the exit status tells of the failure.
    std::vector<std::string> failures;
    if (ways_.given) {
        if (Result<> written =
                WriteOutput({"--ways", ways_.text, true}, WaysCsv(e, matrix.names), context.out);
            !written) {
            failures.push_back(written.error());
        }
    }
    if (plot_.given) {
        MatrixPlotData data;
        data.title =
            "Over-fitting of " + std::to_string(e.columns) + " strategies: PBO " + Fixed(e.pbo, 3);
        data.subtitle = returns_.text + ", " + std::to_string(e.rows) + " rows, metric " +
                        research::MetricName(e.metric) + ", " + std::to_string(e.blocks) +
                        " blocks, " + std::to_string(e.ways.size()) + " ways";
        data.histogramLow = e.histogram.low;
        data.histogramWidth = e.histogram.width;
        data.histogram = e.histogram.counts;
        for (const research::MatrixWay& w : e.ways) {
            // Both scores are added together or not at all, so entry i of the two lists belongs to
            // the same way.
            if (w.chosen >= 0) {
                data.inSample.push_back(w.inSample);
                data.heldOut.push_back(w.heldOut);
            }
        }
        data.slope = e.slope;
        data.intercept = e.intercept;
        data.r2 = e.r2;
        data.chosenQuantiles = e.chosenQuantiles;
        data.pooledQuantiles = e.pooledQuantiles;
        // Names and counts are filled in the same pass and order, which keeps each count with its
        // column.
        for (int j : ByChoice(e)) {
            data.chosenNames.push_back(matrix.names[static_cast<std::size_t>(j)]);
            data.chosenCounts.push_back(e.chosenCount[static_cast<std::size_t>(j)]);
        }
        // This is the number of ways with a choice, whereas the subtitle counts all of them.
        data.ways = e.chosenWays;
        if (Result<> written =
                WriteDrawingFile(plot_.text, *PictureFormatOf(plot_.text),
                                 [&](Surface& surface) { DrawMatrixPlot(surface, data); });
            !written) {
            failures.push_back(CannotWrite("--plot", plot_.text, written.error()));
        }
    }
    if (json_) {
        Json json = EstimateJson(e, matrix.names, settings.periodsPerYear);
        // The "tests" key is added only when tests were asked for; it is not written as null
        // otherwise.
        if (tested) {
            json["tests"] = SnoopingJson(tested->result, tested->columns);
        }
        context.out << DumpJson(json);
    } else {
        context.out << EstimateText(e, matrix.names, settings.periodsPerYear, returns_.text);
        if (tested) {
            context.out << SnoopingText(tested->result, tested->columns);
        }
    }
    // The summary has been printed by now, so a file error changes the exit status but loses no
    // result.
    return ReportFailures(context, failures) ? kExitFileError : kExitOk;
}

} // namespace zorvane::cli
