// Running the sweep's rows: their columns, one row's study, and the rows on a pool of threads.
#include "research/sweep.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "research/estimators.h"
#include "study/carry_over.h"
#include "study/rule.h"
#include "study/statistics.h"

namespace zorvane {
namespace {

// The estimators' columns, after the carry-over's.
std::vector<SweepColumn> EstimatorColumns() {
    std::vector<SweepColumn> columns;
    for (const char* name : {"cscv_ways", "cscv_pairs"}) {
        columns.push_back({name, ColumnKind::Integer});
    }
    for (const char* name : {"cscv_pbo", "cscv_measured_pbo", "cscv_bias", "cscv_mean_when_overfit",
                             "cscv_mean_when_not"}) {
        columns.push_back({name, ColumnKind::Real});
    }
    for (const char* name :
         {"cscv_too_short", "cscv_out_of_range", "cscv_no_choice", "dsr_pairs"}) {
        columns.push_back({name, ColumnKind::Integer});
    }
    columns.push_back({"dsr_mean", ColumnKind::Real});
    columns.push_back({"dsr_undefined", ColumnKind::Integer});
    columns.push_back({"dsr_mean_without_sharpe", ColumnKind::Real});
    for (int group = 1; group <= 5; ++group) {
        const std::string prefix = "dsr_group" + std::to_string(group) + "_";
        columns.push_back({prefix + "pairs", ColumnKind::Integer});
        columns.push_back({prefix + "test_gain", ColumnKind::Real});
        columns.push_back({prefix + "above_middle", ColumnKind::Real});
    }
    return columns;
}

// Column names of the summary and carry-over, in order, after the bookkeeping and parameters.
std::vector<SweepColumn> FigureColumns() {
    std::vector<SweepColumn> columns;
    for (const char* side : {"base", "test"}) {
        for (const char* quantity : {"income", "drawdown", "ratio"}) {
            for (const char* stat : {"min", "max", "mean", "variance"}) {
                columns.push_back(
                    {std::string(side) + "_" + quantity + "_" + stat, ColumnKind::Real});
            }
        }
        columns.push_back({std::string(side) + "_ratio_n", ColumnKind::Integer});
    }
    for (const char* name : {"pairs", "excluded", "no_choice", "settings"}) {
        columns.push_back({name, ColumnKind::Integer});
    }
    for (const char* name : {"pbo", "null_pbo", "tied", "logit_q25", "logit_q50", "logit_q75",
                             "premium", "rank_correlation"}) {
        columns.push_back({name, ColumnKind::Real});
    }
    columns.push_back({"rank_correlation_pairs", ColumnKind::Integer});
    for (const char* name : {"loss_probability", "optimism", "mean_base_income", "mean_test_income",
                             "degradation_slope", "degradation_intercept", "degradation_r2"}) {
        columns.push_back({name, ColumnKind::Real});
    }
    for (const char* side : {"base", "test"}) {
        for (const char* quantity : {"income", "drawdown", "ratio"}) {
            for (const char* p : {"p5", "p50", "p95"}) {
                columns.push_back({std::string(side) + "_" + quantity + "_" + p, ColumnKind::Real});
            }
        }
    }
    return columns;
}

void AppendSide(std::vector<SweepValue>& values, const SideSummary& side) {
    for (const QuantityStats SideSummary::*quantity : kQuantities) {
        const QuantityStats& stats = side.*quantity;
        for (const double value : {stats.min, stats.max, stats.mean, stats.variance}) {
            values.emplace_back(value);
        }
    }
    values.emplace_back(static_cast<std::int64_t>(side.ratioCount));
}

void AppendPercentiles(std::vector<SweepValue>& values, const SidePercentiles& side) {
    for (const Percentiles* p : {&side.income, &side.drawdown, &side.ratio}) {
        values.emplace_back(p->p5);
        values.emplace_back(p->p50);
        values.emplace_back(p->p95);
    }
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
            for (std::string& name : research::TruthColumns(design.tests)) {
                columns.push_back({std::move(name), ColumnKind::Real});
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

SweepRow RunSweepRow(const SweepDesign& design, std::int64_t row, int threads) {
    const SweepPoint point = SweepPointAt(design, row);
    const StudySetup& study = point.study;
    const int N = study.sim.m_nLength;
    const int V = study.hist.m_nSampleVolume;
    const auto size = static_cast<std::size_t>(std::max(V, 0));
    std::vector<double> baseIncome(size), baseDrawdown(size), testIncome(size), testDrawdown(size);
    std::vector<int> windows;
    std::vector<double> levels;
    std::vector<GridScores> baseScores, testScores;

    Generator generator;
    SampleOptions options;
    options.threads = threads;
    if (study.generator == GeneratorKind::Counter) {
        options.generatorKind = GeneratorKind::Counter;
        options.counterSeed = static_cast<std::uint64_t>(study.seed);
    } else {
        generator.seed(static_cast<std::int32_t>(study.seed));
        options.generator = &generator;
    }
    options.windows = &windows;
    options.levels = &levels;
    options.baseScores = &baseScores;
    options.testScores = &testScores;
    options.grid = study.grid;
    // The rule and the price model the row names.
    options.setup = &study;
    std::optional<research::CscvPlan> plan;
    std::vector<research::PairEstimate> estimates;
    const Criterion criterion = CriterionOf(study.sim.m_nOptimType);
    if (study.cscvBlocks > 0) {
        plan.emplace(study.cscvBlocks);
        estimates.assign(size, research::PairEstimate{});
        options.onBaseSeries = [&](int pair, const double* prices, int chosen) {
            research::SnoopingOptions tests = design.tests;
            tests.seed = study.generator == GeneratorKind::Counter
                             ? static_cast<std::uint64_t>(study.seed)
                             : static_cast<std::uint32_t>(static_cast<std::int32_t>(study.seed));
            tests.pair = static_cast<std::uint32_t>(pair);
            estimates[static_cast<std::size_t>(pair)] =
                research::EstimatePair(*plan, prices, N, criterion, chosen, study.grid, &tests);
        };
    }
    RunSample(study.sim.m_dNoise, study.sim.m_dLambda, study.sim.m_dAngleAverage,
              study.sim.m_dAngleVariation, baseIncome.data(), baseDrawdown.data(),
              testIncome.data(), testDrawdown.data(), N, V, criterion, options);
    SampleSummary summary;
    SummarizeSample(baseIncome.data(), baseDrawdown.data(), testIncome.data(), testDrawdown.data(),
                    V, study.hist.m_nHistSize, summary);
    const CarryOver c =
        ComputeCarryOver(baseScores, testScores, windows, levels, baseIncome, baseDrawdown,
                         testIncome, testDrawdown, criterion, study.grid);

    SweepRow result;
    std::vector<SweepValue>& values = result.values;
    AppendDesignValues(values, design, point);
    AppendSide(values, summary.base);
    AppendSide(values, summary.test);
    // The settings the row's rule searched (for the trend rule, the grid's).
    const int settings = FindRule(study.rule)->Settings(study).Size();
    for (const int count : {c.pairs, c.excluded, c.noChoice, settings}) {
        values.emplace_back(static_cast<std::int64_t>(count));
    }
    for (const double value : {c.pbo, NullPbo(settings), c.measured.tied, c.measured.q25,
                               c.measured.q50, c.measured.q75, c.premium}) {
        values.emplace_back(value);
    }
    values.emplace_back(c.rankCorrelation);
    values.emplace_back(static_cast<std::int64_t>(c.rankCorrelationPairs));
    for (const double value : {c.lossProbability, c.optimism, c.meanBaseIncome, c.meanTestIncome,
                               c.degradation.slope, c.degradation.intercept, c.degradation.r2}) {
        values.emplace_back(value);
    }
    AppendPercentiles(values, c.base);
    AppendPercentiles(values, c.test);
    if (plan) {
        const bool trendless = study.sim.m_dAngleAverage == 0 && study.sim.m_dAngleVariation == 0;
        const research::EstimatorSummary e =
            research::SummarizeEstimates(*plan, estimates, c.logits, testIncome, trendless);
        values.emplace_back(static_cast<std::int64_t>(e.ways));
        values.emplace_back(static_cast<std::int64_t>(e.pairs));
        for (const double value :
             {e.estimated, e.measured, e.bias, e.estimatedWhenOverfit, e.estimatedWhenNot}) {
            values.emplace_back(value);
        }
        for (const int count : {e.tooShort, e.outOfRange, e.noChoice, e.dsrPairs}) {
            values.emplace_back(static_cast<std::int64_t>(count));
        }
        values.emplace_back(e.meanDsr);
        values.emplace_back(static_cast<std::int64_t>(e.dsrUndefined));
        values.emplace_back(e.meanWithoutSharpe);
        for (const research::CalibrationRow& group : e.calibration) {
            values.emplace_back(static_cast<std::int64_t>(group.pairs));
            values.emplace_back(group.testGain);
            values.emplace_back(group.aboveMiddle);
        }
        if (design.tests.Any()) {
            for (const double value : research::TruthColumnValues(e.truth, design.tests)) {
                values.emplace_back(value);
            }
        }
    }
    return result;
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
                  const std::function<void(std::int64_t row, SweepRow&& values)>& onRow) {
    if (rows.empty()) {
        return;
    }
    const int budget = threads > 0 ? threads : HardwareThreads();
    const int workers =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(budget), rows.size()));
    const int perRow = std::max(1, budget / workers);

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::int64_t, SweepRow>> done; // guarded by mutex
    std::size_t next = 0;                               // guarded by mutex
    bool stop = false;                                  // guarded by mutex
    int running = 0;                                    // guarded by mutex
    std::exception_ptr error;                           // guarded by mutex

    auto work = [&] {
        for (;;) {
            std::int64_t row = 0;
            {
                std::lock_guard lock(mutex);
                if (stop || next >= rows.size()) {
                    break;
                }
                row = rows[next++];
            }
            try {
                SweepRow values = RunSweepRow(design, row, perRow);
                std::lock_guard lock(mutex);
                done.emplace_back(row, std::move(values));
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!error) {
                    error = std::current_exception();
                }
                stop = true;
            }
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
    };

    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(workers));
    for (int t = 0; t < workers; ++t) {
        {
            std::lock_guard lock(mutex);
            ++running;
        }
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            std::lock_guard lock(mutex);
            --running;
            break;
        }
    }
    if (pool.empty()) {
        // No thread could start: run the rows here.
        {
            std::lock_guard lock(mutex);
            ++running;
        }
        work();
    }

    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return (!done.empty() && !stop) || running == 0; });
        while (!done.empty() && !stop) {
            auto [row, values] = std::move(done.front());
            done.pop_front();
            lock.unlock();
            try {
                onRow(row, std::move(values));
            } catch (...) {
                lock.lock();
                if (!error) {
                    error = std::current_exception();
                }
                stop = true;
                break;
            }
            lock.lock();
        }
        if (running == 0 && (done.empty() || stop)) {
            break;
        }
    }
    lock.unlock();
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace zorvane
