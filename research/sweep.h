// Sweeps: a grid of sample studies, one tidy row per grid point and replicate.
//
// A sweep is a base study (every simulation and sample parameter, the seed and the generator),
// the axes that vary some of those parameters (the grid is their product) and a number of
// replicates. Its rows are numbered 0 .. RowCount - 1 in grid order: the first axis varies
// slowest, the last axis fastest, and the replicates of one point follow each other, so
// row = point * replicates + replicate.
//
// Seeds (common random numbers): replicate r uses the same seed at every point, so differences
// between points are not blurred by different draws. Replicate 0 uses the base seed as given.
// With the classic generator an even seed is made odd, so seeds 2k and 2k + 1 give the same
// stream and nearby seeds overlap; replicate r >= 1 therefore uses the odd state that the
// stream of the base seed reaches after r * 2^23 draws, read as a signed 32-bit seed. A study
// of length 1050 and 2006 pairs draws about 4.6 million numbers, so the replicates' streams do
// not overlap; the stream's period of 2^30 draws holds 128 such replicates, the most a sweep
// takes. With the counter generator every key gives its own stream; replicate r >= 1 uses a key
// mixed from the base seed and r (SplitMix64's finaliser, 63 bits), so that the replicates of
// seed s are not those of seed s + 1.
//
// Every function here is a pure function of its arguments: a row depends only on the sweep and
// its index, never on the thread count, the shard or which rows were run before.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/counter.h"
#include "core/grid.h"
#include "core/params.h"
#include "research/snooping.h"
#include "study/study.h"
#include "study/study_fields.h"

namespace zorvane {

/// One varied parameter: its column name and its values as canonical text, in the order given.
struct SweepAxis {
    std::string name;                // "noise", "optimization": the parameter's column name
    std::vector<std::string> values; // "0.05", "ratio": each reads back to the same value

    friend bool operator==(const SweepAxis&, const SweepAxis&) = default;
};

struct SweepDesign {
    StudySetup base; // the values of the parameters that no axis varies, and the base seed
    std::vector<SweepAxis> axes;
    int replicates = 1;
    /// With the estimators: the data-snooping tests of every pair, keyed by the row's seed
    /// (none by default).
    research::SnoopingOptions tests;
    /// Further registered study observers (study/observers.h) by name: their figures are
    /// columns after the estimators' (none by default; the sweep id does not depend on them).
    std::vector<std::string> observe;

    friend bool operator==(const SweepDesign&, const SweepDesign&) = default;
};

inline constexpr int kMaxReplicates = 128;            // classic generator
inline constexpr std::int64_t kMaxAxisValues = 10000; // values of one axis
inline constexpr std::int64_t kMaxSweepRows = 1000000;
inline constexpr std::uint64_t kReplicateSpacing = std::uint64_t{1} << 23; // draws

// --- parameters and axes ----------------------------------------------------------------------

/// Names of the parameters an axis can vary, as column names: length, noise, seed_price, ...
std::vector<std::string> SweepParameterNames();

/// The column name of a parameter given as "noise", "--noise", "seed-price" or "seed_price";
/// nothing when it is not a parameter.
std::optional<std::string> SweepParameterName(std::string_view name);

/// Sets one parameter of a study from its text ("0.2", "ratio"). On a refusal returns false and
/// sets *error to what the parameter accepts, in the dialogs' words.
bool SetStudyParameter(StudySetup& study, std::string_view name, std::string_view text,
                       std::string* error);

/// The value of one parameter of a study as canonical text.
std::string StudyParameterText(const StudySetup& study, std::string_view name);

/// Parses the values of `--vary NAME=VALUES`: a comma-separated LIST ("0.05,0.1,0.2"; choice
/// parameters take their words, "profit,ratio"), START:STOP:COUNT (COUNT evenly spaced values
/// from START to STOP) or log:START:STOP:COUNT (evenly spaced on a log scale; START and STOP
/// positive). Whole-number parameters round generated values to the nearest whole number.
/// Refuses an unknown name, an empty list, a COUNT that is not a whole number from 1 to 10000,
/// a value the parameter does not accept and a value given twice; the message names the
/// parameter ("noise: -5 is out of range; Noise variation: enter a number from -1 to 10000").
std::optional<SweepAxis> ParseSweepAxis(std::string_view name, std::string_view values,
                                        std::string* error);

/// "NAME=VALUES" as one argument.
std::optional<SweepAxis> ParseSweepVary(std::string_view argument, std::string* error);

/// Checks a whole sweep: axes of known parameters with accepted, distinct values, no parameter
/// varied twice, the seed in the generator's range, replicates from 1 to 128, at most 10^6 rows.
/// Returns an empty string or the refusal.
std::string CheckSweep(const SweepDesign& design);

// --- grid -------------------------------------------------------------------------------------

/// The number of grid points (the product of the axes' sizes; 1 without axes).
std::int64_t PointCount(const SweepDesign& design);
/// PointCount * replicates.
std::int64_t RowCount(const SweepDesign& design);

/// Seed of replicate r for the base seed (see the top of this file).
std::int64_t ReplicateSeed(std::int64_t baseSeed, int replicate, GeneratorKind generator);

/// One row of the sweep before it is computed: where it sits in the grid and its study.
struct SweepPoint {
    std::int64_t row = 0;
    std::int64_t point = 0;
    int replicate = 0;
    std::vector<std::size_t> valueIndex; // per axis, the index into its values
    StudySetup study;                    // the base with the point's values and the seed
};

/// Whether a row's study has the extra field `name`: every study's trading fields, its rule's
/// and its model's (DeclaredFields).
bool RowHasField(const StudySetup& study, std::string_view name);

/// Row `row` (0 .. RowCount - 1) of a checked sweep. Its study holds only the extra fields its
/// own rule and model have: a row drops the others the design gives (in the base or on an axis),
/// so that the fields of one varied rule or model can be given beside another's. Their columns
/// are empty in the row.
SweepPoint SweepPointAt(const SweepDesign& design, std::int64_t row);
/// Every row of a checked sweep, in row order.
std::vector<SweepPoint> ExpandSweep(const SweepDesign& design);

/// A stable identifier of the sweep's results: 16 hexadecimal digits from its parameters, axes,
/// replicates, seed and generator (not from threads, shards or output files). The values of
/// varied parameters' base settings do not enter it.
std::string SweepId(const SweepDesign& design);

// --- shards -----------------------------------------------------------------------------------

/// Slice K of N (1 <= K <= N): the rows whose index leaves K - 1 when divided by N, so that
/// rows of every part of the grid spread evenly over the slices.
struct SweepShard {
    int k = 1;
    int n = 1;
};
/// "K/N"; refuses anything else with a message.
std::optional<SweepShard> ParseShard(std::string_view text, std::string* error);
bool InShard(std::int64_t row, const SweepShard& shard);
/// The rows of the slice, in row order.
std::vector<std::int64_t> ShardRows(const SweepDesign& design, const SweepShard& shard);

// --- rows -------------------------------------------------------------------------------------

enum class ColumnKind { Integer, Real, Text };
struct SweepColumn {
    std::string name;
    ColumnKind kind;
    friend bool operator==(const SweepColumn&, const SweepColumn&) = default;
};

/// A cell: Integer columns hold int64, Real columns double (NaN and infinities included), Text
/// columns strings.
using SweepValue = std::variant<std::int64_t, double, std::string>;

/// The study's options that are sweep parameters, in column order: every row of the study's
/// table but the seed, which has a column of its own after them.
std::vector<const StudyField*> SweepParameters();
/// The sweep parameter whose column is `column`, or nullptr.
const StudyField* SweepParameterOf(std::string_view column);
/// A parameter's column kind: Integer for whole numbers, Real for numbers, Text for the others.
ColumnKind ParameterKind(const StudyField& parameter);
/// A parameter's cell in a study.
SweepValue ParameterCell(const StudyField& parameter, const StudySetup& study);
/// Whether the rows of the design have the column of a parameter that no axis varies: the level
/// list only when the levels are not the even ones --levels gives, the CSCV blocks only with
/// the estimators, the rule and the model only away from their defaults.
bool HasParameterColumn(const SweepDesign& design, const StudyField& parameter);
/// An axis of the design varies the parameter of this column.
bool IsVaried(const SweepDesign& design, std::string_view column);

/// One computed row: the values of SweepColumns(design), in that order.
struct SweepRow {
    std::vector<SweepValue> values;
    friend bool operator==(const SweepRow&, const SweepRow&) = default;
};

/// The columns of the sweep's rows, in order (docs/sweeps.md lists them):
///   sweep_id, row;
///   the varied parameters, in axis order; every other parameter, in the dialogs' order;
///   seed, replicate (the generator is among the parameters, after the grid's);
///   the summary: for side base, test and quantity income, drawdown, ratio:
///     SIDE_QUANTITY_min, _max, _mean, _variance, and SIDE_ratio_n;
///   the carry-over: pairs, excluded, no_choice, settings (the grid's size), pbo, null_pbo (its
///     value for a random choice, NullPbo), tied, logit_q25, logit_q50, logit_q75,
///     premium, rank_correlation,
///     rank_correlation_pairs, loss_probability, optimism, mean_base_income, mean_test_income,
///     degradation_slope, degradation_intercept, degradation_r2, and for each side and
///     quantity SIDE_QUANTITY_p5, _p50, _p95;
///   with the estimators: cscv_ways, cscv_pairs, cscv_pbo, cscv_measured_pbo, cscv_bias,
///     cscv_mean_when_overfit, cscv_mean_when_not, cscv_too_short, cscv_out_of_range,
///     cscv_no_choice, dsr_pairs, dsr_mean, dsr_undefined, dsr_mean_without_sharpe, and for the
///     five DSR groups dsr_groupG_pairs, _test_gain, _above_middle;
///   with the tests as well: the truth table's columns (research::TruthColumns);
///   then the figures of the design's further observers, in the order the study finishes them.
/// Every figure column comes from the figures the summary and the study observers declare.
std::vector<SweepColumn> SweepColumns(const SweepDesign& design);

/// The kind of a column by its name (every column SweepColumns can produce); Real for others.
ColumnKind ColumnKindOf(std::string_view name);

/// Computes one row of a checked sweep: the sample study of SweepPointAt(design, row) on
/// `threads` threads (0: one per core), its summary and its carry-over. The values equal those
/// of `zorvane-cli sample --json --report` with the row's seed and parameters. With `cancel`
/// set (from any thread) the study stops within a pair and SampleCancelled is thrown.
SweepRow RunSweepRow(const SweepDesign& design, std::int64_t row, int threads = 1,
                     const CancelToken* cancel = nullptr);

/// The values `design` gives the leading columns of row `row` (0 .. RowCount - 1), sweep_id to
/// replicate: the id, the index, the parameters and the seed, as RunSweepRow starts the row.
std::vector<SweepValue> DesignValues(const SweepDesign& design, std::int64_t row);

/// The row index a row holds (its "row" column).
std::int64_t RowIndexOf(const SweepRow& row);
/// The sweep id a row holds (its "sweep_id" column).
std::string RowIdOf(const SweepRow& row);

/// Runs the given rows on `threads` threads in all (0: one per core), several rows at once when
/// there are more rows than threads. `onRow` is called on the calling thread for each row as
/// it finishes, in completion order; an exception from a row or from `onRow` stops the run
/// (rows in flight are finished and dropped) and is rethrown.
/// With `cancel` set, the rows in flight stop within a pair and SampleCancelled is thrown.
void RunSweepRows(const SweepDesign& design, std::span<const std::int64_t> rows, int threads,
                  const std::function<void(std::int64_t row, SweepRow&& values)>& onRow,
                  const CancelToken* cancel = nullptr);

// --- tables, CSV and JSON ---------------------------------------------------------------------

enum class SweepFormat { Csv, Json };
/// By the file name's ending, .csv or .json (any case); nothing otherwise.
std::optional<SweepFormat> SweepFormatOf(std::string_view path);

/// Rows of one or more sweeps as read from a file.
struct SweepTable {
    std::vector<SweepColumn> columns;
    std::vector<SweepRow> rows;
    friend bool operator==(const SweepTable&, const SweepTable&) = default;
};

/// CSV: a header line of column names, then one line per row; NaN as "nan", infinities as "inf"
/// and "-inf", every double in the shortest text that reads back to it; text quoted only when
/// it holds a comma, a quote or a line break.
std::string CsvHeader(std::span<const SweepColumn> columns);
std::string CsvLine(std::span<const SweepColumn> columns, const SweepRow& row);
/// JSON: one object per row on a line of its own, keys in column order; NaN as null,
/// infinities as "inf" and "-inf".
std::string JsonObject(std::span<const SweepColumn> columns, const SweepRow& row);
/// The whole table: CSV with its header, or a JSON list with one object a line.
std::string FormatTable(const SweepTable& table, SweepFormat format);

/// What a file held: its rows with the line each starts on, and whether its end was a cut row
/// (a write that a kill interrupted), which is dropped.
struct ParsedTable {
    SweepTable table;
    bool cutRow = false;
    std::vector<std::size_t> lines; // per row of the table, the file's line it starts on
    std::size_t cutLine = 0;        // the line the cut row starts on
};
/// Parses a whole file's text. A cut last row is dropped and reported; a row given twice with
/// the same values is kept once. Any other fault is refused with a message naming the line:
/// text that is not a sweep table (no complete header line, first columns other than sweep_id
/// and row, JSON objects of other keys), a cell the column cannot hold, a parameter that is not
/// a finite number (nan, null), a row of the wrong width, two rows of one index that differ.
std::optional<ParsedTable> ParseTable(std::string_view text, SweepFormat format,
                                      std::string* error);

/// Joins tables of one sweep (the same columns and sweep id) into one in row order. A row that
/// is in two tables must be the same in both. Refuses rows of another sweep with a message that
/// names the table by `names` (file names, say) when given, else as "table 2".
std::optional<SweepTable> MergeTables(std::span<const SweepTable> tables,
                                      std::span<const std::string> names, std::string* error);

/// Resuming: `existing` must have the columns of `design` (also when it holds no row yet) and
/// every row must be the design's row of its index: its sweep id, parameters, seed and
/// replicate (the message says what differs, naming the row's line by `lines` when given).
/// Returns the rows of the shard that are not there yet, in row order.
std::optional<std::vector<std::int64_t>> MissingRows(const SweepDesign& design,
                                                     const SweepShard& shard,
                                                     const SweepTable& existing, std::string* error,
                                                     std::span<const std::size_t> lines = {});

/// The sweep that the rows of `table` (one sweep id, one row per index) make up, found from the
/// rows themselves: its axes, base parameters, seed and replicates, checked against the id.
/// Nothing when rows are missing in a way that hides the design (a value of an axis, a
/// replicate, or the rows' id does not match what they show); rows missing inside the grid
/// are left to MissingRows.
std::optional<SweepDesign> DesignOfRows(const SweepTable& table);

/// Rows sorted by their index.
void SortRows(SweepTable& table);

} // namespace zorvane
