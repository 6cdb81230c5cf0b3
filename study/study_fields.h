// Every option of a study in one table: the fields of the two records (core/params' rows, which
// the dialogs and the document keep using), then the seed, the generator, the grid of settings,
// the CSCV estimate's blocks, the rule and the price model. The batch tool's options and help,
// the sweep's axes and columns and the Python keywords and docstrings are read from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"
#include "study/study.h"

namespace zorvane {

/// What a row's value is: a whole number, a decimal number, one of named choices, or text of
/// its own form (the windows "3:7", the level list "0.05,0.1").
enum class StudyFieldKind { Whole, Number, Choice, Text };

/// The estimate of over-fitting's blocks: even, from 2 to 20 (0: no estimators).
inline constexpr int kStudyMinCscvBlocks = 2;
inline constexpr int kStudyMaxCscvBlocks = 20;

/// One option of a study.
struct StudyField {
    std::string name{};                // column and JSON key: "noise", "windows"
    std::string option{};              // batch-tool option: "--noise"
    const char* documentKey = nullptr; // document file key, or nullptr when the document has none
    std::string keyword{};             // Python keyword: "noise", "lambda_"
    std::string value{};               // what help texts call its value: "X", "N", "A:B", "NAME"
    std::string unit{};                // "price units per step"; empty for a count or a choice
    std::string help{};                // what it is in the model, for help texts and docstrings
    StudyFieldKind kind = StudyFieldKind::Text;
    /// The record field the row edits, or nullptr for the study's own options.
    const FieldEntry* entry = nullptr;
    FieldRange dialogRange{}; // unbounded where no dialog edits it
    FieldRange batchRange{};
    /// A sweep parameter: it has a column of the sweep's table (the seed has one of its own).
    bool sweepParameter = false;
    /// An axis of a sweep may vary it.
    bool variable = false;
    /// Its sweep column and its part of a sweep's identity appear only when a design sets it
    /// away from its default or varies it (the rule, the model), so that the tables and ids of
    /// studies that never name it stay as they were.
    bool shownAwayFromDefault = false;
    /// An axis may give it START:STOP:COUNT (a choice of a record field by its index 0 or 1).
    bool numeric = false;
    /// Sets the row's value from text taken as given (a caller trims its blanks where it
    /// means to); false with exactly what the row accepts in *error, when given.
    bool (*set)(const StudyField& row, StudySetup& setup, std::string_view text,
                std::string* error) = nullptr;
    /// The value's canonical text: what `set` reads back to the same study.
    std::string (*text)(const StudyField& row, const StudySetup& setup) = nullptr;
    /// The value as a number, for the Whole and Number rows and a record's choice (its index);
    /// nullptr for the others.
    double (*number)(const StudyField& row, const StudySetup& setup) = nullptr;
    /// The words a Choice row takes (for a record's choice, index 0 then 1).
    std::vector<std::string> choices{};
    /// A field a rule or a price model adds (held in StudySetup::extras), or nothing.
    std::optional<ExtraField> extra{};

    bool Set(StudySetup& setup, std::string_view text, std::string* error = nullptr) const {
        return set(*this, setup, text, error);
    }
    std::string Text(const StudySetup& setup) const { return text(*this, setup); }
    bool HasNumber() const { return number != nullptr; }
    double Number(const StudySetup& setup) const { return number(*this, setup); }
    /// A whole number, or a record's choice by its index.
    bool Whole() const { return kind != StudyFieldKind::Number; }
    /// The row's value in a default StudySetup, as canonical text.
    std::string DefaultText() const;
    /// What the row accepts, as set() refuses text with it.
    std::string Accepts() const;
};

/// Every row: the records' fields in exchange order, then seed, windows, levels, level_list,
/// cscv_blocks, generator, rule and model, then the fields the registered rules and price models
/// add, in their registration order (the sweep's columns follow this order). A field of a name
/// the table has already is not added again.
std::span<const StudyField> StudyFields();
/// The row of this name (column, JSON key), or nullptr.
const StudyField* FindStudyField(std::string_view name);

/// Empty when every row named in `given` (the names of the options given, in the order to check
/// them) suits the setup's known rule and model, else what is wrong with the first that does not,
/// naming its option: a rule's or model's field the two do not have ("--fast: not a field of rule
/// ttest or model additive"), or a grid row beside another rule than the t-test one ("--windows:
/// not a field of rule ma-cross"). Given at any value: one at its default leaves nothing in the
/// setup for StudyProblem to see.
std::string GivenFieldsProblem(const StudySetup& setup, const std::vector<std::string>& given);
/// The row of this option ("--noise"), or nullptr.
const StudyField* FindStudyOption(std::string_view option);
/// The row of a record field.
const StudyField& StudyFieldOf(const FieldEntry& entry);

/// The one reader of the table's numbers: text as given, a whole number (optional sign and
/// digits, within 64 bits) or a decimal number in general notation, finite; nothing otherwise.
std::optional<double> ParseStudyNumber(std::string_view text, bool whole);

/// The seed as the table reads it: a whole number in the generator's range (classic: 32-bit
/// signed; counter: 0 to 2^63 - 1), into setup.seed. Refusals as the sweep gives them.
bool SetStudySeed(StudySetup& setup, std::string_view text, std::string* error);

/// The names of the registered rules / price models, the default first.
std::vector<std::string> RuleNames();
std::vector<std::string> PriceModelNames();

} // namespace zorvane
