#include "cli/options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <thread>
#include <utility>

#include "cli/run.h"
#include "core/grid.h"

namespace zorvane::cli {
namespace {

std::int32_t ClockSeed() {
    // The current time in whole seconds, as a 32-bit value (wraps modulo 2^32).
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::time(nullptr)));
}

} // namespace

bool ParseWhole(const std::string& text, long long min, long long max, long long* value) {
    long long parsed = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, parsed);
    if (text.empty() || error != std::errc() || end != last || parsed < min || parsed > max) {
        return false;
    }
    *value = parsed;
    return true;
}

bool ParseUnsigned64(const std::string& text, std::uint64_t* value) {
    std::uint64_t parsed = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, parsed);
    if (text.empty() || error != std::errc() || end != last) {
        return false;
    }
    *value = parsed;
    return true;
}

OptionDeclaration& CommandDeclaration::Option(std::string optionName, std::string typeName,
                                              std::string description, OptionValue& value) {
    OptionDeclaration& option = options.emplace_back();
    option.name = std::move(optionName);
    option.typeName = std::move(typeName);
    option.description = std::move(description);
    option.value = &value;
    return option;
}

void CommandDeclaration::Flag(std::string optionName, std::string description, bool& value,
                              std::string needs) {
    OptionDeclaration& option = options.emplace_back();
    option.name = std::move(optionName);
    option.description = std::move(description);
    option.flag = &value;
    option.needs = std::move(needs);
}

void CommandDeclaration::List(std::string optionName, std::string typeName, std::string description,
                              std::vector<std::string>& values, ListStyle style) {
    OptionDeclaration& option = options.emplace_back();
    option.name = std::move(optionName);
    option.typeName = std::move(typeName);
    option.description = std::move(description);
    option.list = &values;
    option.listStyle = style;
}

void ParameterOptions::Add(CommandDeclaration& command, bool withSample) {
    const SimParams simDefaults;
    const HistParams histDefaults;
    const std::string seedHelp =
        withSample
            ? "Seed of the random stream: a whole number from -2147483648 to 2147483647, with "
              "--generator counter from 0 to 18446744073709551615 (default: the current time in "
              "seconds). The classic generator makes an even seed odd, so seeds 2k and 2k + 1 "
              "give the same study, and nearby seeds reuse each other's numbers: for loops over "
              "seeds use --generator counter"
            : "Seed of the random stream: a whole number from -2147483648 to 2147483647 "
              "(default: the current time in seconds)";
    command.Option("--seed", "S", seedHelp, seed_);
    entries_.clear();
    // The parser keeps the address of each entry's value: the vector must never reallocate.
    entries_.reserve(Fields().size());
    for (const FieldEntry& field : Fields()) {
        if (field.record == Record::Hist && !withSample) {
            continue;
        }
        Entry& entry = entries_.emplace_back();
        entry.field = &field;
        const double defaultValue = GetField(simDefaults, histDefaults, field);
        const bool radio = field.kind == FieldKind::Radio;
        const std::string shownDefault =
            radio ? ChoiceOf(field, Front::BatchTool, static_cast<int>(defaultValue))
                  : FormatPlain(defaultValue);
        const std::string typeName = radio ? std::string(field.words[0]) + "|" + field.words[1]
                                           : (field.kind == FieldKind::Double ? "X" : "N");
        // The model's terms first, then the dialog's words for what it accepts.
        command.Option(field.option, typeName,
                       std::string(field.meaning ? field.meaning : "") + "; " +
                           AcceptsMessage(field, Front::BatchTool) + " (default " + shownDefault +
                           ")",
                       entry.value);
    }
}

void ParameterOptions::Resolve(bool wide) {
    sim = SimParams{};
    hist = HistParams{};
    for (const Entry& entry : entries_) {
        if (!entry.value.given) {
            continue;
        }
        const FieldEntry& field = *entry.field;
        std::string error;
        const std::optional<double> value =
            ParseField(field, entry.value.text, &error, Front::BatchTool);
        if (!value) {
            throw Failure(kExitUsage, std::string(field.option) + ": " + error);
        }
        SetField(sim, hist, field, *value);
    }
    if (!seed_.given) {
        seed = ClockSeed();
        wideSeed = static_cast<std::uint64_t>(std::time(nullptr));
        return;
    }
    if (wide) {
        if (!ParseUnsigned64(seed_.text, &wideSeed)) {
            throw Failure(kExitUsage, "--seed: with --generator counter enter a whole number "
                                      "from 0 to 18446744073709551615");
        }
        return;
    }
    long long value = 0;
    if (!ParseWhole(seed_.text, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), &value)) {
        throw Failure(kExitUsage, "--seed: enter a whole number from -2147483648 to 2147483647");
    }
    seed = static_cast<std::int32_t>(value);
}

bool ParameterOptions::SeedGiven() const {
    return seed_.given;
}

void ThreadsOption::Add(CommandDeclaration& command, const std::string& note) {
    command.Option("--threads", "T",
                   "Worker threads: a whole number from 1 to " + std::to_string(kMax) +
                       " (default " + std::to_string(Default()) + ", the number of cores); " + note,
                   value_);
}

int ThreadsOption::Resolve() const {
    if (!value_.given) {
        return Default();
    }
    long long threads = 0;
    if (!ParseWhole(value_.text, 1, kMax, &threads)) {
        throw Failure(kExitUsage,
                      "--threads: enter a whole number from 1 to " + std::to_string(kMax));
    }
    return static_cast<int>(threads);
}

int ThreadsOption::Default() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMax));
}

void GridOptions::Add(CommandDeclaration& command) {
    command.Option("--windows", "A:B",
                   "Window lengths A to B of the settings searched: two whole numbers A:B with " +
                       std::to_string(kLowestWindow) + " <= A <= B <= " +
                       std::to_string(kHighestWindow) + ", B below --length (default 3:7)",
                   windows);
    command.Option("--levels", "K",
                   "Number K of significance levels searched, level k = 0.005 + k x 0.0121875: a "
                   "whole number from 1 to " +
                       std::to_string(kMaxLevelCount) + " (default 16)",
                   levels);
    command.Option("--level-list", "P,...",
                   "The significance levels searched, in this order: 1 to " +
                       std::to_string(kMaxLevelCount) +
                       " numbers above 0 and at most 1, separated by commas",
                   levelList);
}

const char* CriterionName(Criterion criterion) {
    return ChoiceOf(FieldOf(&SimParams::m_nOptimType), Front::BatchTool, OptimTypeOf(criterion));
}
const char* SideName(Side side) {
    return ChoiceOf(FieldOf(&SimParams::m_nShow), Front::BatchTool, ShowOf(side));
}

std::string Fixed(double value, int decimals) {
    if (std::isnan(value)) {
        return "n/a";
    }
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string RoundTrip(double value) {
    return FormatShortest(value);
}

} // namespace zorvane::cli
