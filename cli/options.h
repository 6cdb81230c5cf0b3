// What row and sample share: refusals, the parameter options validated with the one table of
// fields, number formatting and the JSON helpers.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/parser_fwd.h"
#include "core/params.h"

namespace zorvane::cli {

using Json = nlohmann::ordered_json;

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

/// --seed, the simulation record and, for the sample, the sample record, entered as text and
/// checked with the parameter table so that the words are the dialogs' own.
class ParameterOptions {
public:
    /// Adds the options to `app`; `withSample` adds --sample-volume and --hist-size.
    void Add(CLI::App& app, bool withSample);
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
        const FieldSpec* field = nullptr;
        std::string text;
        CLI::Option* handle = nullptr;
    };
    std::vector<Entry> entries_;
    std::string seedText_;
    CLI::Option* seedHandle_ = nullptr;
};

/// --threads T: worker threads, a whole number from 1 to 1024, by default one per core.
class ThreadsOption {
public:
    static constexpr int kMax = 1024;
    /// Adds the option; `note` ends its description.
    void Add(CLI::App& app, const std::string& note);
    /// The given count, or one per core. Throws Failure with status 2 for a bad count.
    int Resolve() const;
    /// One per core (1 when the system does not tell), at most kMax.
    static int Default();

private:
    std::string text_;
    CLI::Option* handle_ = nullptr;
};

/// A double for JSON: not a number -> null, infinities -> "inf" and "-inf".
Json JsonNumber(double value);
/// The simulation record by member name without prefix; with `hist`, the sample record too.
Json ParametersJson(const SimParams& sim, const HistParams* hist);
/// The text of one JSON object and a line end.
std::string DumpJson(const Json& json);

/// "profit"/"ratio" and "base"/"test", as the options take them.
const char* CriterionName(int optimType);
const char* SideName(int show);

/// A value with `decimals` fixed decimals; "n/a" when it is not a number.
std::string Fixed(double value, int decimals);
/// Shortest text that reads back to the same double ("nan", "inf" and "-inf" as such).
std::string RoundTrip(double value);

} // namespace zorvane::cli
