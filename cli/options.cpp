/*
 * Declares command options and later turns their text into typed settings. Each option group is
 * used in the same order: Add hands the parser pointers to the OptionValue objects the group owns,
 * the parser fills them, and Resolve checks and converts the text. The groups must therefore stay
 * at one address from Add until parsing ends. A refused value becomes a Failure with the usage
 * status, its message opening with the option's name. The functions at the end format choices and
 * numbers for output.
 */
#include "cli/options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

#include "cli/run.h"
#include "core/grid.h"
#include "core/number_text.h"

namespace zorvane::cli {
namespace {

std::int32_t ClockSeed() {
    // The current time in whole seconds, as a 32-bit value (wraps modulo 2^32).
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::time(nullptr)));
}

} // namespace

bool ParseWhole(const std::string& text, long long min, long long max, long long* value) {
    // The study table's reader of whole numbers, as every option reads them.
    const std::optional<std::int64_t> parsed = number_text::ParseInteger(text);
    // `value` is written only on success: with a range of 1 to 1024, the text "1025" returns false
    // and leaves the caller's number as it was.
    if (!parsed || *parsed < min || *parsed > max) {
        return false;
    }
    *value = *parsed;
    return true;
}

bool ParseUnsigned64(const std::string& text, std::uint64_t* value) {
    std::uint64_t parsed = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars skips no blanks and takes no sign for an unsigned type, so " 7", "+7" and "-7"
    // fail at once. "7x" parses but stops before the end, and 18446744073709551616 reports out of
    // range; the test below refuses both.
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
    const std::string seedHelp =
        withSample
            ? "Seed of the random stream: a whole number from -2147483648 to 2147483647, with "
              "--generator counter from 0 to 18446744073709551615 (default: the current time in "
              "seconds). The classic generator makes an even seed odd, so seeds 2k and 2k + 1 "
              "give the same study, and nearby seeds reuse each other's numbers: for loops over "
              "seeds use --generator counter"
            : "Seed of the random stream: a whole number from -2147483648 to 2147483647 "
              "(default: the current time in seconds)";
    const StudyField& seed = *FindStudyField("seed");
    command.Option(seed.option, seed.value, seedHelp, seed_);
    entries_.clear();
    // The parser keeps the address of each entry's value: the vector must never reallocate.
    entries_.reserve(Fields().size());
    const StudySetup defaults;
    for (const StudyField& row : StudyFields()) {
        // A row without an entry has no record field, which AcceptsMessage below needs to word the
        // accepted values.
        if (row.entry == nullptr || (row.entry->record == Record::Hist && !withSample)) {
            continue;
        }
        Entry& entry = entries_.emplace_back();
        entry.row = &row;
        const bool choice = row.kind == StudyFieldKind::Choice;
        const std::string shownDefault =
            choice ? row.DefaultText() : FormatPlain(row.Number(defaults));
        // The model's terms first, then the dialog's words for what it accepts.
        command.Option(row.option, row.value,
                       row.help + "; " + AcceptsMessage(*row.entry, Front::BatchTool) +
                           " (default " + shownDefault + ")",
                       entry.value);
    }
}

// Given texts go into a fresh StudySetup, so options left out take its defaults, whatever sim and
// hist held before. The members are assigned only once every parameter text was accepted, so a
// refused parameter leaves the earlier records in place. The seed comes last, and a refused seed
// therefore finds sim and hist already replaced.
void ParameterOptions::Resolve(bool wide) {
    StudySetup setup;
    for (const Entry& entry : entries_) {
        if (!entry.value.given) {
            continue;
        }
        std::string error;
        if (!entry.row->Set(setup, entry.value.text, &error)) {
            throw Failure(kExitUsage, entry.row->option + ": " + error);
        }
    }
    sim = setup.sim;
    hist = setup.hist;
    if (!seed_.given) {
        // Without --seed both forms are set from the clock, so the caller can use either, whatever
        // `wide` says. They are separate readings and may differ by a second.
        seed = ClockSeed();
        wideSeed = static_cast<std::uint64_t>(std::time(nullptr));
        return;
    }
    // A given seed fills one member only: here `seed` keeps its value, and the path below leaves
    // `wideSeed` alone.
    if (wide) {
        // The sample's counter seed takes the whole unsigned 64-bit range, beyond the table's.
        if (!ParseUnsigned64(seed_.text, &wideSeed)) {
            throw Failure(kExitUsage, "--seed: with --generator counter enter a whole number "
                                      "from 0 to 18446744073709551615");
        }
        return;
    }
    std::string error;
    if (!SetStudySeed(setup, seed_.text, &error)) {
        throw Failure(kExitUsage, "--seed: " + error);
    }
    seed = static_cast<std::int32_t>(setup.seed);
}

bool ParameterOptions::SeedGiven() const {
    return seed_.given;
}

void ThreadsOption::Add(CommandDeclaration& command, const std::string& note, bool byWork) {
    byWork_ = byWork;
    const std::string fallback =
        byWork ? "default by the amount of work: one for a small study, up to " +
                     std::to_string(Default()) + ", the number of cores"
               : "default " + std::to_string(Default()) + ", the number of cores";
    command.Option("--threads", "T",
                   "Worker threads: a whole number from 1 to " + std::to_string(kMax) + " (" +
                       fallback + "); " + note,
                   value_);
}

int ThreadsOption::Resolve() const {
    if (!value_.given) {
        return byWork_ ? 0 : Default();
    }
    long long threads = 0;
    if (!ParseWhole(value_.text, 1, kMax, &threads)) {
        throw Failure(kExitUsage,
                      "--threads: enter a whole number from 1 to " + std::to_string(kMax));
    }
    return static_cast<int>(threads);
}

int ThreadsOption::Default() {
    // hardware_concurrency returns 0 when the number is unknown, which becomes one thread; 2048
    // cores would be cut to 1024.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMax));
}

StudyOption::StudyOption(std::string_view name) : name_(name) {}

const StudyField& StudyOption::Row() const {
    // Looked up when first used, after every rule and model of the program has registered.
    if (row_ == nullptr) {
        // The result is cached in the mutable row_, so const methods can look it up. An unknown
        // name is a mistake in the program, not in the user's input, hence logic_error rather than
        // Failure.
        row_ = FindStudyField(name_);
        if (row_ == nullptr) {
            throw std::logic_error("no option of the study is named " + name_);
        }
    }
    return *row_;
}

void StudyOption::Add(CommandDeclaration& command, std::string help) {
    const StudyField& row = Row();
    if (help.empty()) {
        help = row.help;
        // A field whose default is no text (a file not given) shows none.
        if (row.shownAwayFromDefault && !row.DefaultText().empty()) {
            help += " (default " + row.DefaultText() + ")";
        }
    }
    command.Option(row.option, row.value, help, value_);
}

void StudyOption::Resolve(StudySetup& setup) const {
    if (!value_.given) {
        return;
    }
    std::string error;
    if (!Row().Set(setup, value_.text, &error)) {
        throw Failure(kExitUsage, Row().option + ": " + error);
    }
}

// Counting first gives the exact capacity, and both passes use the same test, so `which` must
// answer alike for a row each time. An empty `which` takes each row that has an extra.
void ExtraOptions::Add(CommandDeclaration& command,
                       const std::function<bool(const StudyField&)>& which) {
    options_.clear();
    const auto taken = [&](const StudyField& row) {
        return row.extra.has_value() && (!which || which(row));
    };
    std::size_t count = 0;
    for (const StudyField& row : StudyFields()) {
        count += taken(row) ? 1 : 0;
    }
    // The parser keeps the address of each option's value: the vector must never reallocate.
    options_.reserve(count);
    for (const StudyField& row : StudyFields()) {
        if (taken(row)) {
            options_.emplace_back(row.name).Add(command);
        }
    }
}

// Options are set in table order and the first refusal throws, so `setup` may already hold the
// earlier ones.
void ExtraOptions::Resolve(StudySetup& setup) const {
    for (const StudyOption& option : options_) {
        option.Resolve(setup);
    }
}

std::vector<std::string> ExtraOptions::Given() const {
    std::vector<std::string> names;
    for (const StudyOption& option : options_) {
        if (option.Given()) {
            names.push_back(option.Name());
        }
    }
    return names;
}

namespace {

// The grid's rows and the options that hold their text.
struct GridRow {
    const char* name;
    // A pointer to member lets one constant table serve Add and Resolve on whichever GridOptions
    // object they run.
    OptionValue GridOptions::*value;
};
constexpr GridRow kGridRows[] = {{"windows", &GridOptions::windows},
                                 {"levels", &GridOptions::levels},
                                 {"level_list", &GridOptions::levelList}};

} // namespace

void GridOptions::Add(CommandDeclaration& command) {
    for (const GridRow& grid : kGridRows) {
        const StudyField& row = *FindStudyField(grid.name);
        // The level list's default is the levels' own.
        const std::string shownDefault =
            row.name == "level_list" ? "" : " (default " + row.DefaultText() + ")";
        command.Option(row.option, row.value, row.help + shownDefault, this->*grid.value);
    }
}

// Work happens on a copy that starts from the caller's grid: parts not given keep their values,
// and a refusal leaves `grid` untouched.
void GridOptions::Resolve(SettingGrid& grid) const {
    StudySetup setup;
    setup.grid = grid;
    for (const GridRow& entry : kGridRows) {
        // Tested at the levels row, before either levels text is read, so giving both is refused
        // even when each is valid. A bad --windows is reported first, as its row comes earlier.
        if (entry.value == &GridOptions::levels && levels.given && levelList.given) {
            throw Failure(kExitUsage, "--level-list: give either --levels or --level-list");
        }
        const OptionValue& value = this->*entry.value;
        const StudyField& row = *FindStudyField(entry.name);
        std::string error;
        if (value.given && !row.Set(setup, value.text, &error)) {
            throw Failure(kExitUsage, row.option + ": " + error);
        }
    }
    grid = setup.grid;
}

// The criterion is mapped to the number its record field stores, and the field's own choice word
// for that number is returned, so output and options share one vocabulary.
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
    // The largest double has 309 digits before the point; with sign, point and terminator that is
    // 312 bytes, leaving room for 200 decimals. snprintf cuts longer text instead of overrunning
    // the buffer.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string RoundTrip(double value) {
    return FormatShortest(value);
}

} // namespace zorvane::cli
