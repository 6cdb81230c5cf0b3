// The study's parameters as the sweep's axes and columns name them: the fields of the two
// records and the parts of the grid of settings, with their canonical texts. Shared by the
// sweep's files (axes, design, run); not part of the sweep's public header.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"
#include "research/cscv.h"
#include "research/sweep.h"

namespace zorvane::sweep_detail {

/// The field whose column (its JSON key) is `column`.
const FieldEntry* FieldByColumn(std::string_view column);
const char* WordOf(const FieldEntry& field, double value);
/// The canonical text of a value a field holds: a word, a whole number or the shortest decimal.
std::string ValueText(const FieldEntry& field, double value);
const char* GeneratorName(GeneratorKind generator);

// The study's parameters that are not fields of the two records: the grid of settings, and the
// CSCV estimate's number of blocks.
enum class GridPart { Windows, Levels, LevelList, CscvBlocks, Generator };
struct GridParameter {
    const char* name;
    GridPart part;
    ColumnKind kind;
};

const GridParameter* GridParameterByColumn(std::string_view column);
std::string LevelListText(const std::vector<double>& levels);
/// The levels are the first K even levels, as --levels K gives them.
bool EvenGrid(const SettingGrid& grid);

// A parameter of a study: a field of the records, or a part of the grid of settings.
struct Param {
    const FieldEntry* field = nullptr;
    const GridParameter* grid = nullptr;

    explicit operator bool() const { return field != nullptr || grid != nullptr; }
    std::string Column() const { return field ? field->jsonKey : grid->name; }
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
    bool Numeric() const {
        return field || grid->part == GridPart::Levels || grid->part == GridPart::CscvBlocks;
    }
    bool Whole() const { return grid || (field->kind != FieldKind::Double); }
    std::string Accepts() const {
        if (field) {
            return AcceptsMessage(*field, Front::BatchTool);
        }
        std::string error;
        StudySetup scratch;
        Set(scratch, "", &error);
        return error;
    }
    // Sets the parameter from its text; false with what it accepts.
    bool Set(StudySetup& study, std::string_view text, std::string* error) const {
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
            if (!ParseLevelCount(text, &count, &message)) {
                return false;
            }
            study.grid.levels = EvenLevels(count);
            return true;
        }
        case GridPart::CscvBlocks: {
            long long blocks = 0;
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
        return ParseLevelList(text, &study.grid.levels, &message);
    }
    // Its value in a study: as a number when numeric, and as canonical text.
    double Number(const StudySetup& study) const {
        if (field) {
            return GetField(study.sim, study.hist, *field);
        }
        return grid->part == GridPart::CscvBlocks ? study.cscvBlocks : study.grid.LevelCount();
    }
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

Param ParamByColumn(std::string_view column);
Param ParamByName(std::string_view name);
/// Every parameter in column order: the fields, then the grid's.
std::vector<Param> AllParams();
/// The level list has a column only when the levels are not the even ones that --levels gives.
/// The CSCV blocks only when the rows have the estimators.
bool HasColumn(const SweepDesign& design, const Param& param);
bool IsVaried(const SweepDesign& design, std::string_view key);

} // namespace zorvane::sweep_detail
