// Running the sweep's rows: their columns, one row's study, and the rows on the study's
// work-sharing loop.
#include "research/sweep.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "research/estimator_observer.h"
#include "study/detail/parallel.h"
#include "study/figures.h"
#include "study/observers.h"
#include "study/rule.h"
#include "study/statistics.h"
#include "study/study.h"

namespace zorvane {
namespace {

ColumnKind ColumnKindOfFigure(FigureKind kind) {
    return kind == FigureKind::Integer ? ColumnKind::Integer : ColumnKind::Real;
}

void AppendColumns(std::vector<SweepColumn>& columns, const std::vector<FigureHead>& heads) {
    for (const FigureHead& head : heads) {
        columns.push_back({head.name, ColumnKindOfFigure(head.kind)});
    }
}

void AppendValues(std::vector<SweepValue>& values, const std::vector<FigureValue>& figures) {
    for (const FigureValue& figure : figures) {
        std::visit([&values](auto value) { values.emplace_back(value); }, figure);
    }
}

// What a row asks of its study: the carry-over, with a block count the estimators (and the
// tests), and the design's further observers. Their figures follow the summary's, in the order
// the study finishes them.
Wants RowWants(const SweepDesign& design, int threads) {
    Wants wants;
    wants.threads = threads;
    wants.observe.emplace_back(kCarryOverObserver);
    if (design.base.cscvBlocks > 0) {
        research::WantEstimators(wants, design.tests);
    }
    wants.observe.insert(wants.observe.end(), design.observe.begin(), design.observe.end());
    return wants;
}

// A parameter's cell in a row: empty for a field of another rule or model than the row's, which
// the row drops.
SweepValue RowCell(const StudyField& parameter, const StudySetup& study) {
    if (parameter.extra && !RowHasField(study, parameter.name)) {
        return std::string();
    }
    return ParameterCell(parameter, study);
}

// The leading cells of a row, sweep_id to replicate: what the design gives the row.
void AppendDesignValues(std::vector<SweepValue>& values, const SweepDesign& design,
                        const SweepPoint& point) {
    values.emplace_back(SweepId(design));
    values.emplace_back(point.row);
    for (const SweepAxis& axis : design.axes) {
        values.push_back(RowCell(*SweepParameterOf(axis.name), point.study));
    }
    for (const StudyField* parameter : SweepParameters()) {
        if (!IsVaried(design, parameter->name) && HasParameterColumn(design, *parameter)) {
            values.push_back(RowCell(*parameter, point.study));
        }
    }
    values.emplace_back(point.study.seed);
    values.emplace_back(static_cast<std::int64_t>(point.replicate));
}

int HardwareThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, 1024));
}

} // namespace

// --- rows -------------------------------------------------------------------------------------

std::vector<SweepColumn> SweepColumns(const SweepDesign& design) {
    std::vector<SweepColumn> columns = {{"sweep_id", ColumnKind::Text},
                                        {"row", ColumnKind::Integer}};
    for (const SweepAxis& axis : design.axes) {
        const StudyField* parameter = SweepParameterOf(axis.name);
        columns.push_back(
            {axis.name, parameter != nullptr ? ParameterKind(*parameter) : ColumnKind::Text});
    }
    for (const StudyField* parameter : SweepParameters()) {
        if (!IsVaried(design, parameter->name) && HasParameterColumn(design, *parameter)) {
            columns.push_back({parameter->name, ParameterKind(*parameter)});
        }
    }
    columns.push_back({"seed", ColumnKind::Integer});
    columns.push_back({"replicate", ColumnKind::Integer});
    AppendColumns(columns, HeadsOf(SummaryFigures()));
    for (const auto& observer : MakeStudyObservers(design.base, RowWants(design, 1))) {
        AppendColumns(columns, observer->Figures());
    }
    return columns;
}

ColumnKind ColumnKindOf(std::string_view name) {
    if (const StudyField* parameter = SweepParameterOf(name)) {
        return ParameterKind(*parameter);
    }
    for (const char* text : {"sweep_id", "generator"}) {
        if (name == text) {
            return ColumnKind::Text;
        }
    }
    for (const char* integer : {"row", "seed", "replicate"}) {
        if (name == integer) {
            return ColumnKind::Integer;
        }
    }
    // The summary's columns and those every observer declares for a default study.
    static const std::vector<SweepColumn> figures = [] {
        std::vector<SweepColumn> columns;
        AppendColumns(columns, HeadsOf(SummaryFigures()));
        for (const std::string& observer : StudyObserverNames()) {
            try {
                AppendColumns(columns,
                              MakeStudyObserver(observer, StudySetup{}, Wants{})->Figures());
            } catch (const std::exception&) {
                // An observer that refuses the default study: its columns read as Real.
            }
        }
        return columns;
    }();
    for (const SweepColumn& column : figures) {
        if (column.name == name) {
            return column.kind;
        }
    }
    return ColumnKind::Real;
}

SweepRow RunSweepRow(const SweepDesign& design, std::int64_t row, int threads,
                     const CancelToken* cancel) {
    const SweepPoint point = SweepPointAt(design, row);
    const StudyResult result = RunStudy(point.study, RowWants(design, threads), nullptr, cancel);
    if (!result.Done()) {
        throw SampleCancelled();
    }
    SweepRow computed;
    std::vector<SweepValue>& values = computed.values;
    AppendDesignValues(values, design, point);
    std::vector<FigureValue> figures;
    AppendFigureValues(figures, SummaryFigures(), result.summary);
    for (const ObservedFigures& observed : result.observed) {
        figures.insert(figures.end(), observed.values.begin(), observed.values.end());
    }
    AppendValues(values, figures);
    return computed;
}

std::vector<SweepValue> DesignValues(const SweepDesign& design, std::int64_t row) {
    std::vector<SweepValue> values;
    AppendDesignValues(values, design, SweepPointAt(design, row));
    return values;
}

std::int64_t RowIndexOf(const SweepRow& row) {
    return row.values.size() > 1 ? std::get<std::int64_t>(row.values[1]) : -1;
}

std::string RowIdOf(const SweepRow& row) {
    return row.values.empty() ? std::string() : std::get<std::string>(row.values[0]);
}

void RunSweepRows(const SweepDesign& design, std::span<const std::int64_t> rows, int threads,
                  const std::function<void(std::int64_t row, SweepRow&& values)>& onRow,
                  const CancelToken* cancel) {
    if (rows.empty()) {
        return;
    }
    const int budget = threads > 0 ? threads : HardwareThreads();
    const int workers =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(budget), rows.size()));
    const int perRow = std::max(1, budget / workers);

    // A worker holds nothing of its own: each row's study makes its own workspaces.
    struct RowWorker {};
    std::vector<std::unique_ptr<RowWorker>> pool;
    for (int t = 0; t < workers; ++t) {
        pool.push_back(std::make_unique<RowWorker>());
    }
    std::mutex mutex;
    std::deque<std::pair<std::int64_t, SweepRow>> done; // guarded by mutex
    // Set by the first failure of a row or of onRow: no row starts after it, and the rows that
    // finish after it are dropped.
    std::atomic<bool> stop{false};
    std::exception_ptr error; // of onRow, on the calling thread

    const auto job = [&](int k, RowWorker&) {
        if (stop.load()) {
            return false;
        }
        const std::int64_t row = rows[static_cast<std::size_t>(k)];
        try {
            SweepRow values = RunSweepRow(design, row, perRow, cancel);
            std::lock_guard lock(mutex);
            done.emplace_back(row, std::move(values));
        } catch (...) {
            stop = true;
            throw;
        }
        return true;
    };
    // On the calling thread, for the n rows that finished since the last call: each of them was
    // queued before it was counted, so n are waiting.
    const auto step = [&](int n) {
        for (int i = 0; i < n; ++i) {
            std::pair<std::int64_t, SweepRow> finished;
            {
                std::lock_guard lock(mutex);
                finished = std::move(done.front());
                done.pop_front();
            }
            if (stop.load()) {
                continue;
            }
            try {
                onRow(finished.first, std::move(finished.second));
            } catch (...) {
                error = std::current_exception();
                stop = true;
            }
        }
    };
    detail::RunParallel(
        static_cast<int>(rows.size()), pool, job, [](const auto&) {}, step);
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace zorvane
