// What the commands share: refusals, their options as plain declarations that the parser (run.cpp,
// the one file that knows the command-line library) turns into the real parser and fills, the
// parameter options validated with the one table of fields, and number formatting.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/criterion.h"
#include "core/params.h"
#include "study/study.h"
#include "study/study_fields.h"

namespace zorvane::cli {

/// A refusal that ends the command: the exit status and a one-line message for standard error.
class Failure : public std::runtime_error {
public:
    Failure(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

/// Whole number in [min, max] from text that holds nothing else (an optional sign and digits),
/// or nothing.
bool ParseWhole(const std::string& text, long long min, long long max, long long* value);
/// Whole number from 0 to 2^64 - 1 from text that holds nothing else, or nothing.
bool ParseUnsigned64(const std::string& text, std::uint64_t* value);

/// An option's value as parsed: whether it was given, and its text.
struct OptionValue {
    bool given = false;
    std::string text;
};

/// How a list option takes its values: one per occurrence, repeated (`--vary A --vary B`), or
/// several after one occurrence (`--merge A B C`).
enum class ListStyle { Repeated, Several };

/// One option of a command: a value (`value`), a flag (`flag`) or a list (`list`).
struct OptionDeclaration {
    std::string name;        // "--length"
    std::string typeName;    // what the help shows for the value: "N", "FILE"
    std::string description; // the help line
    OptionValue* value = nullptr;
    bool* flag = nullptr;
    std::vector<std::string>* list = nullptr;
    ListStyle listStyle = ListStyle::Repeated;
    std::string needs;     // a flag only taken together with this other option
    bool required = false; // the command is refused without it
};

/// A subcommand of the tool as the parser builds it: name, help texts and options in help order.
struct CommandDeclaration {
    std::string name;
    std::string description;
    std::string footer;
    std::vector<OptionDeclaration> options;

    /// Declares an option that takes one value; the parser fills `value`. The reference is to
    /// the new declaration, valid until the next one.
    OptionDeclaration& Option(std::string optionName, std::string typeName, std::string description,
                              OptionValue& value);
    /// Declares a flag; with `needs`, the parser refuses it without that option.
    void Flag(std::string optionName, std::string description, bool& value, std::string needs = {});
    /// Declares an option whose values the parser appends to `values`.
    void List(std::string optionName, std::string typeName, std::string description,
              std::vector<std::string>& values, ListStyle style);
};

/// --seed, the simulation record and, for the sample, the sample record: declared, helped and
/// checked from the study's table, so that the words are the dialogs' own.
class ParameterOptions {
public:
    /// Declares the options; `withSample` adds --sample-volume and --hist-size.
    void Add(CommandDeclaration& command, bool withSample);
    /// Checks the given values, fields in exchange order first, then the seed, and fills the
    /// records. Throws Failure with status 2 naming the first refused option. With `wideSeed`
    /// (the counter generator) the seed is any 64-bit value, 0 to 2^64 - 1, into wideSeed;
    /// else a signed 32-bit one into seed.
    void Resolve(bool wideSeed = false);
    /// --seed was given.
    bool SeedGiven() const;

    std::int32_t seed = 0;
    std::uint64_t wideSeed = 0;
    SimParams sim;
    HistParams hist;

private:
    struct Entry {
        const StudyField* row = nullptr;
        OptionValue value;
    };
    std::vector<Entry> entries_;
    OptionValue seed_;
};

/// One option of the study's table as a command has it: declared under the row's option with
/// the row's help (or the command's own words for it), and set into a study through the row.
class StudyOption {
public:
    /// `name`: the row's name ("generator", "rule").
    explicit StudyOption(std::string_view name);
    /// Declares it. A choice shows its words as the value ("classic|counter"); the help is the
    /// row's, with its default for a rule or a model, unless `help` is given.
    void Add(CommandDeclaration& command, std::string help = {});
    bool Given() const { return value_.given; }
    /// The row's name.
    const std::string& Name() const { return name_; }
    /// Sets it into `setup` when given; throws Failure with status 2 and "--option: refusal".
    void Resolve(StudySetup& setup) const;

private:
    const StudyField& Row() const;

    std::string name_;
    mutable const StudyField* row_ = nullptr;
    OptionValue value_;
};

/// The options of the fields that the registered rules and price models add (the study table's
/// rows after --model), each as its row declares and reads it.
class ExtraOptions {
public:
    /// Declares them all, or with `which` those rows it takes.
    void Add(CommandDeclaration& command,
             const std::function<bool(const StudyField&)>& which = nullptr);
    /// Sets the given ones into setup.extras; throws Failure with status 2 naming the option.
    void Resolve(StudySetup& setup) const;
    /// The names of the rows given, at their defaults too (which setup.extras does not hold).
    std::vector<std::string> Given() const;

private:
    std::vector<StudyOption> options_;
};

/// --threads T: worker threads, a whole number from 1 to 1024, by default one per core.
class ThreadsOption {
public:
    static constexpr int kMax = 1024;
    /// Declares the option; `note` ends its description. With `byWork` the default is chosen
    /// by the amount of work (see StudyThreads), else one per core.
    void Add(CommandDeclaration& command, const std::string& note, bool byWork = false);
    /// The given count, or the default: one per core, or 0 (by the work) when declared so.
    /// Throws Failure with status 2 for a bad count.
    int Resolve() const;
    /// One per core (1 when the system does not tell), at most kMax.
    static int Default();

private:
    OptionValue value_;
    bool byWork_ = false;
};

/// --windows A:B, --levels K and --level-list P,...: the grid of settings searched, as given;
/// declared, helped and read by the study table's rows.
struct GridOptions {
    /// Declares the three options.
    void Add(CommandDeclaration& command);
    /// Any of the three was given.
    bool Given() const { return windows.given || levels.given || levelList.given; }
    /// Sets the given ones into `grid`: the windows, then the levels or the level list (not
    /// both). Throws Failure with status 2 naming the refused option. The windows' fit to the
    /// series is the caller's to check.
    void Resolve(SettingGrid& grid) const;

    OptionValue windows, levels, levelList;
};

/// "profit"/"ratio" and "base"/"test", as the options take them.
const char* CriterionName(Criterion criterion);
const char* SideName(Side side);

/// A value with `decimals` fixed decimals; "n/a" when it is not a number.
std::string Fixed(double value, int decimals);
/// Shortest text that reads back to the same double ("nan", "inf" and "-inf" as such).
std::string RoundTrip(double value);

} // namespace zorvane::cli
