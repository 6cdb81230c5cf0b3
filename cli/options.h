// What the commands share: refusals, their options as plain declarations that the parser (run.cpp,
// the one file that knows the command-line library) turns into the real parser and fills, the
// parameter options validated with the one table of fields, and number formatting.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/criterion.h"
#include "core/params.h"

namespace zorvane::cli {

/// A refusal that ends the command: the exit status and a one-line message for standard error.
class Failure : public std::runtime_error {
public:
    Failure(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

/// Whole number in [min, max] from text that holds nothing else, or nothing.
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

/// --seed, the simulation record and, for the sample, the sample record, entered as text and
/// checked with the parameter table so that the words are the dialogs' own.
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
        const FieldEntry* field = nullptr;
        OptionValue value;
    };
    std::vector<Entry> entries_;
    OptionValue seed_;
};

/// --threads T: worker threads, a whole number from 1 to 1024, by default one per core.
class ThreadsOption {
public:
    static constexpr int kMax = 1024;
    /// Declares the option; `note` ends its description.
    void Add(CommandDeclaration& command, const std::string& note);
    /// The given count, or one per core. Throws Failure with status 2 for a bad count.
    int Resolve() const;
    /// One per core (1 when the system does not tell), at most kMax.
    static int Default();

private:
    OptionValue value_;
};

/// --windows A:B, --levels K and --level-list P,...: the grid of settings searched, as given.
struct GridOptions {
    /// Declares the three options.
    void Add(CommandDeclaration& command);
    /// Any of the three was given.
    bool Given() const { return windows.given || levels.given || levelList.given; }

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
