/*
 * Turns the finished rows of a sweep into the panels, lines and points of a picture, and checks
 * beforehand, from the design alone, whether such a picture can be made. MakeSweepPlot works on a
 * copy sorted by row index, takes the varied columns in order as x axis, lines and groups, and
 * then fills one panel per group and figure by filtering the rows. Rows are matched to an x level,
 * a line or a group by the text of their cells, so numbers become numbers again just for positions
 * and means. Empty cells keep their raw empty text until the matching is done and are relabelled
 * for display at the end.
 */
#include "research/sweep_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace zorvane {
namespace {

// The strings are borrowed pointers: literals for the default figures, or the characters of the
// caller's names in MakeSweepPlot. A Figure must therefore not outlive that call; the panels copy
// both into strings of their own.
struct Figure {
    const char* column;
    const char* title;
    double reference;     // the level line when the rows do not give one
    bool randomChoicePbo; // the line is the rows' null_pbo, the pbo of a random choice
};
constexpr Figure kFigures[] = {
    {"pbo", "measured pbo", 0.5, true},
    {"cscv_pbo", "CSCV estimate of pbo", 0.5, true},
    {"premium", "premium over a random setting", 0.0, false},
    {"rank_correlation", "rank correlation, base vs test", 0.0, false},
};

// Gives the first column of that name. Callers that dereference the result directly pass names
// taken from the table's own columns or already looked up once.
std::optional<std::size_t> ColumnIndex(const SweepTable& table, std::string_view name) {
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (table.columns[c].name == name) {
            return c;
        }
    }
    return std::nullopt;
}

// The text doubles as the identity of a level, so equal values must give equal text. A double gets
// the shortest digits that read back to the same value (0.1 gives "0.1"), and NaN of either sign
// becomes one text.
std::string CellText(const SweepValue& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        if (std::isnan(*real)) {
            return "nan";
        }
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, *real);
        // to_chars writes no terminating zero, so the string is built from the range it filled.
        return std::string(buffer, result.ptr);
    }
    return std::get<std::string>(value);
}

// Text has no number and gives NaN, which the isfinite test in MakeSweepPlot then keeps out of the
// means.
double CellNumber(const SweepValue& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return static_cast<double>(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return *real;
    }
    return std::nan("");
}

// A level as the picture shows it: the empty cell of a field that rows of another rule or model
// do not have reads "(not used)".
std::string Shown(std::string text) {
    return text.empty() ? std::string(kNotUsedLabel) : text;
}

// The distinct texts of a column in the order of the rows.
std::vector<std::string> Levels(const SweepTable& table, std::size_t column) {
    std::vector<std::string> levels;
    for (const SweepRow& row : table.rows) {
        std::string text = CellText(row.values[column]);
        if (std::find(levels.begin(), levels.end(), text) == levels.end()) {
            levels.push_back(std::move(text));
        }
    }
    return levels;
}

struct Accumulator {
    std::vector<double> values;
};

// Expects values already cleared of NaN and infinities. Values 1 and 3 give mean 2, a squared sum
// of 2, a sample deviation of sqrt(2/1), and so a half width of 2 * 1.414 / 1.414 = 2.
SweepPlotPoint Summarise(double x, const std::vector<double>& values) {
    SweepPlotPoint point;
    point.x = x;
    point.n = static_cast<int>(values.size());
    if (values.empty()) {
        point.mean = std::nan("");
        point.halfWidth = std::nan("");
        return point;
    }
    double sum = 0;
    for (const double v : values) {
        sum += v;
    }
    point.mean = sum / static_cast<double>(values.size());
    // One value has a mean but no spread: n - 1 would be 0 and the division below meaningless.
    if (values.size() < 2) {
        point.halfWidth = std::nan("");
        return point;
    }
    double squares = 0;
    for (const double v : values) {
        squares += (v - point.mean) * (v - point.mean);
    }
    const double n = static_cast<double>(values.size());
    point.halfWidth = 2 * std::sqrt(squares / (n - 1)) / std::sqrt(n);
    return point;
}

// Relative spread of the steps between sorted values: 0 when they are evenly spaced.
double StepSpread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::vector<double> steps;
    for (std::size_t i = 1; i < values.size(); ++i) {
        steps.push_back(values[i] - values[i - 1]);
    }
    double mean = 0;
    for (const double step : steps) {
        mean += step / static_cast<double>(steps.size());
    }
    double spread = 0;
    for (const double step : steps) {
        spread = std::max(spread, std::fabs(step - mean));
    }
    return mean > 0 ? spread / mean : INFINITY;
}

// Three values or more, all above 0, a factor of 8 or more from the smallest to the largest, and
// more evenly spaced on a log scale than on a linear one (as log:START:STOP:COUNT makes them).
bool LogSpaced(const std::vector<double>& values) {
    if (values.size() < 3) {
        return false;
    }
    std::vector<double> logs;
    for (const double v : values) {
        // Written as a negation so that NaN is refused along with zero and negative values, before
        // the logarithm is taken.
        if (!(v > 0) || !std::isfinite(v)) {
            return false;
        }
        logs.push_back(std::log(v));
    }
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // For 1, 10, 100 the factor is 100, the log steps are equal (spread about 0) and the linear
    // steps 9 and 90 spread by 40.5 / 49.5 = 0.82, so the axis is logarithmic. For 1 to 8 in steps
    // of 1 the factor is met, but the linear spread is 0 and the axis stays linear.
    return *high >= 8 * *low && StepSpread(logs) < StepSpread(values);
}

} // namespace

std::string CheckSweepPlot(const SweepDesign& design) {
    // Position decides the role, as in MakeSweepPlot: entry 0 is the x axis, entry 1 the lines,
    // and the rest multiply into groups. The x axis has no upper limit.
    std::vector<const SweepAxis*> varied;
    for (const SweepAxis& axis : design.axes) {
        if (axis.values.size() > 1) {
            varied.push_back(&axis);
        }
    }
    if (varied.empty()) {
        return "the sweep varies no parameter, so there is no x axis";
    }
    if (varied.size() > 1 && static_cast<int>(varied[1]->values.size()) > kMaxPlotLines) {
        return "the second varied parameter, " + varied[1]->name + ", has " +
               std::to_string(varied[1]->values.size()) + " values; a picture shows at most " +
               std::to_string(kMaxPlotLines) + " lines";
    }
    std::size_t groups = 1;
    for (std::size_t v = 2; v < varied.size(); ++v) {
        groups *= varied[v]->values.size();
        // Tested after each factor, so the product is at most kMaxPlotGroups before the next
        // multiplication and cannot grow out of range. Two further axes of 3 values make 9 and are
        // refused.
        if (groups > static_cast<std::size_t>(kMaxPlotGroups)) {
            return "the third and later varied parameters make more than " +
                   std::to_string(kMaxPlotGroups) + " combinations; a picture shows at most " +
                   std::to_string(kMaxPlotGroups) + " rows of panels";
        }
    }
    return {};
}

// Judges by the cells present, not by a design: an axis of which the table holds just one value so
// far is not varied here. MakeSweepPlot gives the roles of x axis, lines and groups by the order
// of this result.
std::vector<std::string> VariedColumns(const SweepTable& table) {
    std::vector<std::string> varied;
    const std::vector<std::string> parameters = SweepParameterNames();
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const std::string& name = table.columns[c].name;
        if (std::find(parameters.begin(), parameters.end(), name) == parameters.end()) {
            continue;
        }
        // An empty cell is a field the row does not have (of another rule or model): it does
        // not make the column varied.
        std::vector<std::string> levels = Levels(table, c);
        std::erase(levels, std::string());
        if (levels.size() > 1) {
            varied.push_back(name);
        }
    }
    return varied;
}

std::optional<SweepPlotData> MakeSweepPlot(const SweepTable& table, std::string* error,
                                           const std::vector<std::string>& names) {
    std::string ignored;
    std::string& message = error ? *error : ignored;
    if (table.rows.empty()) {
        message = "there are no rows to draw";
        return std::nullopt;
    }
    const std::vector<std::string> varied = VariedColumns(table);
    if (varied.empty()) {
        message = "the sweep varies no parameter, so there is no x axis";
        return std::nullopt;
    }
    // The table belongs to the caller, so a copy is sorted. Levels, lines and groups are collected
    // in row order below, and sorting makes that order the same however the rows arrived.
    SweepTable sorted = table;
    SortRows(sorted);

    SweepPlotData data;
    const std::size_t xColumn = *ColumnIndex(sorted, varied[0]);
    data.xName = varied[0];
    // A text parameter has no scale: its levels sit at 0, 1, 2 and so on, and their names go into
    // categories.
    const bool categorical = sorted.columns[xColumn].kind == ColumnKind::Text;
    const std::vector<std::string> xLevels = Levels(sorted, xColumn);
    if (categorical) {
        data.categories = xLevels;
    }
    std::map<std::string, double> xOf;
    for (std::size_t i = 0; i < xLevels.size(); ++i) {
        double x = static_cast<double>(i);
        if (!categorical) {
            // The level is known by its text alone; the first row with that text gives back the
            // number to place it at.
            for (const SweepRow& row : sorted.rows) {
                if (CellText(row.values[xColumn]) == xLevels[i]) {
                    x = CellNumber(row.values[xColumn]);
                    break;
                }
            }
        }
        xOf[xLevels[i]] = x;
        data.xValues.push_back(x);
    }

    data.xLog = !categorical && LogSpaced(data.xValues);

    std::optional<std::size_t> lineColumn;
    if (varied.size() > 1) {
        // An empty cell makes a line of its own, which gathers the rows that do not have the
        // field.
        lineColumn = ColumnIndex(sorted, varied[1]);
        data.lineName = varied[1];
        data.lineLabels = Levels(sorted, *lineColumn);
        if (static_cast<int>(data.lineLabels.size()) > kMaxPlotLines) {
            message = "the second varied parameter, " + varied[1] + ", has " +
                      std::to_string(data.lineLabels.size()) + " values; a picture shows at most " +
                      std::to_string(kMaxPlotLines) + " lines";
            return std::nullopt;
        }
    } else {
        // One empty label keeps the panel loop below uniform: it runs once, and without a line
        // column no row is filtered by label.
        data.lineLabels = {""};
    }

    // Groups: the combinations of the further varied parameters, in row order.
    std::vector<std::size_t> groupColumns;
    for (std::size_t v = 2; v < varied.size(); ++v) {
        groupColumns.push_back(*ColumnIndex(sorted, varied[v]));
    }
    // The label is both the heading of a panel row and the key by which rows are matched to it.
    // With fewer than three varied parameters it is empty for every row, which gives a single
    // group.
    auto groupOf = [&](const SweepRow& row) {
        std::string label;
        for (std::size_t g = 0; g < groupColumns.size(); ++g) {
            label += g > 0 ? ", " : "";
            label += sorted.columns[groupColumns[g]].name;
            label += " = ";
            label += Shown(CellText(row.values[groupColumns[g]]));
        }
        return label;
    };
    std::vector<std::string> groups;
    for (const SweepRow& row : sorted.rows) {
        std::string group = groupOf(row);
        if (std::find(groups.begin(), groups.end(), group) == groups.end()) {
            groups.push_back(std::move(group));
        }
    }
    if (static_cast<int>(groups.size()) > kMaxPlotGroups) {
        message = "the third and later varied parameters make " + std::to_string(groups.size()) +
                  " combinations; a picture shows at most " + std::to_string(kMaxPlotGroups) +
                  " rows of panels";
        return std::nullopt;
    }

    std::vector<Figure> figures;
    for (const Figure& figure : kFigures) {
        if (names.empty() && ColumnIndex(sorted, figure.column)) {
            figures.push_back(figure);
        }
    }
    // Named columns are drawn in the order asked for.
    for (const std::string& name : names) {
        if (!ColumnIndex(sorted, name)) {
            message = "the rows have no column " + name;
            return std::nullopt;
        }
        Figure figure{name.c_str(), name.c_str(), 0.0, false};
        // A name that is also a default figure takes over its title, reference and null_pbo
        // handling; other names serve as their own title with the line at 0, unless the name
        // patterns below choose another level.
        for (const Figure& known : kFigures) {
            if (name == known.column) {
                figure = known;
            }
        }
        const auto ends = [&](std::string_view tail) {
            return name.size() >= tail.size() &&
                   name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
        };
        // Finding the prefix at position 0 is a starts-with test. The error columns of the areas
        // are left at 0, since 0.5 is the level of an area and not of its error.
        if (name.rfind("auc_", 0) == 0 && !ends("_error")) {
            figure.reference = 0.5;
        } else if (ends("_reject01")) {
            figure.reference = 0.01;
        } else if (ends("_reject05")) {
            figure.reference = 0.05;
        } else if (ends("_reject10")) {
            figure.reference = 0.10;
        }
        figures.push_back(figure);
    }
    // Reached with no figures just for the default set: each accepted name adds one, and a name
    // without a column has returned above.
    if (figures.empty()) {
        message = "the rows have none of the columns pbo, premium and rank_correlation";
        return std::nullopt;
    }
    data.columns = static_cast<int>(figures.size());
    data.rows = static_cast<int>(groups.size());
    data.perRow = names.empty() ? 0 : kMaxPlotPanelsARow;

    std::set<long long> replicates;
    if (const auto replicate = ColumnIndex(sorted, "replicate")) {
        for (const SweepRow& row : sorted.rows) {
            replicates.insert(static_cast<long long>(CellNumber(row.values[*replicate])));
        }
    }
    // Panels are stored group by group, so the panel of group g and figure f is at g * columns +
    // f.
    for (const std::string& group : groups) {
        for (const Figure& figure : figures) {
            const std::size_t column = *ColumnIndex(sorted, figure.column);
            SweepPlotPanel panel;
            panel.figure = figure.column;
            panel.title = figure.title;
            panel.group = group;
            panel.reference = figure.reference;
            if (const auto nullPbo = ColumnIndex(sorted, "null_pbo");
                nullPbo && figure.randomChoicePbo) {
                // One line for the panel: the rows' common null_pbo; none when their numbers of
                // settings differ (an axis varies the grid). Tables from before the column keep
                // 0.5.
                std::optional<double> common;
                bool differs = false;
                for (const SweepRow& row : sorted.rows) {
                    if (groupOf(row) != group) {
                        continue;
                    }
                    const double value = CellNumber(row.values[*nullPbo]);
                    // Comparing with the previous row is enough because differs stays set once
                    // raised. A NaN cell differs from its neighbour as well, which leaves the
                    // panel without a line.
                    differs = differs || (common && *common != value);
                    common = value;
                }
                panel.reference = common && !differs ? *common : std::nan("");
            }
            for (const std::string& lineLabel : data.lineLabels) {
                std::map<std::string, std::vector<double>> values; // by x level
                for (const SweepRow& row : sorted.rows) {
                    if (groupOf(row) != group ||
                        (lineColumn && CellText(row.values[*lineColumn]) != lineLabel)) {
                        continue;
                    }
                    // The entry is made before the value is tested. A level whose values are all
                    // NaN thus still gives a point, with n = 0 and a NaN mean, while a level this
                    // line has no rows for gives no point.
                    std::vector<double>& list = values[CellText(row.values[xColumn])];
                    const double value = CellNumber(row.values[column]);
                    if (std::isfinite(value)) {
                        list.push_back(value);
                    }
                }
                SweepPlotLine line;
                line.label = lineLabel;
                // Goes by xLevels because the map is sorted as text, where "10" comes before "2".
                for (const std::string& level : xLevels) {
                    const auto found = values.find(level);
                    if (found != values.end()) {
                        line.points.push_back(Summarise(xOf[level], found->second));
                    }
                }
                panel.lines.push_back(std::move(line));
            }
            data.panels.push_back(std::move(panel));
        }
    }

    // The relabelling has to wait until here: the panel loop compares line labels with raw cell
    // text, and "(not used)" would match no row.
    if (lineColumn) {
        for (std::string& label : data.lineLabels) {
            label = Shown(label);
        }
        for (SweepPlotPanel& panel : data.panels) {
            for (SweepPlotLine& line : panel.lines) {
                line.label = Shown(line.label);
            }
        }
    }
    for (std::string& category : data.categories) {
        category = Shown(category);
    }

    const int points = static_cast<int>(xLevels.size());
    // The rows were found non-empty at the top, so there is a first one to take the sweep id from.
    const std::string id = RowIdOf(sorted.rows.front());
    data.title = "Over-fitting against " + data.xName +
                 (data.lineName.empty() ? "" : ", one line per " + data.lineName);
    data.subtitle = std::to_string(sorted.rows.size()) + " rows, " + std::to_string(points) +
                    " values of " + data.xName;
    // The count is of distinct replicate numbers over the whole table. A single point may have
    // fewer finite values, which its own n tells.
    if (replicates.size() > 1) {
        data.subtitle += ", " + std::to_string(replicates.size()) +
                         " replicates a point, error bars \xC2\xB1 2 standard errors";
    }
    data.subtitle += ", sweep " + id;
    return data;
}

} // namespace zorvane
