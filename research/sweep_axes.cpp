// The sweep's parameters and axes: their names, the values an axis takes, and the check of a
// whole design.
#include "research/sweep.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "research/sweep_parameters.h"

namespace zorvane {
using namespace sweep_detail;
namespace {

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
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.12g", value);
    return std::strtod(buffer, nullptr);
}

std::vector<double> GeneratedValues(std::string_view design, bool log, bool whole,
                                    const std::string& name, std::string* error) {
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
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
    if (countText.empty() || ec != std::errc() || end != countText.data() + countText.size() ||
        count < 1 || count > kMaxAxisValues) {
        *error = name + ": COUNT of " + form + " must be a whole number from 1 to " +
                 std::to_string(kMaxAxisValues);
        return {};
    }
    if (log && (*start <= 0 || *stop <= 0)) {
        *error = name + ": START and STOP of log:START:STOP:COUNT must be above 0";
        return {};
    }
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(count));
    for (long long i = 0; i < count; ++i) {
        double value = *start;
        if (i > 0 && i == count - 1) {
            value = *stop;
        } else if (i > 0) {
            const double t = static_cast<double>(i) / static_cast<double>(count - 1);
            value = log ? std::exp(std::log(*start) + (std::log(*stop) - std::log(*start)) * t)
                        : *start + (*stop - *start) * t;
            value = Tidy(value);
        }
        if (whole) {
            value = std::nearbyint(value);
        }
        values.push_back(value);
    }
    return values;
}

} // namespace

// --- parameters and axes ----------------------------------------------------------------------

std::vector<std::string> SweepParameterNames() {
    std::vector<std::string> names;
    for (const Param& param : AllParams()) {
        if (param.Variable()) {
            names.push_back(param.Column());
        }
    }
    return names;
}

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

std::string StudyParameterText(const StudySetup& study, std::string_view name) {
    const Param param = ParamByName(name);
    return param ? param.Text(study) : std::string();
}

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
        message = (given.empty() ? std::string("no parameter named") : "'" + given + "'") +
                  ": not a parameter to vary; give one of " + names +
                  (given == "seed" ? " (--replicates gives each point several seeds)" : "") +
                  (param ? " (vary levels, the number of even levels)" : "");
        return std::nullopt;
    }
    SweepAxis axis;
    axis.name = param.Column();
    values = TrimBlanks(values);
    if (values.empty()) {
        message = axis.name + ": the list of values is empty";
        return std::nullopt;
    }
    std::vector<std::string> texts;
    const bool log = values.starts_with("log:");
    if (param.Numeric() && (log || values.find(':') != std::string_view::npos)) {
        const std::vector<double> numbers = GeneratedValues(log ? values.substr(4) : values, log,
                                                            param.Whole(), axis.name, &message);
        if (numbers.empty()) {
            return std::nullopt;
        }
        for (const double value : numbers) {
            const std::optional<std::string> text = param.NumberText(value);
            if (!text) {
                message = axis.name + ": " + FormatShortest(value) + " is not accepted; " +
                          param.Accepts();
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
            if (item.empty()) {
                message = axis.name + ": a value of the list is empty";
                return std::nullopt;
            }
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
        if (static_cast<std::int64_t>(texts.size()) > kMaxAxisValues) {
            message = axis.name + ": at most " + std::to_string(kMaxAxisValues) + " values";
            return std::nullopt;
        }
    }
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
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) {
        if (error != nullptr) {
            *error = "give NAME=LIST, NAME=START:STOP:COUNT or NAME=log:START:STOP:COUNT";
        }
        return std::nullopt;
    }
    return ParseSweepAxis(argument.substr(0, equals), argument.substr(equals + 1), error);
}

std::string CheckSweep(const SweepDesign& design) {
    if (const FieldEntry* field =
            FirstInvalid(design.base.sim, design.base.hist, Front::BatchTool)) {
        return std::string(field->jsonKey) + ": " + AcceptsMessage(*field, Front::BatchTool);
    }
    if (std::string problem = GridProblem(design.base.grid); !problem.empty()) {
        return problem;
    }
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
            StudySetup scratch = design.base;
            std::string refusal;
            if (!param.Set(scratch, text, &refusal)) {
                return axis.name + ": " + text + " is not accepted; " + refusal;
            }
            if (!seen.insert(param.Text(scratch)).second) {
                return axis.name + ": " + text + " is given twice";
            }
            axisShortest = std::min(axisShortest, static_cast<int>(scratch.sim.m_nLength));
            axisLongest = std::max(axisLongest, scratch.grid.maxWindow);
        }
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
    SettingGrid widest = design.base.grid;
    widest.maxWindow = longest;
    if (std::string problem = GridLengthProblem(widest, shortest); !problem.empty()) {
        return "windows: " + problem;
    }
    return {};
}

} // namespace zorvane
