/*
 * Turns a design, a base study with axes of values to vary, into numbered rows and computes them.
 * Param gives one way to read, set and print a parameter, whether it is a field of the two records
 * or a part of the grid; the axis parsers, the checks, the sweep id and the rows all go through
 * it. CheckSweep judges a design as a whole, SweepPointAt decodes a row number into a study,
 * RunSweepRow computes that row's cells and RunSweepRows shares rows among threads. Headings and
 * cells are matched by position alone, so SweepColumns and the code that appends cells must keep
 * the same order.
 */
#include "research/sweep.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/optimize.h"
#include "core/random.h"
#include "research/cscv.h"
#include "research/estimators.h"
#include "study/carry_over.h"
#include "study/sample.h"
#include "study/statistics.h"

namespace zorvane {
namespace {

// The field whose column (its JSON key) is `column`.
const FieldEntry* FieldByColumn(std::string_view column) {
    for (const FieldEntry& field : Fields()) {
        if (column == field.jsonKey) {
            return &field;
        }
    }
    // Null sends ParamByColumn on to the grid's own table.
    return nullptr;
}

// The value is a choice's index: 0 gives the first word and any other number the second.
const char* WordOf(const FieldEntry& field, double value) {
    return ChoiceOf(field, Front::BatchTool, value != 0 ? 1 : 0);
}

// The canonical text of a value a field holds: a word, a whole number or the shortest decimal.
std::string ValueText(const FieldEntry& field, double value) {
    // The text must read back through Param::Set to the same value, since axes keep texts and each
    // row sets its study from them.
    switch (field.kind) {
    case FieldKind::Radio:
        return WordOf(field, value);
    case FieldKind::Long:
    case FieldKind::Int:
        return std::to_string(static_cast<long long>(value));
    case FieldKind::Double:
        break;
    }
    return FormatShortest(value);
}

// The whole text must be one finite number. from_chars takes no leading plus, so it is dropped
// first; "1.5x" leaves the end short of the x and is refused, and "inf" and "nan", which
// from_chars does read, fall to isfinite.
std::optional<double> ParseNumber(std::string_view text) {
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A generated value, rounded to 12 significant digits so that 0.1 + 2 * 0.1 reads 0.3.
double Tidy(double value) {
    // 64 characters hold a sign, 12 digits, a point and an exponent with room to spare.
    // 0.30000000000000004 prints as "0.3" and reads back as the double nearest 0.3.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.12g", value);
    return std::strtod(buffer, nullptr);
}

// Expects the text after "log:", which the caller strips and passes on as the flag. An empty
// result means failure with the error filled in; success gives at least one value, because COUNT
// is at least 1.
std::vector<double> GeneratedValues(std::string_view design, bool log, bool whole,
                                    const std::string& name, std::string* error) {
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    // Empty parts are kept, so "1::3" has three parts and fails later as a number, not as a wrong
    // form. Without a further colon, npos as the length takes the rest of the text.
    for (;;) {
        const std::size_t colon = design.find(':', begin);
        parts.push_back(
            design.substr(begin, colon == std::string_view::npos ? colon : colon - begin));
        if (colon == std::string_view::npos) {
            break;
        }
        begin = colon + 1;
    }
    const std::string form = log ? "log:START:STOP:COUNT" : "START:STOP:COUNT";
    if (parts.size() != 3) {
        *error = name + ": give a comma-separated list, START:STOP:COUNT or log:START:STOP:COUNT";
        return {};
    }
    const std::optional<double> start = ParseNumber(parts[0]);
    const std::optional<double> stop = ParseNumber(parts[1]);
    if (!start || !stop) {
        *error = name + ": START and STOP of " + form + " must be numbers";
        return {};
    }
    long long count = 0;
    const std::string_view countText = TrimBlanks(parts[2]);
    const auto [end, ec] =
        std::from_chars(countText.data(), countText.data() + countText.size(), count);
    // A count too long for a long long comes back as an error code, and "5.5" stops at the point,
    // so both are refused along with counts out of range.
    if (countText.empty() || ec != std::errc() || end != countText.data() + countText.size() ||
        count < 1 || count > kMaxAxisValues) {
        *error = name + ": COUNT of " + form + " must be a whole number from 1 to " +
                 std::to_string(kMaxAxisValues);
        return {};
    }
    // The steps are even in the logarithm, which needs both ends above 0.
    if (log && (*start <= 0 || *stop <= 0)) {
        *error = name + ": START and STOP of log:START:STOP:COUNT must be above 0";
        return {};
    }
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(count));
    for (long long i = 0; i < count; ++i) {
        double value = *start;
        // The last value is STOP as typed, not the end of the ramp, which rounding could leave a
        // little off. With COUNT 1 there is only START.
        if (i > 0 && i == count - 1) {
            value = *stop;
        } else if (i > 0) {
            // Reached only for i from 1 to COUNT - 2, so COUNT is at least 3 and the divisor at
            // least 2. For log 1:100:3 the middle value has t = 0.5 and is exp(4.605 * 0.5) = 10.
            const double t = static_cast<double>(i) / static_cast<double>(count - 1);
            value = log ? std::exp(std::log(*start) + (std::log(*stop) - std::log(*start)) * t)
                        : *start + (*stop - *start) * t;
            value = Tidy(value);
        }
        // Rounding can make neighbours equal: 1:2:3 gives 1, 1.5 and 2, and 1.5 goes to the even
        // 2, so 2 comes twice. ParseSweepAxis then refuses the axis rather than running a point
        // twice.
        if (whole) {
            value = std::nearbyint(value);
        }
        values.push_back(value);
    }
    return values;
}

// These words are also the ones Param::Set and CheckSweep compare with, so a change here must be
// made there too.
const char* GeneratorName(GeneratorKind generator) {
    switch (generator) {
    case GeneratorKind::Classic:
        break;
    case GeneratorKind::Counter:
        return "counter";
    }
    return "classic";
}

// The study's parameters that are not fields of the two records: the grid of settings, and the
// CSCV estimate's number of blocks.
enum class GridPart { Windows, Levels, LevelList, CscvBlocks, Generator };
// The name serves both as the column heading and as the key GridParameterByColumn looks up; the
// kind fixes which alternative of SweepValue the cell holds.
struct GridParameter {
    const char* name;
    GridPart part;
    ColumnKind kind;
};
// The order is that of the columns and of the lines hashed by SweepId, so moving or adding an
// entry changes the table's layout and the ids of existing designs.
constexpr GridParameter kGridParameters[] = {
    {"windows", GridPart::Windows, ColumnKind::Text},
    {"levels", GridPart::Levels, ColumnKind::Integer},
    {"level_list", GridPart::LevelList, ColumnKind::Text},
    {"cscv_blocks", GridPart::CscvBlocks, ColumnKind::Integer},
    {"generator", GridPart::Generator, ColumnKind::Text},
};

// Null when the name is no grid parameter either; ParamByColumn then returns an empty Param.
const GridParameter* GridParameterByColumn(std::string_view column) {
    for (const GridParameter& parameter : kGridParameters) {
        if (column == parameter.name) {
            return &parameter;
        }
    }
    return nullptr;
}

// Values are joined by bare commas, so one list has one text, which both the cell and the sweep id
// use.
std::string LevelListText(const std::vector<double>& levels) {
    std::string text;
    for (std::size_t j = 0; j < levels.size(); ++j) {
        text += j > 0 ? "," : "";
        text += FormatShortest(levels[j]);
    }
    return text;
}

// The levels are the first K even levels, as --levels K gives them.
bool EvenGrid(const SettingGrid& grid) {
    // The comparison is exact, number by number: a typed list counts as even only when its doubles
    // equal those of EvenLevels for the same count.
    return grid.levels == EvenLevels(grid.LevelCount());
}

// A parameter of a study: a field of the records, or a part of the grid of settings.
struct Param {
    // At most one of the two pointers is set, and neither is owned: they point at entries of the
    // parameter tables. Both null means an unknown name; test for that before calling the other
    // methods, which dereference one of them.
    const FieldEntry* field = nullptr;
    const GridParameter* grid = nullptr;

    explicit operator bool() const { return field != nullptr || grid != nullptr; }
    std::string Column() const { return field ? field->jsonKey : grid->name; }
    // A choice is a text column because its cell holds the word, although its value is kept as a
    // number.
    ColumnKind Kind() const {
        if (grid) {
            return grid->kind;
        }
        switch (field->kind) {
        case FieldKind::Long:
        case FieldKind::Int:
            return ColumnKind::Integer;
        case FieldKind::Double:
            return ColumnKind::Real;
        case FieldKind::Radio:
            break;
        }
        return ColumnKind::Text;
    }
    // An axis may vary it, and its values are numbers (a word of a choice is its index).
    bool Variable() const { return field || grid->part != GridPart::LevelList; }
    // Only numeric parameters take the START:STOP:COUNT form. The windows are left out because
    // their own values contain a colon: 5:20 is one range there, not the beginning of a generated
    // list.
    bool Numeric() const {
        return field || grid->part == GridPart::Levels || grid->part == GridPart::CscvBlocks;
    }
    // Tells the generator of values to round; every field but a Double, and every grid parameter,
    // counts as whole.
    bool Whole() const { return grid || (field->kind != FieldKind::Double); }
    std::string Accepts() const {
        if (field) {
            return AcceptsMessage(*field, Front::BatchTool);
        }
        // A grid parameter has no stored message, so an empty text is set on a throwaway study and
        // the refusal is what is returned. A new grid part must therefore refuse an empty text
        // with a message.
        std::string error;
        StudySetup scratch;
        Set(scratch, "", &error);
        return error;
    }
    // Sets the parameter from its text; false with what it accepts.
    bool Set(StudySetup& study, std::string_view text, std::string* error) const {
        // The message may be unwanted, so a null error is replaced by a local string and the
        // branches below can write without testing.
        text = TrimBlanks(text);
        std::string ignored;
        std::string& message = error ? *error : ignored;
        if (field) {
            const std::optional<double> value = ParseField(*field, text, nullptr, Front::BatchTool);
            if (!value) {
                message = AcceptsMessage(*field, Front::BatchTool);
                return false;
            }
            SetField(study.sim, study.hist, *field, *value);
            return true;
        }
        switch (grid->part) {
        case GridPart::Windows:
            return ParseWindowRange(text, &study.grid.minWindow, &study.grid.maxWindow, &message);
        case GridPart::Levels: {
            int count = 0;
            // The count goes into a local first, so a refused text leaves the study's levels as
            // they were.
            if (!ParseLevelCount(text, &count, &message)) {
                return false;
            }
            study.grid.levels = EvenLevels(count);
            return true;
        }
        case GridPart::CscvBlocks: {
            long long blocks = 0;
            // The text must be used up entirely, and the number must be even as well as in range,
            // so 7 is refused even between the limits. The study is touched only after these
            // tests.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), blocks);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
                blocks < research::kMinCscvBlocks || blocks > research::kMaxCscvBlocks ||
                blocks % 2 != 0) {
                message = "enter an even whole number from " +
                          std::to_string(research::kMinCscvBlocks) + " to " +
                          std::to_string(research::kMaxCscvBlocks);
                return false;
            }
            study.cscvBlocks = static_cast<int>(blocks);
            return true;
        }
        case GridPart::Generator:
            if (text == "classic" || text == "counter") {
                study.generator =
                    text == "counter" ? GeneratorKind::Counter : GeneratorKind::Classic;
                return true;
            }
            message = "choose classic or counter";
            return false;
        case GridPart::LevelList:
            break;
        }
        // The level list is handled after the switch; it overwrites the same levels that the count
        // sets, so of the two the one set last holds.
        return ParseLevelList(text, &study.grid.levels, &message);
    }
    // Its value in a study: as a number when numeric, and as canonical text.
    double Number(const StudySetup& study) const {
        if (field) {
            return GetField(study.sim, study.hist, *field);
        }
        // Meant for the count of levels and the blocks only: Cell asks for a number just for
        // Integer and Real kinds, and these are the two grid parts of such a kind. A new numeric
        // grid part needs its own case here.
        return grid->part == GridPart::CscvBlocks ? study.cscvBlocks : study.grid.LevelCount();
    }
    // Different spellings of one value come out alike, since the text is made from the stored
    // value and not from what was typed. The checks for repeated axis values rest on this.
    std::string Text(const StudySetup& study) const {
        if (field) {
            return ValueText(*field, GetField(study.sim, study.hist, *field));
        }
        switch (grid->part) {
        case GridPart::Windows:
            return std::to_string(study.grid.minWindow) + ":" +
                   std::to_string(study.grid.maxWindow);
        case GridPart::Levels:
            return std::to_string(study.grid.LevelCount());
        case GridPart::CscvBlocks:
            return std::to_string(study.cscvBlocks);
        case GridPart::Generator:
            return GeneratorName(study.generator);
        case GridPart::LevelList:
            break;
        }
        return LevelListText(study.grid.levels);
    }
    // The alternative stored follows Kind(), which SweepColumns also reports for the heading, so a
    // cell's type always agrees with its column.
    SweepValue Cell(const StudySetup& study) const {
        switch (Kind()) {
        case ColumnKind::Integer:
            return static_cast<std::int64_t>(Number(study));
        case ColumnKind::Real:
            return Number(study);
        case ColumnKind::Text:
            break;
        }
        return Text(study);
    }
    // The canonical text of a number the parameter takes, or nothing when it refuses it.
    std::optional<std::string> NumberText(double value) const {
        // A choice takes 0 or 1 as its index and is turned into the word; another number becomes
        // an empty text, left to Set to judge. Any other parameter gets the number's shortest
        // decimal. Reading the value back from the scratch study gives the canonical form.
        StudySetup scratch;
        std::string text = field && field->kind == FieldKind::Radio
                               ? (value == 0 || value == 1 ? WordOf(*field, value) : "")
                               : FormatShortest(value);
        if (!Set(scratch, text, nullptr)) {
            return std::nullopt;
        }
        return Text(scratch);
    }
};

// Fields are searched before the grid's parameters, so a field would win a name they shared. An
// unknown column gives an empty Param, which tests false.
Param ParamByColumn(std::string_view column) {
    Param param;
    param.field = FieldByColumn(column);
    if (param.field == nullptr) {
        param.grid = GridParameterByColumn(column);
    }
    return param;
}

// Accepts the spellings of SweepParameterName, such as "--level-list", while ParamByColumn wants
// the exact column name.
Param ParamByName(std::string_view name) {
    const std::optional<std::string> column = SweepParameterName(name);
    return column ? ParamByColumn(*column) : Param{};
}

// Every parameter in column order: the fields, then the grid's.
std::vector<Param> AllParams() {
    // Both loops bind by reference because Param keeps the entry's address; a loop over copies
    // would leave it dangling.
    std::vector<Param> params;
    for (const FieldEntry& field : Fields()) {
        params.push_back({&field, nullptr});
    }
    for (const GridParameter& grid : kGridParameters) {
        params.push_back({nullptr, &grid});
    }
    return params;
}

// The level list has a column only when the levels are not the even ones that --levels gives.
// The CSCV blocks only when the rows have the estimators.
bool HasColumn(const SweepDesign& design, const Param& param) {
    // The answer depends on the base study alone, never on a row's own values, so all rows of a
    // sweep have the same columns. SweepColumns and AppendDesignValues both ask here, which keeps
    // headings and cells in step.
    if (param.grid && param.grid->part == GridPart::LevelList) {
        return !EvenGrid(design.base.grid);
    }
    if (param.grid && param.grid->part == GridPart::CscvBlocks) {
        return design.base.cscvBlocks > 0;
    }
    return true;
}

// The estimators' columns, after the carry-over's.
std::vector<SweepColumn> EstimatorColumns() {
    // The order must be that in which RunSweepRow appends the estimator's figures; the columns
    // carry no other link to them.
    std::vector<SweepColumn> columns;
    for (const char* name : {"cscv_ways", "cscv_pairs"}) {
        columns.push_back({name, ColumnKind::Integer});
    }
    for (const char* name : {"cscv_pbo", "cscv_measured_pbo", "cscv_bias", "cscv_mean_when_overfit",
                             "cscv_mean_when_not"}) {
        columns.push_back({name, ColumnKind::Real});
    }
    for (const char* name :
         {"cscv_too_short", "cscv_out_of_range", "cscv_no_choice", "dsr_pairs"}) {
        columns.push_back({name, ColumnKind::Integer});
    }
    columns.push_back({"dsr_mean", ColumnKind::Real});
    columns.push_back({"dsr_undefined", ColumnKind::Integer});
    columns.push_back({"dsr_mean_without_sharpe", ColumnKind::Real});
    // Each group has three cells, and RunSweepRow appends three for each entry of the calibration,
    // so that list must have five entries for the later columns to line up.
    for (int group = 1; group <= 5; ++group) {
        const std::string prefix = "dsr_group" + std::to_string(group) + "_";
        columns.push_back({prefix + "pairs", ColumnKind::Integer});
        columns.push_back({prefix + "test_gain", ColumnKind::Real});
        columns.push_back({prefix + "above_middle", ColumnKind::Real});
    }
    return columns;
}

// The 64-bit FNV-1a hash: xor each byte in, then multiply modulo 2^64. The cast to unsigned char
// keeps bytes above 127 from being sign-extended where char is signed, so the id does not depend
// on the platform.
std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// The key must be in column form, with underscores, as ParseSweepAxis stores it in the axis.
bool IsVaried(const SweepDesign& design, std::string_view key) {
    return std::any_of(design.axes.begin(), design.axes.end(),
                       [&](const SweepAxis& axis) { return axis.name == key; });
}

// Column names of the summary and carry-over, in order, after the bookkeeping and parameters.
std::vector<SweepColumn> FigureColumns() {
    // 64 columns: 13 for each side (three quantities by four figures, and a count), 20 for the
    // carry-over and 9 percentiles for each side. RunSweepRow appends its cells in this order.
    std::vector<SweepColumn> columns;
    for (const char* side : {"base", "test"}) {
        for (const char* quantity : {"income", "drawdown", "ratio"}) {
            for (const char* stat : {"min", "max", "mean", "variance"}) {
                columns.push_back(
                    {std::string(side) + "_" + quantity + "_" + stat, ColumnKind::Real});
            }
        }
        columns.push_back({std::string(side) + "_ratio_n", ColumnKind::Integer});
    }
    for (const char* name : {"pairs", "excluded", "no_choice", "settings"}) {
        columns.push_back({name, ColumnKind::Integer});
    }
    for (const char* name : {"pbo", "null_pbo", "tied", "logit_q25", "logit_q50", "logit_q75",
                             "premium", "rank_correlation"}) {
        columns.push_back({name, ColumnKind::Real});
    }
    columns.push_back({"rank_correlation_pairs", ColumnKind::Integer});
    for (const char* name : {"loss_probability", "optimism", "mean_base_income", "mean_test_income",
                             "degradation_slope", "degradation_intercept", "degradation_r2"}) {
        columns.push_back({name, ColumnKind::Real});
    }
    for (const char* side : {"base", "test"}) {
        for (const char* quantity : {"income", "drawdown", "ratio"}) {
            for (const char* p : {"p5", "p50", "p95"}) {
                columns.push_back({std::string(side) + "_" + quantity + "_" + p, ColumnKind::Real});
            }
        }
    }
    return columns;
}

// kQuantities must run income, drawdown, ratio, and the braces min, max, mean, variance, to match
// the nested loops of FigureColumns.
void AppendSide(std::vector<SweepValue>& values, const SideSummary& side) {
    for (const QuantityStats SideSummary::*quantity : kQuantities) {
        const QuantityStats& stats = side.*quantity;
        for (const double value : {stats.min, stats.max, stats.mean, stats.variance}) {
            values.emplace_back(value);
        }
    }
    values.emplace_back(static_cast<std::int64_t>(side.ratioCount));
}

// Nine cells, three for each quantity, in the order of the last loops of FigureColumns.
void AppendPercentiles(std::vector<SweepValue>& values, const SidePercentiles& side) {
    for (const Percentiles* p : {&side.income, &side.drawdown, &side.ratio}) {
        values.emplace_back(p->p5);
        values.emplace_back(p->p50);
        values.emplace_back(p->p95);
    }
}

// The leading cells of a row, sweep_id to replicate: what the design gives the row.
void AppendDesignValues(std::vector<SweepValue>& values, const SweepDesign& design,
                        const SweepPoint& point) {
    // The id and the row number must stay the first two cells: RowIdOf and RowIndexOf read them by
    // position.
    values.emplace_back(SweepId(design));
    values.emplace_back(point.row);
    for (const SweepAxis& axis : design.axes) {
        // Cells are read from the point's study, where the axis values have been set, not from the
        // base, which still has its own value.
        values.push_back(ParamByColumn(axis.name).Cell(point.study));
    }
    for (const Param& param : AllParams()) {
        if (!IsVaried(design, param.Column()) && HasColumn(design, param)) {
            values.push_back(param.Cell(point.study));
        }
    }
    // This is the replicate's own seed, so the row can be run again by itself; for replicates
    // after the first it differs from the seed of the design.
    values.emplace_back(point.study.seed);
    values.emplace_back(static_cast<std::int64_t>(point.replicate));
}

int HardwareThreads() {
    // The library may answer 0 when it cannot tell the number of cores; one thread is used then.
    // The cap of 1024 bounds the default on very large machines.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, 1024));
}

} // namespace

// --- parameters and axes ----------------------------------------------------------------------

std::vector<std::string> SweepParameterNames() {
    // Lists what an axis may name, so level_list, which Variable() refuses, is left out although
    // SetStudyParameter takes it.
    std::vector<std::string> names;
    for (const Param& param : AllParams()) {
        if (param.Variable()) {
            names.push_back(param.Column());
        }
    }
    return names;
}

// Brings both spellings to the column name: "--cscv-blocks" loses its dashes in front and becomes
// "cscv_blocks". Only names that then match a parameter exactly are returned.
std::optional<std::string> SweepParameterName(std::string_view name) {
    name = TrimBlanks(name);
    if (name.starts_with("--")) {
        name.remove_prefix(2);
    }
    std::string key(name);
    std::replace(key.begin(), key.end(), '-', '_');
    if (!ParamByColumn(key)) {
        return std::nullopt;
    }
    return key;
}

// Sets any known parameter, the level list included. A refused name leaves the study untouched,
// and the error pointer may be null.
bool SetStudyParameter(StudySetup& study, std::string_view name, std::string_view text,
                       std::string* error) {
    const Param param = ParamByName(name);
    if (!param) {
        if (error != nullptr) {
            *error = std::string(name) + ": not a parameter";
        }
        return false;
    }
    return param.Set(study, text, error);
}

// An unknown name gives an empty text, not an error.
std::string StudyParameterText(const StudySetup& study, std::string_view name) {
    const Param param = ParamByName(name);
    return param ? param.Text(study) : std::string();
}

// Turns a list or a generated range into canonical texts that Param::Set has accepted, each tried
// on a scratch study. The result has at least one value and no two alike; how the axis fits the
// rest of the design is left to CheckSweep.
std::optional<SweepAxis> ParseSweepAxis(std::string_view name, std::string_view values,
                                        std::string* error) {
    std::string ignored;
    std::string& message = error != nullptr ? *error : ignored;
    const std::string given(TrimBlanks(name));
    const Param param = ParamByName(given);
    if (!param || !param.Variable()) {
        std::string names;
        for (const std::string& known : SweepParameterNames()) {
            names += names.empty() ? "" : ", ";
            names += known;
        }
        // The last hint shows only when the name was recognised but may not vary, which is the
        // level list; the seed is no parameter here, so it gets a hint of its own.
        message = (given.empty() ? std::string("no parameter named") : "'" + given + "'") +
                  ": not a parameter to vary; give one of " + names +
                  (given == "seed" ? " (--replicates gives each point several seeds)" : "") +
                  (param ? " (vary levels, the number of even levels)" : "");
        return std::nullopt;
    }
    SweepAxis axis;
    // The column name is kept, not the spelling given, because IsVaried and the checks compare
    // axis names with columns exactly.
    axis.name = param.Column();
    values = TrimBlanks(values);
    if (values.empty()) {
        message = axis.name + ": the list of values is empty";
        return std::nullopt;
    }
    std::vector<std::string> texts;
    const bool log = values.starts_with("log:");
    // For a parameter that is not numeric a colon belongs to the value, so windows=5:20,5:50 goes
    // on to the list branch and gives two ranges.
    if (param.Numeric() && (log || values.find(':') != std::string_view::npos)) {
        const std::vector<double> numbers = GeneratedValues(log ? values.substr(4) : values, log,
                                                            param.Whole(), axis.name, &message);
        if (numbers.empty()) {
            return std::nullopt;
        }
        for (const double value : numbers) {
            // Every generated number must also pass the parameter's own check; a single refusal
            // fails the whole axis, so no point is dropped silently.
            const std::optional<std::string> text = param.NumberText(value);
            if (!text) {
                message = axis.name + ": " + FormatShortest(value) + " is not accepted; " +
                          param.Accepts();
                return std::nullopt;
            }
            texts.push_back(*text);
        }
    } else {
        // Splits at commas and refuses empty items, so "1,,2" and a comma at the end are errors.
        std::size_t begin = 0;
        for (;;) {
            const std::size_t comma = values.find(',', begin);
            const std::string_view item = TrimBlanks(
                values.substr(begin, comma == std::string_view::npos ? comma : comma - begin));
            if (item.empty()) {
                message = axis.name + ": a value of the list is empty";
                return std::nullopt;
            }
            // A fresh study for each item keeps one value from affecting how the next is read or
            // printed.
            StudySetup scratch;
            std::string refusal;
            if (!param.Set(scratch, item, &refusal)) {
                message = axis.name + ": " + std::string(item) + " is not accepted; " + refusal;
                return std::nullopt;
            }
            texts.push_back(param.Text(scratch));
            if (comma == std::string_view::npos) {
                break;
            }
            begin = comma + 1;
        }
        // Only a typed list needs this test, since GeneratedValues has already bounded COUNT by
        // the same limit.
        if (static_cast<std::int64_t>(texts.size()) > kMaxAxisValues) {
            message = axis.name + ": at most " + std::to_string(kMaxAxisValues) + " values";
            return std::nullopt;
        }
    }
    // Texts are compared in canonical form, so 0.5 and 0.50 count as the same value, and so do
    // generated values that rounding made equal. The set keeps its own copy, which is why the text
    // can be moved into the axis afterwards.
    std::set<std::string> seen;
    for (std::string& text : texts) {
        if (!seen.insert(text).second) {
            message = axis.name + ": " + text + " is given twice";
            return std::nullopt;
        }
        axis.values.push_back(std::move(text));
    }
    return axis;
}

std::optional<SweepAxis> ParseSweepVary(std::string_view argument, std::string* error) {
    // The first equals sign divides name from values; anything after it, further equals signs
    // included, goes to the value parser.
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) {
        if (error != nullptr) {
            *error = "give NAME=LIST, NAME=START:STOP:COUNT or NAME=log:START:STOP:COUNT";
        }
        return std::nullopt;
    }
    return ParseSweepAxis(argument.substr(0, equals), argument.substr(equals + 1), error);
}

// Returns the first problem found, or an empty text when the design can be run. It repeats the
// axis rules of ParseSweepAxis, so it also holds for axes filled in by other means, and it works
// on scratch copies without expanding the rows.
std::string CheckSweep(const SweepDesign& design) {
    if (const FieldEntry* field =
            FirstInvalid(design.base.sim, design.base.hist, Front::BatchTool)) {
        return std::string(field->jsonKey) + ": " + AcceptsMessage(*field, Front::BatchTool);
    }
    if (std::string problem = GridProblem(design.base.grid); !problem.empty()) {
        return problem;
    }
    // 0 blocks means that the rows have no estimators, so only another number is put to the
    // parameter's own check.
    if (design.base.cscvBlocks != 0) {
        StudySetup scratch = design.base;
        const Param blocks = ParamByColumn("cscv_blocks");
        std::string refusal;
        if (!blocks.Set(scratch, std::to_string(design.base.cscvBlocks), &refusal)) {
            return "cscv_blocks: " + refusal;
        }
    }
    // The seed must suit every generator the points draw from.
    std::set<GeneratorKind> generators = {design.base.generator};
    for (const SweepAxis& axis : design.axes) {
        if (axis.name == "generator") {
            // An axis replaces the base's generator in every row, so the base's own kind no longer
            // counts: with generator=counter on a classic base, only the counter's limits apply.
            generators.clear();
            for (const std::string& text : axis.values) {
                generators.insert(text == "counter" ? GeneratorKind::Counter
                                                    : GeneratorKind::Classic);
            }
        }
    }
    // RunSweepRow narrows a classic seed to 32 signed bits and hands a counter seed over as
    // unsigned, so the first must fit an int32 and the second must not be negative. With both in
    // use only 0 to 2147483647 suits them: -5 passes the first test and is refused by the second.
    const bool classic = generators.count(GeneratorKind::Classic) > 0;
    const bool counter = generators.count(GeneratorKind::Counter) > 0;
    if (classic && (design.base.seed < std::numeric_limits<std::int32_t>::min() ||
                    design.base.seed > std::numeric_limits<std::int32_t>::max())) {
        return counter ? "seed: with both generators enter a whole number from 0 to 2147483647"
                       : "seed: enter a whole number from -2147483648 to 2147483647";
    }
    if (counter && design.base.seed < 0) {
        return classic ? "seed: with both generators enter a whole number from 0 to 2147483647"
                       : "seed: with the counter generator enter a whole number from 0 to " +
                             std::to_string(std::numeric_limits<std::int64_t>::max());
    }
    // SweepPointAt divides by the number of replicates, so it must be at least 1.
    if (design.replicates < 1 || design.replicates > kMaxReplicates) {
        return "replicates: enter a whole number from 1 to " + std::to_string(kMaxReplicates);
    }
    std::int64_t rows = design.replicates;
    // The shortest series and the longest window any point has: every point's grid must fit
    // its series.
    int shortest = design.base.sim.m_nLength;
    int longest = design.base.grid.maxWindow;
    for (std::size_t a = 0; a < design.axes.size(); ++a) {
        const SweepAxis& axis = design.axes[a];
        const Param param = ParamByColumn(axis.name);
        if (!param || !param.Variable()) {
            return "'" + axis.name + "': not a parameter to vary";
        }
        // Whether the estimator's columns exist is decided by the base study alone, so an axis of
        // blocks over a base with none would have no columns for its figures.
        if (axis.name == "cscv_blocks" && design.base.cscvBlocks == 0) {
            return "cscv_blocks: the rows have no CSCV estimate to vary (ask for the estimators)";
        }
        // A second axis of one name would overwrite the first in every row and give repeated
        // points.
        for (std::size_t b = 0; b < a; ++b) {
            if (design.axes[b].name == axis.name) {
                return axis.name + ": varied twice";
            }
        }
        if (axis.values.empty()) {
            return axis.name + ": the list of values is empty";
        }
        if (static_cast<std::int64_t>(axis.values.size()) > kMaxAxisValues) {
            return axis.name + ": at most " + std::to_string(kMaxAxisValues) + " values";
        }
        std::set<std::string> seen;
        // Extremes over this axis alone; they are kept only if it turns out to be the length or
        // the windows axis.
        int axisShortest = std::numeric_limits<int>::max();
        int axisLongest = 0;
        for (const std::string& text : axis.values) {
            StudySetup scratch = design.base;
            std::string refusal;
            if (!param.Set(scratch, text, &refusal)) {
                return axis.name + ": " + text + " is not accepted; " + refusal;
            }
            // The set holds canonical texts, so two spellings of one value are caught even in an
            // axis that was not made by ParseSweepAxis.
            if (!seen.insert(param.Text(scratch)).second) {
                return axis.name + ": " + text + " is given twice";
            }
            axisShortest = std::min(axisShortest, static_cast<int>(scratch.sim.m_nLength));
            axisLongest = std::max(axisLongest, scratch.grid.maxWindow);
        }
        // The axis's values take the place of the base's length, which no longer decides the
        // series; the same goes for the windows below.
        if (axis.name == "length") {
            shortest = axisShortest;
        }
        if (axis.name == "windows") {
            longest = axisLongest;
        }
        // Tested after each factor and not once at the end, where a long product could already
        // have overflowed.
        rows *= static_cast<std::int64_t>(axis.values.size());
        if (rows > kMaxSweepRows) {
            return "the sweep has more than " + std::to_string(kMaxSweepRows) + " rows";
        }
    }
    // The axes are crossed, so some row joins the shortest series with the longest window, and
    // that pair is checked for all of them. With length=100,500 and windows=5:20,5:50, a window of
    // 50 is tried against a length of 100.
    SettingGrid widest = design.base.grid;
    widest.maxWindow = longest;
    if (std::string problem = GridLengthProblem(widest, shortest); !problem.empty()) {
        return "windows: " + problem;
    }
    return {};
}

// --- grid -------------------------------------------------------------------------------------

std::int64_t PointCount(const SweepDesign& design) {
    // A design without axes has one point, the base study; an axis without values makes the count
    // 0. The product is not checked for overflow here: CheckSweep bounds it beforehand.
    std::int64_t points = 1;
    for (const SweepAxis& axis : design.axes) {
        points *= static_cast<std::int64_t>(axis.values.size());
    }
    return points;
}

std::int64_t RowCount(const SweepDesign& design) {
    return PointCount(design) * design.replicates;
}

// Replicate 0 keeps the base seed, so a sweep with one replicate runs exactly the seed asked for.
// The others depend only on the base seed, r and the kind of generator, not on the point:
// replicate r has the same seed at all points that share a generator.
std::int64_t ReplicateSeed(std::int64_t baseSeed, int replicate, GeneratorKind generator) {
    if (replicate == 0) {
        return baseSeed;
    }
    switch (generator) {
    case GeneratorKind::Classic:
        break;
    case GeneratorKind::Counter: {
        // Any two keys give unrelated streams, but seeds counted up from the base would make the
        // replicates of seed s those of seed s + 1 shifted by one: mix the base and r instead
        // (SplitMix64's finaliser of base + r times the golden ratio), kept to 63 bits.
        std::uint64_t z = static_cast<std::uint64_t>(baseSeed) +
                          static_cast<std::uint64_t>(replicate) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Dropping one bit leaves 63, so the result is never negative as a signed number, which is
        // what a counter seed must satisfy.
        return static_cast<std::int64_t>(z >> 1);
    }
    }
    // The classic seed of replicate r is the state reached from the base seed after r *
    // kReplicateSpacing steps, cut to 32 bits, the width at which RunSweepRow seeds the generator
    // again.
    Generator stream;
    stream.seed(static_cast<std::int32_t>(baseSeed));
    stream.advance(static_cast<std::uint64_t>(replicate) * kReplicateSpacing);
    return static_cast<std::int32_t>(stream.state());
}

// The row number is read as digits: replicates change fastest, then the last axis, the first axis
// slowest. With axes of 2 and 3 values and 4 replicates, row 17 is point 4, replicate 1; 4 = 1 * 3
// + 1 gives value 1 of both axes, counting from 0.
SweepPoint SweepPointAt(const SweepDesign& design, std::int64_t row) {
    // When a design has no rows, because of an empty axis or no replicates, every number is
    // refused here, before the divisions below could meet a zero.
    if (row < 0 || row >= RowCount(design)) {
        throw std::out_of_range("sweep row " + std::to_string(row) + " of " +
                                std::to_string(RowCount(design)));
    }
    SweepPoint point;
    point.row = row;
    point.point = row / design.replicates;
    point.replicate = static_cast<int>(row % design.replicates);
    point.study = design.base;
    point.valueIndex.assign(design.axes.size(), 0);
    std::int64_t rest = point.point;
    // Digits come off from the last axis to the first. The test decrements after comparing, so the
    // unsigned index ends the loop at 0 without wrapping into the body.
    for (std::size_t a = design.axes.size(); a-- > 0;) {
        const auto size = static_cast<std::int64_t>(design.axes[a].values.size());
        point.valueIndex[a] = static_cast<std::size_t>(rest % size);
        rest /= size;
    }
    for (std::size_t a = 0; a < design.axes.size(); ++a) {
        std::string error;
        if (!SetStudyParameter(point.study, design.axes[a].name,
                               design.axes[a].values[point.valueIndex[a]], &error)) {
            // A design that passed CheckSweep has had each of these values accepted already; one
            // that skipped it fails here with the axis named.
            throw std::invalid_argument(design.axes[a].name + ": " + error);
        }
    }
    // Must follow the axes: one of them may have changed the generator, and the generator chooses
    // how the replicate's seed is made.
    point.study.seed = ReplicateSeed(design.base.seed, point.replicate, point.study.generator);
    return point;
}

// Element i is row i. All the studies are held in memory at once; SweepPointAt gives a single row
// without that.
std::vector<SweepPoint> ExpandSweep(const SweepDesign& design) {
    std::vector<SweepPoint> points;
    const std::int64_t rows = RowCount(design);
    points.reserve(static_cast<std::size_t>(rows));
    for (std::int64_t row = 0; row < rows; ++row) {
        points.push_back(SweepPointAt(design, row));
    }
    return points;
}

// Hashes a text of the seed, the replicates, the fixed parameters and the axes in their order,
// which decides the row numbers. The wording of that text is part of the id: any change to a line,
// even a blank, gives existing designs a new one.
std::string SweepId(const SweepDesign& design) {
    std::string text = "zorvane sweep 1\n";
    text += "seed=" + std::to_string(design.base.seed) + "\n";
    text += "replicates=" + std::to_string(design.replicates) + "\n";
    for (const Param& param : AllParams()) {
        const std::string column = param.Column();
        // The level list stands for the levels too: it is there whenever levels is not varied.
        if (column == "levels" || IsVaried(design, column) ||
            (column == "level_list" && IsVaried(design, "levels"))) {
            // The base value of a varied parameter is left out, as each row overwrites it.
            continue;
        }
        text += column + "=" + param.Text(design.base) + "\n";
    }
    for (const SweepAxis& axis : design.axes) {
        text += "vary " + axis.name + "=";
        for (std::size_t i = 0; i < axis.values.size(); ++i) {
            text += i > 0 ? "," : "";
            text += axis.values[i];
        }
        text += "\n";
    }
    // The tests change the rows' columns and figures; without them the id is as it always was.
    if (design.tests.Any()) {
        const research::SnoopingOptions& t = design.tests;
        text += std::string("tests=") + (t.rc ? "rc," : "") + (t.spa ? "spa," : "") +
                (t.stepm ? "stepm," : "") + (t.haircut ? "haircut," : "") +
                " block_length=" + std::to_string(t.blockLength) +
                " bootstrap=" + std::to_string(t.replicates) + "\n";
    }
    // 16 hexadecimal digits and the terminating zero; the padding keeps ids the same length when
    // the hash begins with zeros.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv1a(text)));
    return hex;
}

// --- shards -----------------------------------------------------------------------------------

std::optional<SweepShard> ParseShard(std::string_view text, std::string* error) {
    auto whole = [](std::string_view part, int* value) {
        // Both halves follow the same rule: blanks around the number are allowed, anything else
        // left over is not.
        part = TrimBlanks(part);
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), *value);
        return !part.empty() && ec == std::errc() && end == part.data() + part.size();
    };
    const std::size_t slash = text.find('/');
    SweepShard shard;
    // Tests run left to right, so neither half is read without a slash. N of at least 1 is what
    // lets InShard take a remainder by it.
    if (slash == std::string_view::npos || !whole(text.substr(0, slash), &shard.k) ||
        !whole(text.substr(slash + 1), &shard.n) || shard.n < 1 || shard.n > 1000000 ||
        shard.k < 1 || shard.k > shard.n) {
        if (error != nullptr) {
            *error = "give K/N, slice K of N, with whole numbers 1 <= K <= N <= 1000000";
        }
        return std::nullopt;
    }
    return shard;
}

// K counts from 1 and rows from 0: slice 1/3 has rows 0, 3, 6 and slice 3/3 has 2, 5, 8. Every row
// falls in exactly one of the N slices.
bool InShard(std::int64_t row, const SweepShard& shard) {
    return row % shard.n == shard.k - 1;
}

std::vector<std::int64_t> ShardRows(const SweepDesign& design, const SweepShard& shard) {
    std::vector<std::int64_t> rows;
    // Steps through the rows InShard would accept, in rising order. A slice past the end is empty:
    // 5/8 of a sweep of 4 rows starts at row 4 and gives none.
    for (std::int64_t row = shard.k - 1; row < RowCount(design); row += shard.n) {
        rows.push_back(row);
    }
    return rows;
}

// --- rows -------------------------------------------------------------------------------------

std::vector<SweepColumn> SweepColumns(const SweepDesign& design) {
    // The first part mirrors AppendDesignValues and the rest RunSweepRow. A column added on one
    // side only would shift all the cells after it.
    std::vector<SweepColumn> columns = {{"sweep_id", ColumnKind::Text},
                                        {"row", ColumnKind::Integer}};
    for (const SweepAxis& axis : design.axes) {
        const Param param = ParamByColumn(axis.name);
        columns.push_back({axis.name, param ? param.Kind() : ColumnKind::Text});
    }
    for (const Param& param : AllParams()) {
        if (!IsVaried(design, param.Column()) && HasColumn(design, param)) {
            columns.push_back({param.Column(), param.Kind()});
        }
    }
    columns.push_back({"seed", ColumnKind::Integer});
    columns.push_back({"replicate", ColumnKind::Integer});
    for (SweepColumn& column : FigureColumns()) {
        columns.push_back(std::move(column));
    }
    if (design.base.cscvBlocks > 0) {
        for (SweepColumn& column : EstimatorColumns()) {
            columns.push_back(std::move(column));
        }
        // Nested under the blocks because the tests run inside the per-pair estimate, which
        // happens only when there are blocks; without them the requested tests add neither columns
        // nor figures.
        if (design.tests.Any()) {
            for (std::string& name : research::TruthColumns(design.tests)) {
                columns.push_back({std::move(name), ColumnKind::Real});
            }
        }
    }
    return columns;
}

// Finds a kind from the name alone, without a design, so it looks in the lists of all columns that
// could occur, estimators included.
ColumnKind ColumnKindOf(std::string_view name) {
    if (const Param param = ParamByColumn(name)) {
        return param.Kind();
    }
    for (const char* text : {"sweep_id", "generator"}) {
        if (name == text) {
            return ColumnKind::Text;
        }
    }
    for (const char* integer : {"row", "seed", "replicate"}) {
        if (name == integer) {
            return ColumnKind::Integer;
        }
    }
    // Built once, on the first call that gets this far; the language makes the initialisation of
    // local statics proper for several threads.
    static const std::vector<SweepColumn> figures = FigureColumns();
    static const std::vector<SweepColumn> estimators = EstimatorColumns();
    for (const auto* list : {&figures, &estimators}) {
        for (const SweepColumn& column : *list) {
            if (column.name == name) {
                return column.kind;
            }
        }
    }
    // A name not found counts as Real, the kind SweepColumns gives the test columns, whose names
    // depend on the options and are in neither list.
    return ColumnKind::Real;
}

// Draws the sample for the row's study, then summarises it and appends the figures in column
// order. All buffers and the generator are local, so calls for different rows share nothing but
// the design, which is only read.
SweepRow RunSweepRow(const SweepDesign& design, std::int64_t row, int threads) {
    const SweepPoint point = SweepPointAt(design, row);
    const StudySetup& study = point.study;
    const int N = study.sim.m_nLength;
    const int V = study.hist.m_nSampleVolume;
    // A negative volume would turn into a huge size when made unsigned; it counts as 0 here.
    const auto size = static_cast<std::size_t>(std::max(V, 0));
    std::vector<double> baseIncome(size), baseDrawdown(size), testIncome(size), testDrawdown(size);
    std::vector<int> windows;
    std::vector<double> levels;
    std::vector<GridScores> baseScores, testScores;

    Generator generator;
    SampleOptions options;
    options.threads = threads;
    // The two kinds are seeded by different routes: the counter generator takes a key in the
    // options, the classic one an object with state, to which the options only point.
    if (study.generator == GeneratorKind::Counter) {
        options.generatorKind = GeneratorKind::Counter;
        options.counterSeed = static_cast<std::uint64_t>(study.seed);
    } else {
        generator.seed(static_cast<std::int32_t>(study.seed));
        options.generator = &generator;
    }
    // The options point at locals of this function, which ComputeCarryOver reads once the sample
    // has run.
    options.windows = &windows;
    options.levels = &levels;
    options.baseScores = &baseScores;
    options.testScores = &testScores;
    options.grid = study.grid;
    std::optional<research::CscvPlan> plan;
    std::vector<research::PairEstimate> estimates;
    const int criterion = study.sim.m_nOptimType;
    if (study.cscvBlocks > 0) {
        plan.emplace(study.cscvBlocks);
        // One slot for each pair is made before the run, so the callback never resizes the vector,
        // and calls for different pairs write to different elements.
        estimates.assign(size, research::PairEstimate{});
        options.onBaseSeries = [&](int pair, const double* prices, int chosen) {
            // A copy for each call, because the key of the bootstrap draws differs from pair to
            // pair while the design is shared by all rows.
            research::SnoopingOptions tests = design.tests;
            // A classic seed passes through 32 unsigned bits, so -1 becomes 4294967295 and not a
            // 64-bit number with all bits set; a counter seed keeps its full width.
            tests.seed = study.generator == GeneratorKind::Counter
                             ? static_cast<std::uint64_t>(study.seed)
                             : static_cast<std::uint32_t>(static_cast<std::int32_t>(study.seed));
            tests.pair = static_cast<std::uint32_t>(pair);
            estimates[static_cast<std::size_t>(pair)] =
                research::EstimatePair(*plan, prices, N, criterion, chosen, study.grid, &tests);
        };
    }
    // Nothing below may move above this call: the incomes, drawdowns, scores and pair estimates
    // are inputs of the steps that follow.
    RunSample(study.sim.m_dNoise, study.sim.m_dLambda, study.sim.m_dAngleAverage,
              study.sim.m_dAngleVariation, baseIncome.data(), baseDrawdown.data(),
              testIncome.data(), testDrawdown.data(), N, V, study.sim.m_nOptimType, options);
    SampleSummary summary;
    SummarizeSample(baseIncome.data(), baseDrawdown.data(), testIncome.data(), testDrawdown.data(),
                    V, study.hist.m_nHistSize, summary);
    const CarryOver c =
        ComputeCarryOver(baseScores, testScores, windows, levels, baseIncome, baseDrawdown,
                         testIncome, testDrawdown, study.sim.m_nOptimType, study.grid);

    SweepRow result;
    std::vector<SweepValue>& values = result.values;
    AppendDesignValues(values, design, point);
    AppendSide(values, summary.base);
    AppendSide(values, summary.test);
    // From here to the percentiles the cells follow FigureColumns entry by entry, whole numbers as
    // int64 and the others as doubles, so that each cell has its column's kind.
    for (const int count : {c.pairs, c.excluded, c.noChoice, study.grid.Size()}) {
        values.emplace_back(static_cast<std::int64_t>(count));
    }
    for (const double value : {c.pbo, NullPbo(study.grid.Size()), c.measured.tied, c.measured.q25,
                               c.measured.q50, c.measured.q75, c.premium}) {
        values.emplace_back(value);
    }
    values.emplace_back(c.rankCorrelation);
    values.emplace_back(static_cast<std::int64_t>(c.rankCorrelationPairs));
    for (const double value : {c.lossProbability, c.optimism, c.meanBaseIncome, c.meanTestIncome,
                               c.degradation.slope, c.degradation.intercept, c.degradation.r2}) {
        values.emplace_back(value);
    }
    AppendPercentiles(values, c.base);
    AppendPercentiles(values, c.test);
    if (plan) {
        // Both angles must be exactly 0, as a typed 0 is; any other value, however small, counts
        // as a trend.
        const bool trendless = study.sim.m_dAngleAverage == 0 && study.sim.m_dAngleVariation == 0;
        // Sets the estimates of the callback beside the logits the carry-over found for the same
        // sample, so it needs both to be complete.
        const research::EstimatorSummary e =
            research::SummarizeEstimates(*plan, estimates, c.logits, testIncome, trendless);
        values.emplace_back(static_cast<std::int64_t>(e.ways));
        values.emplace_back(static_cast<std::int64_t>(e.pairs));
        for (const double value :
             {e.estimated, e.measured, e.bias, e.estimatedWhenOverfit, e.estimatedWhenNot}) {
            values.emplace_back(value);
        }
        for (const int count : {e.tooShort, e.outOfRange, e.noChoice, e.dsrPairs}) {
            values.emplace_back(static_cast<std::int64_t>(count));
        }
        values.emplace_back(e.meanDsr);
        values.emplace_back(static_cast<std::int64_t>(e.dsrUndefined));
        values.emplace_back(e.meanWithoutSharpe);
        for (const research::CalibrationRow& group : e.calibration) {
            values.emplace_back(static_cast<std::int64_t>(group.pairs));
            values.emplace_back(group.testGain);
            values.emplace_back(group.aboveMiddle);
        }
        if (design.tests.Any()) {
            for (const double value : research::TruthColumnValues(e.truth, design.tests)) {
                values.emplace_back(value);
            }
        }
    }
    return result;
}

// The same leading cells a computed row has, without running the sample. Throws std::out_of_range
// for a row the design does not have.
std::vector<SweepValue> DesignValues(const SweepDesign& design, std::int64_t row) {
    std::vector<SweepValue> values;
    AppendDesignValues(values, design, SweepPointAt(design, row));
    return values;
}

std::int64_t RowIndexOf(const SweepRow& row) {
    // -1 stands for a row too short to have a number; a cell that is not an int64 makes std::get
    // throw.
    return row.values.size() > 1 ? std::get<std::int64_t>(row.values[1]) : -1;
}

std::string RowIdOf(const SweepRow& row) {
    return row.values.empty() ? std::string() : std::get<std::string>(row.values[0]);
}

// Workers compute rows and queue them; the calling thread takes them off and passes them to onRow,
// one at a time, in the order they finish and not in that of the list. The first exception, from a
// row or from onRow, stops the handing out of rows and is thrown again once all workers have
// ended.
void RunSweepRows(const SweepDesign& design, std::span<const std::int64_t> rows, int threads,
                  const std::function<void(std::int64_t row, SweepRow&& values)>& onRow) {
    if (rows.empty()) {
        return;
    }
    const int budget = threads > 0 ? threads : HardwareThreads();
    // With rows present and a budget of at least 1 there is at least one worker, so the division
    // below is sound. A budget of 8 for 3 rows gives 3 workers with 2 threads each; for 100 rows
    // it gives 8 workers with 1 each.
    const int workers =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(budget), rows.size()));
    const int perRow = std::max(1, budget / workers);

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::int64_t, SweepRow>> done; // guarded by mutex
    std::size_t next = 0;                               // guarded by mutex
    bool stop = false;                                  // guarded by mutex
    // Counts workers that have yet to leave; the calling thread knows by 0 that no further row can
    // arrive.
    int running = 0;                                    // guarded by mutex
    std::exception_ptr error;                           // guarded by mutex

    auto work = [&] {
        for (;;) {
            std::int64_t row = 0;
            {
                // The lock covers only the choice of a row, so rows are computed side by side. It
                // ends with this block even on the break, which lets the code after the loop lock
                // the mutex again.
                std::lock_guard lock(mutex);
                if (stop || next >= rows.size()) {
                    break;
                }
                row = rows[next++];
            }
            try {
                SweepRow values = RunSweepRow(design, row, perRow);
                std::lock_guard lock(mutex);
                done.emplace_back(row, std::move(values));
            } catch (...) {
                // The lock taken in the try block is released by the time control gets here, so
                // this one cannot block on itself. Later errors are dropped; the first is the one
                // reported.
                std::lock_guard lock(mutex);
                if (!error) {
                    error = std::current_exception();
                }
                stop = true;
            }
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        // Reached on every way out of the loop, since exceptions from a row are caught inside it;
        // without it the calling thread would wait for ever.
        --running;
        changed.notify_all();
    };

    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(workers));
    for (int t = 0; t < workers; ++t) {
        {
            std::lock_guard lock(mutex);
            // Counted before the thread starts, so that a quick worker cannot take the count below
            // 0, nor the calling thread see 0 while one is about to begin.
            ++running;
        }
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            // The system refused another thread: take back its count and go on with those already
            // started, which will share all the rows.
            std::lock_guard lock(mutex);
            --running;
            break;
        }
    }
    if (pool.empty()) {
        // No thread could start: run the rows here.
        {
            std::lock_guard lock(mutex);
            ++running;
        }
        // Results pile up in the queue until this returns, and the loop below then hands them over
        // as usual.
        work();
    }

    std::unique_lock lock(mutex);
    for (;;) {
        // Wakes for a finished row or for the end of all workers. After a stop the queue no longer
        // counts, so that rows left in it do not keep this from sleeping until the workers have
        // ended.
        changed.wait(lock, [&] { return (!done.empty() && !stop) || running == 0; });
        while (!done.empty() && !stop) {
            // The row is moved out before the lock is dropped, because workers may add to the
            // queue meanwhile. onRow then runs without the lock, so a slow one does not hold up
            // the workers.
            auto [row, values] = std::move(done.front());
            done.pop_front();
            lock.unlock();
            try {
                onRow(row, std::move(values));
            } catch (...) {
                // The lock is taken back before the break, since the code after the inner loop
                // reads shared state and the wait needs it held.
                lock.lock();
                if (!error) {
                    error = std::current_exception();
                }
                stop = true;
                break;
            }
            lock.lock();
        }
        // Without an error every queued row is delivered before leaving. After a stop, finished
        // rows still in the queue are discarded.
        if (running == 0 && (done.empty() || stop)) {
            break;
        }
    }
    lock.unlock();
    // The threads use this function's locals by reference, and destroying one that has not been
    // joined ends the program, so all are joined before the error is thrown.
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace zorvane
