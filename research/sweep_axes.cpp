// The sweep's parameters and axes: their names, the values an axis takes, and the check of a
// whole design.
#include "research/sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "research/cscv.h"
#include "study/observers.h"
#include "study/price_model.h"
#include "study/rule.h"
#include "study/study_fields.h"

namespace zorvane {
namespace {

// Takes a decimal number with blanks around it. The false argument leaves fractions allowed, where
// the COUNT of a range asks for a whole number by passing true.
std::optional<double> ParseNumber(std::string_view text) {
    return ParseStudyNumber(TrimBlanks(text), false);
}

// A generated value, rounded to 12 significant digits so that 0.1 + 2 * 0.1 reads 0.3.
double Tidy(double value) {
    // Twelve digits drop the rounding noise of the interpolation, which would otherwise show up in
    // the axis texts: 0.30000000000000004 prints as "0.3" and reads back as 0.3. The longest
    // "%.12g" output is far shorter than the buffer.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.12g", value);
    return std::strtod(buffer, nullptr);
}

// Expands START:STOP:COUNT, with any "log:" already cut off by ParseSweepAxis, into COUNT numbers:
// "0.1:0.5:3" gives 0.1, 0.3 and 0.5. An empty result means a refusal, since an accepted COUNT
// yields at least one value. The function writes through error without testing it, so the caller
// must pass a real string.
std::vector<double> GeneratedValues(std::string_view design, bool log, bool whole,
                                    const std::string& name, std::string* error) {
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    // Splits at every colon and keeps empty pieces, so "1:2:" has three parts and fails on its
    // COUNT, while "1:2" has two and fails on its form.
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
    const std::optional<double> counted = ParseStudyNumber(TrimBlanks(parts[2]), true);
    // The bounds are checked while COUNT is still a double, so the cast to an integer below cannot
    // overflow and the reserve stays small.
    if (!counted || *counted < 1 || *counted > static_cast<double>(kMaxAxisValues)) {
        *error = name + ": COUNT of " + form + " must be a whole number from 1 to " +
                 std::to_string(kMaxAxisValues);
        return {};
    }
    // Checked before the loop because the spacing takes the logarithm of both ends, which is not
    // finite at 0 and not a real number below it.
    if (log && (*start <= 0 || *stop <= 0)) {
        *error = name + ": START and STOP of log:START:STOP:COUNT must be above 0";
        return {};
    }
    const auto count = static_cast<long long>(*counted);
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(count));
    for (long long i = 0; i < count; ++i) {
        double value = *start;
        // Both ends are used exactly as typed, free of interpolation and of the 12-digit rounding.
        // With COUNT 1 the only value is START; the test i > 0 keeps it from becoming STOP.
        if (i > 0 && i == count - 1) {
            value = *stop;
        } else if (i > 0) {
            // The divisor is at least 2 here, because this branch needs a point strictly between
            // the ends. For log:1:100:3 the middle point has t = 0.5 and becomes exp(0 + 4.605 *
            // 0.5), about 10; on the linear scale it would be 50.5.
            const double t = static_cast<double>(i) / static_cast<double>(count - 1);
            value = log ? std::exp(std::log(*start) + (std::log(*stop) - std::log(*start)) * t)
                        : *start + (*stop - *start) * t;
            value = Tidy(value);
        }
        // Rounding can make neighbours equal: 1:2:5 gives 1, 1.25, 1.5, 1.75, 2 and then 1, 1, 2,
        // 2, 2, which ParseSweepAxis refuses as a value given twice. In the default rounding mode
        // halves go to the even number, so 2.5 becomes 2.
        if (whole) {
            value = std::nearbyint(value);
        }
        values.push_back(value);
    }
    return values;
}

// The bounds are defined once for the study's table and once for the estimate. If one pair changes
// alone, the build stops here, before a block count could pass the table and not suit the
// estimate.
static_assert(research::kMinCscvBlocks == kStudyMinCscvBlocks &&
                  research::kMaxCscvBlocks == kStudyMaxCscvBlocks,
              "the study's table takes the block counts the estimate takes");

// Sets a parameter from its text without the blanks around it.
bool SetParameter(const StudyField& parameter, StudySetup& study, std::string_view text,
                  std::string* error) {
    return parameter.Set(study, TrimBlanks(text), error);
}

// The canonical text of a number the parameter takes, or nothing when it refuses it (a choice
// of a record field by its index 0 or 1).
std::optional<std::string> NumberText(const StudyField& parameter, double value) {
    // The value goes through the parameter's own Set and Text on a throwaway study, so generated
    // values meet the same acceptance test and get the same canonical spelling as listed ones.
    StudySetup scratch;
    std::string text = FormatShortest(value);
    if (parameter.kind == StudyFieldKind::Choice) {
        text = value == 0 || value == 1 ? parameter.choices[value == 0 ? 0 : 1] : "";
    }
    if (!parameter.Set(scratch, text, nullptr)) {
        return std::nullopt;
    }
    return parameter.Text(scratch);
}

// "rule ttest" for one name, "any of the rules ttest, ma-cross" for several.
std::string OfEvery(const std::string& what, const std::vector<std::string>& names) {
    if (names.size() == 1) {
        return what + " " + names.front();
    }
    std::string text = "any of the " + what + "s ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : ", ") + names[i];
    }
    return text;
}

// The parameter a name given as "noise", "--noise", "seed-price" or "seed_price" names.
const StudyField* ParameterByName(std::string_view name) {
    // Goes through SweepParameterName so that each accepted spelling ends in the same table row;
    // nullptr means that no sweep parameter has the name.
    const std::optional<std::string> column = SweepParameterName(name);
    return column ? SweepParameterOf(*column) : nullptr;
}

} // namespace

// --- the study's options as the sweep's parameters --------------------------------------------

std::vector<const StudyField*> SweepParameters() {
    // The pointers refer to the rows of the StudyFields() table, not to copies, and keep the
    // table's order, on which the order of the columns rests.
    std::vector<const StudyField*> parameters;
    for (const StudyField& row : StudyFields()) {
        if (row.sweepParameter) {
            parameters.push_back(&row);
        }
    }
    return parameters;
}

const StudyField* SweepParameterOf(std::string_view column) {
    const StudyField* row = FindStudyField(column);
    // A field can be in the study's table and still not be a sweep parameter, as the seed is; such
    // a field is treated like an unknown name.
    return row != nullptr && row->sweepParameter ? row : nullptr;
}

ColumnKind ParameterKind(const StudyField& parameter) {
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a kind is added. Choices and free text both end up as Text.
    switch (parameter.kind) {
    case StudyFieldKind::Whole:
        return ColumnKind::Integer;
    case StudyFieldKind::Number:
        return ColumnKind::Real;
    case StudyFieldKind::Choice:
    case StudyFieldKind::Text:
        break;
    }
    return ColumnKind::Text;
}

SweepValue ParameterCell(const StudyField& parameter, const StudySetup& study) {
    switch (ParameterKind(parameter)) {
    case ColumnKind::Integer:
        // Number gives a double, which holds whole numbers exactly up to 2^53; the cast would cut
        // off a fraction.
        return static_cast<std::int64_t>(parameter.Number(study));
    case ColumnKind::Real:
        return parameter.Number(study);
    case ColumnKind::Text:
        break;
    }
    return parameter.Text(study);
}

// Looks only at the base study. A varied parameter has its column because of its axis, so callers
// ask IsVaried for that case.
bool HasParameterColumn(const SweepDesign& design, const StudyField& parameter) {
    if (parameter.name == "level_list") {
        // The levels are the first K even levels, as --levels K gives them.
        return design.base.grid.levels != EvenLevels(design.base.grid.LevelCount());
    }
    if (parameter.name == "cscv_blocks") {
        // Zero blocks stand for a design without the estimators, the same convention CheckSweep
        // follows.
        return design.base.cscvBlocks > 0;
    }
    if (parameter.shownAwayFromDefault) {
        return parameter.Text(design.base) != parameter.DefaultText();
    }
    return true;
}

bool IsVaried(const SweepDesign& design, std::string_view column) {
    return std::any_of(design.axes.begin(), design.axes.end(),
                       [&](const SweepAxis& axis) { return axis.name == column; });
}

// --- parameters and axes ----------------------------------------------------------------------

std::vector<std::string> SweepParameterNames() {
    std::vector<std::string> names;
    for (const StudyField* parameter : SweepParameters()) {
        // Leaves out parameters that have a column but cannot be an axis, such as the explicit
        // level list.
        if (parameter->variable) {
            names.push_back(parameter->name);
        }
    }
    return names;
}

std::optional<std::string> SweepParameterName(std::string_view name) {
    name = TrimBlanks(name);
    // The prefix has to go before the dashes are replaced: "--seed-price" becomes "seed-price" and
    // then "seed_price". In the other order it would become "__seed_price" and match nothing.
    if (name.starts_with("--")) {
        name.remove_prefix(2);
    }
    std::string key(name);
    std::replace(key.begin(), key.end(), '-', '_');
    if (SweepParameterOf(key) == nullptr) {
        return std::nullopt;
    }
    return key;
}

bool SetStudyParameter(StudySetup& study, std::string_view name, std::string_view text,
                       std::string* error) {
    const StudyField* parameter = ParameterByName(name);
    if (parameter == nullptr) {
        // The error pointer may be null here, for callers that need only the result.
        if (error != nullptr) {
            *error = std::string(name) + ": not a parameter";
        }
        return false;
    }
    return SetParameter(*parameter, study, text, error);
}

std::string StudyParameterText(const StudySetup& study, std::string_view name) {
    const StudyField* parameter = ParameterByName(name);
    return parameter != nullptr ? parameter->Text(study) : std::string();
}

std::optional<SweepAxis> ParseSweepAxis(std::string_view name, std::string_view values,
                                        std::string* error) {
    std::string ignored;
    // Binding to a local string when error is null lets every refusal below write its message
    // without a test, and gives GeneratedValues the non-null pointer it needs.
    std::string& message = error != nullptr ? *error : ignored;
    const std::string given(TrimBlanks(name));
    const StudyField* parameter = ParameterByName(given);
    if (parameter == nullptr || !parameter->variable) {
        std::string names;
        for (const std::string& known : SweepParameterNames()) {
            names += names.empty() ? "" : ", ";
            names += known;
        }
        message = (given.empty() ? std::string("no parameter named") : "'" + given + "'") +
                  ": not a parameter to vary; give one of " + names +
                  (given == "seed" ? " (--replicates gives each point several seeds)" : "") +
                  (parameter != nullptr ? " (vary levels, the number of even levels)" : "");
        return std::nullopt;
    }
    SweepAxis axis;
    axis.name = parameter->name;
    values = TrimBlanks(values);
    if (values.empty()) {
        message = axis.name + ": the list of values is empty";
        return std::nullopt;
    }
    std::vector<std::string> texts;
    const bool log = values.starts_with("log:");
    // Only numeric parameters have the range forms. For the others a colon is an ordinary
    // character of a list item, and the parameter itself decides whether it takes that item.
    if (parameter->numeric && (log || values.find(':') != std::string_view::npos)) {
        const std::vector<double> numbers = GeneratedValues(
            log ? values.substr(4) : values, log, parameter->Whole(), axis.name, &message);
        if (numbers.empty()) {
            return std::nullopt;
        }
        for (const double value : numbers) {
            // Each generated number must be accepted by the parameter; one refusal drops the whole
            // axis instead of leaving a gap in the grid.
            const std::optional<std::string> text = NumberText(*parameter, value);
            if (!text) {
                message = axis.name + ": " + FormatShortest(value) + " is not accepted; " +
                          parameter->Accepts();
                return std::nullopt;
            }
            texts.push_back(*text);
        }
    } else {
        std::size_t begin = 0;
        for (;;) {
            const std::size_t comma = values.find(',', begin);
            const std::string_view item = TrimBlanks(
                values.substr(begin, comma == std::string_view::npos ? comma : comma - begin));
            // Catches a doubled, leading or trailing comma: "0.1,,0.2" and "0.1," both hold an
            // empty item.
            if (item.empty()) {
                message = axis.name + ": a value of the list is empty";
                return std::nullopt;
            }
            // Each item is tried on a fresh default study, because the sweep's base is not known
            // here. CheckSweep repeats the test against the real base.
            StudySetup scratch;
            std::string refusal;
            if (!SetParameter(*parameter, scratch, item, &refusal)) {
                message = axis.name + ": " + std::string(item) + " is not accepted; " + refusal;
                return std::nullopt;
            }
            texts.push_back(parameter->Text(scratch));
            if (comma == std::string_view::npos) {
                break;
            }
            begin = comma + 1;
        }
        // Only lists need this limit; a range had its COUNT bounded in GeneratedValues.
        if (static_cast<std::int64_t>(texts.size()) > kMaxAxisValues) {
            message = axis.name + ": at most " + std::to_string(kMaxAxisValues) + " values";
            return std::nullopt;
        }
    }
    // Duplicates are found by canonical text, so two spellings of one value count as the same. A
    // repeated value would give grid points with identical studies. The set stores its own copy,
    // which leaves the text free to be moved into the axis.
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
    // Splits at the first equals sign; any later one stays in the values and is judged there.
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) {
        if (error != nullptr) {
            *error = "give NAME=LIST, NAME=START:STOP:COUNT or NAME=log:START:STOP:COUNT";
        }
        return std::nullopt;
    }
    return ParseSweepAxis(argument.substr(0, equals), argument.substr(equals + 1), error);
}

// Returns the first refusal found. The base comes first, then the axes one by one, then the
// conditions that join several axes, which rely on the names and values checked before.
// SweepPointAt and RunSweepRow expect a design that has passed.
std::string CheckSweep(const SweepDesign& design) {
    // The whole base record must be valid, including parameters that an axis replaces in every
    // row.
    if (const FieldEntry* field =
            FirstInvalid(design.base.sim, design.base.hist, Front::BatchTool)) {
        return std::string(field->jsonKey) + ": " + AcceptsMessage(*field, Front::BatchTool);
    }
    if (std::string problem = GridProblem(design.base.grid); !problem.empty()) {
        return problem;
    }
    // Zero means no estimators and is skipped. Any other count goes through the table's Set on a
    // copy, which applies the bounds without changing the design.
    if (design.base.cscvBlocks != 0) {
        StudySetup scratch = design.base;
        const StudyField& blocks = *SweepParameterOf("cscv_blocks");
        std::string refusal;
        if (!blocks.Set(scratch, std::to_string(design.base.cscvBlocks), &refusal)) {
            return "cscv_blocks: " + refusal;
        }
    }
    // The seed must suit every generator the points draw from.
    std::set<GeneratorKind> generators = {design.base.generator};
    // A generator axis replaces the base's generator, since no row then uses the base's. With both
    // on the axis the seed must suit both: -5 is fine for classic alone but refused here, as the
    // counter generator takes no negative seed.
    for (const SweepAxis& axis : design.axes) {
        if (axis.name == "generator") {
            generators.clear();
            for (const std::string& text : axis.values) {
                generators.insert(text == "counter" ? GeneratorKind::Counter
                                                    : GeneratorKind::Classic);
            }
        }
    }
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
    const std::vector<std::string> observers = StudyObserverNames();
    for (const std::string& name : design.observe) {
        if (std::find(observers.begin(), observers.end(), name) == observers.end()) {
            return "observe: " + name + " is not an observer";
        }
    }
    if (design.replicates < 1 || design.replicates > kMaxReplicates) {
        return "replicates: enter a whole number from 1 to " + std::to_string(kMaxReplicates);
    }
    // Cannot overflow: the count is at most 1000000 before each multiplication and an axis has at
    // most 10000 values, so the product stays below about 10^10 before the limit is tested.
    // Without axes it is at most 128.
    std::int64_t rows = design.replicates;
    // The shortest series and the longest window any point has: every point's grid must fit
    // its series.
    int shortest = design.base.sim.m_nLength;
    // Starts from the base's window and is replaced, not extended, when the windows are varied,
    // because then no row uses the base's value. The shortest length works the same way.
    int longest = design.base.grid.maxWindow;
    for (std::size_t a = 0; a < design.axes.size(); ++a) {
        const SweepAxis& axis = design.axes[a];
        const StudyField* parameter = SweepParameterOf(axis.name);
        if (parameter == nullptr || !parameter->variable) {
            return "'" + axis.name + "': not a parameter to vary";
        }
        // Varying the block count cannot switch the estimators on; the base decides whether the
        // rows have them.
        if (axis.name == "cscv_blocks" && design.base.cscvBlocks == 0) {
            return "cscv_blocks: the rows have no CSCV estimate to vary (ask for the estimators)";
        }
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
        int axisShortest = std::numeric_limits<int>::max();
        int axisLongest = 0;
        for (const std::string& text : axis.values) {
            // Axes may be built without ParseSweepAxis, so every text is set again, now on a copy
            // of the real base, and duplicates are again compared in canonical form.
            StudySetup scratch = design.base;
            std::string refusal;
            if (!SetParameter(*parameter, scratch, text, &refusal)) {
                return axis.name + ": " + text + " is not accepted; " + refusal;
            }
            if (!seen.insert(parameter->Text(scratch)).second) {
                return axis.name + ": " + text + " is given twice";
            }
            axisShortest = std::min(axisShortest, static_cast<int>(scratch.sim.m_nLength));
            axisLongest = std::max(axisLongest, scratch.grid.maxWindow);
        }
        // The extremes are gathered for every axis but matter only for the one that varies that
        // field. Lengths 500 and 2000 make the shortest 500, whatever the base's length is.
        if (axis.name == "length") {
            shortest = axisShortest;
        }
        if (axis.name == "windows") {
            longest = axisLongest;
        }
        rows *= static_cast<std::int64_t>(axis.values.size());
        if (rows > kMaxSweepRows) {
            return "the sweep has more than " + std::to_string(kMaxSweepRows) + " rows";
        }
    }
    // One check covers all points. The grid is a product, so the longest window does meet the
    // shortest series in some row: with lengths 500, 2000 and windows 50, 100 it is the point 500
    // with 100. If that one fits, the others do too.
    SettingGrid widest = design.base.grid;
    widest.maxWindow = longest;
    if (std::string problem = GridLengthProblem(widest, shortest); !problem.empty()) {
        return "windows: " + problem;
    }
    // Every rule and price model the points use must take the base study and the values of
    // the axes of the fields they add.
    auto used = [&](const std::string& column, const std::string& base) {
        // Gives the values a column takes over the whole sweep: those of its axis, or else the
        // base's single value.
        for (const SweepAxis& axis : design.axes) {
            if (axis.name == column) {
                return axis.values;
            }
        }
        return std::vector<std::string>{base};
    };
    const std::vector<std::string> rules = used("rule", design.base.rule);
    const std::vector<std::string> models = used("model", design.base.model);
    std::vector<const SweepAxis*> extraAxes;
    for (const SweepAxis& axis : design.axes) {
        // The pointer needs no test, because the loop over the axes has already refused unknown
        // names.
        if (SweepParameterOf(axis.name)->extra) {
            extraAxes.push_back(&axis);
        }
    }
    // With only the default rule and model and no extra fields, the combinations below have
    // nothing to add to the checks already made.
    if (rules == std::vector<std::string>{kDefaultRuleName} &&
        models == std::vector<std::string>{kDefaultModelName} && design.base.extras.empty() &&
        extraAxes.empty()) {
        return {};
    }
    // A field given to the sweep must be a field of some row: a row drops those of other rules
    // and models (SweepPointAt), which are refused only when no row has them.
    std::set<std::string> declared;
    for (const std::string& rule : rules) {
        for (const std::string& model : models) {
            StudySetup scratch;
            scratch.rule = rule;
            scratch.model = model;
            // Rule and model must both be known before their declared fields are collected;
            // StudyProblem supplies the wording of the refusal.
            if (FindRule(rule) == nullptr || FindPriceModel(model) == nullptr) {
                return StudyProblem(scratch);
            }
            for (const ExtraField& field : DeclaredFields(scratch)) {
                declared.insert(field.name);
            }
        }
    }
    std::vector<std::string> given;
    for (const auto& [name, text] : design.base.extras) {
        given.push_back(name);
    }
    for (const SweepAxis* axis : extraAxes) {
        given.push_back(axis->name);
    }
    // A name has to be declared by at least one combination, not by all. A field that only
    // ma-cross has is accepted when the rule axis holds ttest and ma-cross, and refused when ttest
    // is the only rule.
    for (const std::string& name : given) {
        if (declared.count(name) == 0) {
            return name + ": not a field of " + OfEvery("rule", rules) + " or " +
                   OfEvery("model", models);
        }
    }
    for (const std::string& rule : rules) {
        for (const std::string& model : models) {
            // Builds the study as a row of this rule and model would hold it. Both are set before
            // the extras are filtered, because RowHasField decides by them; without the filter,
            // StudyProblem would see fields that belong to another rule or model.
            StudySetup scratch = design.base;
            scratch.rule = rule;
            scratch.model = model;
            std::erase_if(scratch.extras,
                          [&](const auto& held) { return !RowHasField(scratch, held.first); });
            if (std::string problem = StudyProblem(scratch); !problem.empty()) {
                return problem;
            }
            // Values of the extra axes are tried one at a time on this study, so axes of 3 and 4
            // values take 7 checks for each rule and model instead of 12. Axes this combination
            // does not have are passed over, as its rows leave those cells empty.
            for (const SweepAxis* axis : extraAxes) {
                if (!RowHasField(scratch, axis->name)) {
                    continue;
                }
                for (const std::string& text : axis->values) {
                    StudySetup point = scratch;
                    SetStudyParameter(point, axis->name, text, nullptr);
                    if (std::string problem = StudyProblem(point); !problem.empty()) {
                        return problem;
                    }
                }
            }
        }
    }
    return {};
}

} // namespace zorvane
