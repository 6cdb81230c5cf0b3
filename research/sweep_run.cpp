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

#include "research/estimator_figures.h"
#include "research/estimators.h"
#include "study/carry_over.h"
#include "study/detail/parallel.h"
#include "study/figures.h"
#include "study/rule.h"
#include "study/statistics.h"
#include "study/study.h"

namespace zorvane {
namespace {

ColumnKind ColumnKindOfFigure(FigureKind kind) {
    return kind == FigureKind::Integer ? ColumnKind::Integer : ColumnKind::Real;
}

template <class Source> std::vector<SweepColumn> ColumnsOf(const FigureTable<Source>& figures) {
    std::vector<SweepColumn> columns;
    for (const Figure<Source>& figure : figures) {
        columns.push_back({figure.name, ColumnKindOfFigure(figure.kind)});
    }
    return columns;
}

template <class Source>
void AppendFigures(std::vector<SweepValue>& values, const FigureTable<Source>& figures,
                   const Source& source) {
    for (const Figure<Source>& figure : figures) {
        std::visit([&values](auto value) { values.emplace_back(value); }, figure.get(source));
    }
}

// The estimators' columns, after the carry-over's.
std::vector<SweepColumn> EstimatorColumns() {
    return ColumnsOf(research::EstimatorFigures());
}

// The columns of the summary and carry-over, in order, after the bookkeeping and parameters.
std::vector<SweepColumn> FigureColumns() {
    return ColumnsOf(StudyFigures());
}

// The leading cells of a row, sweep_id to replicate: what the design gives the row.
void AppendDesignValues(std::vector<SweepValue>& values, const SweepDesign& design,
                        const SweepPoint& point) {
    values.emplace_back(SweepId(design));
    values.emplace_back(point.row);
    for (const SweepAxis& axis : design.axes) {
        values.push_back(ParameterCell(*SweepParameterOf(axis.name), point.study));
    }
    for (const StudyField* parameter : SweepParameters()) {
        if (!IsVaried(design, parameter->name) && HasParameterColumn(design, *parameter)) {
            values.push_back(ParameterCell(*parameter, point.study));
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
    for (SweepColumn& column : FigureColumns()) {
        columns.push_back(std::move(column));
    }
    if (design.base.cscvBlocks > 0) {
        for (SweepColumn& column : EstimatorColumns()) {
            columns.push_back(std::move(column));
        }
        if (design.tests.Any()) {
            for (SweepColumn& column : ColumnsOf(research::TruthFigures(design.tests))) {
                columns.push_back(std::move(column));
            }
        }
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
    static const std::vector<SweepColumn> figures = FigureColumns();
    static const std::vector<SweepColumn> estimators = EstimatorColumns();
    for (const auto* list : {&figures, &estimators}) {
        for (const SweepColumn& column : *list) {
            if (column.name == name) {
                return column.kind;
            }
        }
    }
    return ColumnKind::Real;
}

SweepRow RunSweepRow(const SweepDesign& design, std::int64_t row, int threads,
                     const CancelToken* cancel) {
    const SweepPoint point = SweepPointAt(design, row);
    const StudySetup& study = point.study;
    const int N = study.sim.m_nLength;
    const auto size = static_cast<std::size_t>(std::max(study.hist.m_nSampleVolume, 0));
    Wants wants;
    wants.threads = threads;
    wants.carryOver = true;
    std::optional<research::CscvPlan> plan;
    std::vector<research::PairEstimate> estimates;
    const Criterion criterion = CriterionOf(study.sim.m_nOptimType);
    if (study.cscvBlocks > 0) {
        plan.emplace(study.cscvBlocks);
        estimates.assign(size, research::PairEstimate{});
        wants.onBaseSeries = [&](int pair, const double* prices, int chosen) {
            research::SnoopingOptions tests = design.tests;
            tests.seed = study.generator == GeneratorKind::Counter
                             ? static_cast<std::uint64_t>(study.seed)
                             : static_cast<std::uint32_t>(static_cast<std::int32_t>(study.seed));
            tests.pair = static_cast<std::uint32_t>(pair);
            estimates[static_cast<std::size_t>(pair)] =
                research::EstimatePair(*plan, prices, N, criterion, chosen, study, &tests);
        };
    }
    const StudyResult result = RunStudy(study, wants, nullptr, cancel);
    if (!result.Done()) {
        throw SampleCancelled();
    }
    const CarryOver& carryOver = *result.carryOver;

    SweepRow computed;
    std::vector<SweepValue>& values = computed.values;
    AppendDesignValues(values, design, point);
    AppendFigures(values, StudyFigures(), StudyFigureSource{result.summary, carryOver});
    if (plan) {
        const bool trendless = study.sim.m_dAngleAverage == 0 && study.sim.m_dAngleVariation == 0;
        const research::EstimatorSummary e = research::SummarizeEstimates(
            *plan, estimates, carryOver.logits, result.testIncome, trendless);
        AppendFigures(values, research::EstimatorFigures(), e);
        if (design.tests.Any()) {
            AppendFigures(values, research::TruthFigures(design.tests), e.truth);
        }
    }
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
