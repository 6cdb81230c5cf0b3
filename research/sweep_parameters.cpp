// The study's parameters as the sweep names them: the fields, the grid's parts, their texts.
#include "research/sweep_parameters.h"

#include <algorithm>

#include "core/grid.h"

namespace zorvane::sweep_detail {

// The field whose column (its JSON key) is `column`.
const FieldEntry* FieldByColumn(std::string_view column) {
    for (const FieldEntry& field : Fields()) {
        if (column == field.jsonKey) {
            return &field;
        }
    }
    return nullptr;
}

const char* WordOf(const FieldEntry& field, double value) {
    return ChoiceOf(field, Front::BatchTool, value != 0 ? 1 : 0);
}

// The canonical text of a value a field holds: a word, a whole number or the shortest decimal.
std::string ValueText(const FieldEntry& field, double value) {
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

const char* GeneratorName(GeneratorKind generator) {
    switch (generator) {
    case GeneratorKind::Classic:
        break;
    case GeneratorKind::Counter:
        return "counter";
    }
    return "classic";
}

constexpr GridParameter kGridParameters[] = {
    {"windows", GridPart::Windows, ColumnKind::Text},
    {"levels", GridPart::Levels, ColumnKind::Integer},
    {"level_list", GridPart::LevelList, ColumnKind::Text},
    {"cscv_blocks", GridPart::CscvBlocks, ColumnKind::Integer},
    {"generator", GridPart::Generator, ColumnKind::Text},
};

const GridParameter* GridParameterByColumn(std::string_view column) {
    for (const GridParameter& parameter : kGridParameters) {
        if (column == parameter.name) {
            return &parameter;
        }
    }
    return nullptr;
}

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
    return grid.levels == EvenLevels(grid.LevelCount());
}

Param ParamByColumn(std::string_view column) {
    Param param;
    param.field = FieldByColumn(column);
    if (param.field == nullptr) {
        param.grid = GridParameterByColumn(column);
    }
    return param;
}

Param ParamByName(std::string_view name) {
    const std::optional<std::string> column = SweepParameterName(name);
    return column ? ParamByColumn(*column) : Param{};
}

// Every parameter in column order: the fields, then the grid's.
std::vector<Param> AllParams() {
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
    if (param.grid && param.grid->part == GridPart::LevelList) {
        return !EvenGrid(design.base.grid);
    }
    if (param.grid && param.grid->part == GridPart::CscvBlocks) {
        return design.base.cscvBlocks > 0;
    }
    return true;
}

bool IsVaried(const SweepDesign& design, std::string_view key) {
    return std::any_of(design.axes.begin(), design.axes.end(),
                       [&](const SweepAxis& axis) { return axis.name == key; });
}

} // namespace zorvane::sweep_detail
