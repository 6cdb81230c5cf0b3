/*
 * Estimates how over-fitted one price series' chosen setting is, then compares such estimates over
 * many pairs with what the test series showed. Both EstimatePair overloads feed per-step incomes,
 * a group of settings at a time, to EstimateGroups, which passes each group to the CSCV, Sharpe
 * and optional test inputs. SummarizeEstimates averages the results and calls TruthOf, which
 * builds rejection, ROC and calibration tables. TruthFigures turns those tables into named columns
 * that depend on the test options alone; it finds rows by key, so the keys in Rules() and
 * kQuantities tie the two together.
 */
#include "research/estimators.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/scoring.h"
#include "research/estimator_figures.h"
#include "study/rule.h"
#include "study/study.h"
#include "study/trading.h"

namespace zorvane::research {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Scratch space kept per thread, so repeated calls reuse the memory. `lanes` must stay the first
// member: members are initialised in declaration order and both workspaces take it.
struct Buffers {
    LanePath lanes = WidestLanePath();
    IncomeWorkspace income{lanes};
    CscvWorkspace cscv{lanes};
    std::vector<Sharpe> sharpes;
    std::vector<double> table; // steps x settings, for the tests
};

// No entries gives NaN, not 0, so an empty class can't pass for a measured zero.
double MeanOf(double sum, int count) {
    return count > 0 ? sum / count : kNaN;
}

} // namespace

namespace {

// The estimators over the settings' per-step incomes, handed in a group at a time by `groups`.
template <class Groups>
PairEstimate EstimateGroups(const CscvPlan& plan, int N, Criterion criterion, int chosen, int K,
                            const SnoopingOptions* tests, Buffers& buffers, const Groups& groups) {
    const bool testing = tests != nullptr && tests->Any();
    const auto settings = static_cast<std::size_t>(K);
    // A group's incomes are summed into both estimators while they are in the nearest cache.
    buffers.sharpes.resize(settings);
    // The table is row by step, column by setting: with K = 5, step 2 of setting 4 is at 2 * 5 + 4
    // = 14. Old contents survive the resize, so `groups` has to hand in every setting for all N
    // steps.
    if (testing) {
        buffers.table.resize(static_cast<std::size_t>(N) * settings);
    }
    // Begin must come before the first Add, and Finish after the last group, as the workspace
    // gathers its sums over the groups in between.
    buffers.cscv.Begin(plan, K, N, criterion);
    groups([&](const IncomeGroup& group) {
        buffers.cscv.Add(group);
        SharpeOfGroup(group, buffers.sharpes.data() + group.first, buffers.lanes);
        if (testing) {
            for (int t = 0; t < group.steps; ++t) {
                // The last group may fill fewer lanes, so the loop stops at group.count, while the
                // stride through group.values stays kGroupLanes.
                for (int lane = 0; lane < group.count; ++lane) {
                    buffers.table[static_cast<std::size_t>(t) * settings +
                                  static_cast<std::size_t>(group.first + lane)] =
                        group.values[kGroupLanes * t + lane];
                }
            }
        }
    });
    PairEstimate result;
    if (testing) {
        result.tests = RunSnoopingTests(buffers.table, N, K, chosen, *tests);
    }
    result.cscv = buffers.cscv.Finish(plan);
    result.searched = chosen >= 0;
    result.dsr = DeflateSharpes(buffers.sharpes, N, chosen);
    return result;
}

} // namespace

PairEstimate EstimatePair(const CscvPlan& plan, const double* prices, int N, Criterion criterion,
                          int chosen, const SettingGrid& grid, const SnoopingOptions* tests) {
    // Shared by all calls of this overload on the thread; the lambda reads buffers.income while
    // EstimateGroups fills the other members.
    thread_local Buffers buffers;
    return EstimateGroups(
        plan, N, criterion, chosen, grid.Size(), tests, buffers,
        [&](const auto& visit) { buffers.income.ForEachGroup(prices, N, grid, visit); });
}

PairEstimate EstimatePair(const CscvPlan& plan, const double* prices, int N, Criterion criterion,
                          int chosen, const StudySetup& setup, const SnoopingOptions* tests) {
    // Rule is the study's type here. The struct of the same name further down isn't declared yet,
    // so moving that struct above this function would change what this line means.
    const Rule* rule = FindRule(setup.rule);
    if (rule == nullptr) {
        throw std::invalid_argument("estimators: " + StudyProblem(setup));
    }
    const Trading trading = TradingOf(setup);
    // The grouped income path knows just the trend rule's plain trading, so both conditions have
    // to hold; a cost or long-short trading sends even the trend rule through the loop below.
    if (rule == &TrendRule() && trading.Plain()) {
        return EstimatePair(plan, prices, N, criterion, chosen, setup.grid, tests);
    }
    // Any other rule, or any rule trading long-short or at a cost: each setting's literal
    // signal (or positions) and its per-step incomes, four at a time.
    thread_local Buffers buffers;
    thread_local std::vector<int> signals;
    thread_local std::vector<double> incomes, values;
    const int K = rule->Settings(setup).Size();
    const auto steps = static_cast<std::size_t>(N);
    // Signals need N + 1 entries, one per price in prices[0 .. N], while incomes have one per step
    // between neighbouring prices.
    return EstimateGroups(plan, N, criterion, chosen, K, tests, buffers, [&](const auto& visit) {
        signals.assign(steps + 1, 0);
        incomes.assign(steps, 0.0);
        // With K = 10 and four lanes the groups start at 0, 4 and 8, and the last has count 2.
        for (int first = 0; first < K; first += kGroupLanes) {
            const int count = std::min(kGroupLanes, K - first);
            // Clearing for each group leaves zeros in the unused lanes of a short last group
            // instead of incomes from the group before.
            values.assign(steps * kGroupLanes, 0.0);
            for (int lane = 0; lane < count; ++lane) {
                // The buffer is shared by all settings, so it is cleared first; entries the rule
                // leaves unwritten must not keep the previous setting's signals.
                std::fill(signals.begin(), signals.end(), 0);
                if (trading.Plain()) {
                    const int m = rule->Signal(setup, first + lane, prices, N, signals.data());
                    StepIncome(prices, signals.data(), N, m, incomes.data());
                } else {
                    const int m = rule->Positions(setup, first + lane, prices, N, signals.data());
                    PositionStepIncome(prices, signals.data(), N, m, trading.cost, incomes.data());
                }
                for (std::size_t t = 0; t < steps; ++t) {
                    // Interleaves the lanes: step t of the four settings lies side by side, the
                    // layout EstimateGroups reads back.
                    values[kGroupLanes * t + static_cast<std::size_t>(lane)] = incomes[t];
                }
            }
            visit(IncomeGroup{first, count, N, values.data()});
        }
    });
}

EstimatorSummary SummarizeEstimates(const CscvPlan& plan, std::span<const PairEstimate> pairs,
                                    std::span<const double> logits,
                                    std::span<const double> testIncome, bool trendless) {
    // The three inputs are matched by index, so a difference in length would pair an estimate with
    // another pair's outcome or read past the end.
    if (logits.size() != pairs.size() || testIncome.size() != pairs.size()) {
        throw std::invalid_argument("estimators: the per-pair inputs differ in length");
    }
    EstimatorSummary s;
    s.blocks = plan.blocks();
    s.ways = plan.wayCount();
    double estimated = 0, whenOverfit = 0, whenNot = 0, dsrSum = 0, withoutSharpe = 0;
    int measured = 0, overfitPairs = 0;
    // Kept at full length with NaN for undefined entries, so that it stays in step with testIncome
    // and logits for Calibrate.
    std::vector<double> dsr(pairs.size(), kNaN);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const PairEstimate& p = pairs[i];
        // Summed before anything can skip the pair, since its mean is taken over all pairs. The
        // DSR counts also come before the CSCV status check, so a pair without a CSCV estimate
        // still counts there.
        withoutSharpe += p.dsr.withoutSharpe;
        if (std::isnan(p.dsr.dsr)) {
            ++s.dsrUndefined;
        } else {
            ++s.dsrPairs;
            dsrSum += p.dsr.dsr;
            dsr[i] = p.dsr.dsr;
        }
        // `break` leaves the switch and goes on with the pair; `continue` acts on the enclosing
        // loop and drops the pair from the CSCV means after counting the reason.
        switch (p.cscv.status) {
        case CscvStatus::kOk:
            break;
        case CscvStatus::kTooShort:
            ++s.tooShort;
            continue;
        case CscvStatus::kOutOfRange:
            ++s.outOfRange;
            continue;
        case CscvStatus::kNoChoice:
            ++s.noChoice;
            continue;
        }
        if (std::isnan(logits[i])) {
            continue;
        }
        ++s.pairs;
        estimated += p.cscv.estimate;
        // A logit of exactly 0 counts as over-fitted, the same boundary TruthOf uses for its ROC
        // labels.
        if (logits[i] <= 0) {
            ++measured;
            ++overfitPairs;
            whenOverfit += p.cscv.estimate;
        } else {
            whenNot += p.cscv.estimate;
        }
    }
    // For estimates 0.2, 0.6, 0.4, 0.8 with logits 0.5, -1, 0, -0.3, estimated is 0.5, measured
    // 3/4 = 0.75 and bias -0.25; the mean is 0.6 over the three over-fitted pairs and 0.2 over the
    // other. With no usable pair all of these are NaN.
    s.estimated = MeanOf(estimated, s.pairs);
    s.measured = MeanOf(measured, s.pairs);
    s.bias = s.estimated - s.measured;
    s.estimatedWhenOverfit = MeanOf(whenOverfit, overfitPairs);
    s.estimatedWhenNot = MeanOf(whenNot, s.pairs - overfitPairs);
    s.meanDsr = MeanOf(dsrSum, s.dsrPairs);
    s.meanWithoutSharpe = MeanOf(withoutSharpe, static_cast<int>(pairs.size()));
    s.calibration = Calibrate(dsr, testIncome, logits);
    s.truth = TruthOf(pairs, logits, testIncome, trendless);
    return s;
}

// Sweeps a threshold from the highest warning down, adding area and one curve point per distinct
// value.
RocRow Roc(std::span<const double> warning, std::span<const char> overfit) {
    if (warning.size() != overfit.size()) {
        throw std::invalid_argument("ROC: the per-pair inputs differ in length");
    }
    RocRow row;
    std::vector<std::pair<double, bool>> items;
    for (std::size_t i = 0; i < warning.size(); ++i) {
        if (!std::isnan(warning[i])) {
            items.emplace_back(warning[i], overfit[i] != 0);
            (overfit[i] != 0 ? row.positives : row.negatives) += 1;
        }
    }
    // The area needs both classes. With one missing, the row keeps its counts but has no curve,
    // and auc and error keep their default of no figure.
    if (row.positives == 0 || row.negatives == 0) {
        return row;
    }
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    const double P = row.positives, N = row.negatives;
    double tp = 0, fp = 0, area = 0;
    row.curve.push_back({0, 0});
    // Equal warnings are taken as one block, so the result doesn't depend on how the sort ordered
    // them.
    for (std::size_t i = 0; i < items.size();) {
        double pos = 0, neg = 0;
        std::size_t j = i;
        for (; j < items.size() && items[j].first == items[i].first; ++j) {
            (items[j].second ? pos : neg) += 1;
        }
        // Each negative scores one for every positive with a higher warning and a half for every
        // tied one. Warnings 0.9 (+), 0.5 (+), 0.5 (-), 0.1 (-) add 0, 1.5 and 2, so the area is
        // 3.5 / 4 = 0.875. This must run before tp takes in the block's own positives.
        area += neg * (tp + pos / 2);
        tp += pos;
        fp += neg;
        row.curve.push_back({fp / N, tp / P});
        i = j;
    }
    const double A = area / (P * N);
    // q1 approximates the chance that two positives both outrank one negative, q2 that one
    // positive outranks two negatives. In the example above they are about 0.778 and 0.817, which
    // gives an error of about 0.21.
    const double q1 = A / (2 - A), q2 = 2 * A * A / (1 + A);
    row.auc = A;
    // The clamp keeps a variance that rounding pushed just below 0 from turning into NaN.
    row.error = std::sqrt(
        std::max(0.0, (A * (1 - A) + (P - 1) * (q1 - A * A) + (N - 1) * (q2 - A * A)) / (P * N)));
    return row;
}

namespace {

// A test's rule: whether the pair has the figure, and whether it rejects at level l (0.01, 0.05,
// 0.10).
struct Rule {
    const char* name;
    const char* key; // of the sweep's columns
    char needs;      // the test that gives it: 'r', 's', 'm', 'h', or 0 for always
    // std::function is needed because the p-value rules capture their getter. `rejects` is
    // meaningful only where `has` is true, so callers test that first.
    std::function<bool(const PairEstimate&)> has;
    std::function<bool(const PairEstimate&, int)> rejects;
};

bool Number(double x) {
    return !std::isnan(x);
}

std::vector<Rule> Rules() {
    // Builds a rule from a p-value getter: a NaN p means the pair lacks the figure, and p equal to
    // the level still rejects.
    auto pRule = [](const char* name, const char* key, char needs,
                    double (*p)(const PairEstimate&)) {
        return Rule{name, key, needs, [p](const PairEstimate& e) { return Number(p(e)); },
                    [p](const PairEstimate& e, int l) { return p(e) <= kTestLevels[l]; }};
    };
    // StepM has no single p-value, so it counts as present once a step was run and as rejecting
    // when its count at the level is above 0. PSR and DSR are read as p = 1 - value: 0.97 gives
    // 0.03, which rejects at 0.05 and 0.10 but not at 0.01.
    return {
        pRule("RC", "rc", 'r', [](const PairEstimate& e) { return e.tests.rcP; }),
        pRule("SPA lower", "spa_lower", 's',
              [](const PairEstimate& e) { return e.tests.spa.lower; }),
        pRule("SPA consistent", "spa_consistent", 's',
              [](const PairEstimate& e) { return e.tests.spa.consistent; }),
        pRule("SPA upper", "spa_upper", 's',
              [](const PairEstimate& e) { return e.tests.spa.upper; }),
        Rule{"StepM", "stepm", 'm', [](const PairEstimate& e) { return e.tests.stepmSteps > 0; },
             [](const PairEstimate& e, int l) { return e.tests.stepmCount[l] > 0; }},
        pRule("haircut Bonferroni", "haircut_bonferroni", 'h',
              [](const PairEstimate& e) { return e.tests.haircut.bonferroni.p; }),
        pRule("haircut Holm", "haircut_holm", 'h',
              [](const PairEstimate& e) { return e.tests.haircut.holm.p; }),
        pRule("haircut BHY", "haircut_bhy", 'h',
              [](const PairEstimate& e) { return e.tests.haircut.bhy.p; }),
        pRule("PSR", "psr", 0, [](const PairEstimate& e) { return 1 - e.tests.psr; }),
        pRule("DSR", "dsr", 0, [](const PairEstimate& e) { return 1 - e.dsr.dsr; }),
    };
}

// A number per pair to be ranked. `key` names the column and must match between the ROC row and
// TruthFigures; `needs` takes the same letters as in Rule.
struct Quantity {
    const char* name;
    const char* key;
    char needs;
    bool higherWarns;
    double (*value)(const PairEstimate&);
};

const Quantity kQuantities[] = {
    {"CSCV estimate", "cscv", 0, true,
     [](const PairEstimate& e) {
         // Without this check the estimate of a pair whose status isn't kOk would enter the
         // ranking; NaN keeps it out.
         return e.cscv.status == CscvStatus::kOk ? e.cscv.estimate : kNaN;
     }},
    {"DSR", "dsr", 0, false, [](const PairEstimate& e) { return e.dsr.dsr; }},
    {"PSR", "psr", 0, false, [](const PairEstimate& e) { return e.tests.psr; }},
    {"RC p", "rc_p", 'r', true, [](const PairEstimate& e) { return e.tests.rcP; }},
    {"SPA lower p", "spa_lower_p", 's', true,
     [](const PairEstimate& e) { return e.tests.spa.lower; }},
    {"SPA consistent p", "spa_consistent_p", 's', true,
     [](const PairEstimate& e) { return e.tests.spa.consistent; }},
    {"SPA upper p", "spa_upper_p", 's', true,
     [](const PairEstimate& e) { return e.tests.spa.upper; }},
    {"haircut SR (BHY)", "haircut_sr_bhy", 'h', false,
     [](const PairEstimate& e) { return e.tests.haircut.bhy.sr; }},
};

// Values read as a probability that the choice is good, so p-values are turned round: an RC p of
// 0.03 becomes 0.97.
const Quantity kProbabilities[] = {
    {"DSR", "dsr", 0, false, [](const PairEstimate& e) { return e.dsr.dsr; }},
    {"PSR", "psr", 0, false, [](const PairEstimate& e) { return e.tests.psr; }},
    {"1 - RC p", "rc", 'r', false, [](const PairEstimate& e) { return 1 - e.tests.rcP; }},
    {"1 - SPA consistent p", "spa_consistent", 's', false,
     [](const PairEstimate& e) { return 1 - e.tests.spa.consistent; }},
};

// Decides which columns exist. A `needs` of 0 falls to the default, so such columns are present
// whatever the options.
bool Asked(char needs, const SnoopingOptions& o) {
    switch (needs) {
    case 'r':
        return o.rc;
    case 's':
        return o.spa;
    case 'm':
        return o.stepm;
    case 'h':
        return o.haircut;
    default:
        return true;
    }
}

} // namespace

// The columns follow from the options alone, never from the data, so studies run with equal
// options get the same columns in the same order even where a table has no rows.
FigureTable<TruthTable> TruthFigures(const SnoopingOptions& tests) {
    using T = const TruthTable&;
    FigureTable<TruthTable> table;
    auto add = [&table](std::string name, std::string unit, std::function<double(T)> get) {
        table.push_back({std::move(name), FigureKind::Real, std::move(unit),
                         [get = std::move(get)](T truth) { return FigureValue(get(truth)); }});
    };
    for (const Rule& rule : Rules()) {
        if (!Asked(rule.needs, tests)) {
            continue;
        }
        const std::string key = rule.key;
        // The rule's row of rejections, NaN figures when no pair was tested.
        auto of = [key](double (*field)(const RejectionRow&)) {
            // The returned getter holds `key` by value because it outlives this loop iteration; a
            // reference would dangle once the table is used.
            return [key, field](T truth) {
                const auto row = std::find_if(truth.rejections.begin(), truth.rejections.end(),
                                              [&](const RejectionRow& r) { return r.key == key; });
                // TruthOf leaves out a row that no pair contributed to, and the column then reads
                // NaN.
                return row == truth.rejections.end() ? kNaN : field(*row);
            };
        };
        const std::string k = "test_" + key;
        // The share and error arrays are indexed by level: 0 is 0.01, 1 is 0.05 and 2 is 0.10.
        add(k + "_reject01", "share", of([](const RejectionRow& r) { return r.share[0]; }));
        add(k + "_reject05", "share", of([](const RejectionRow& r) { return r.share[1]; }));
        add(k + "_reject05_error", "share", of([](const RejectionRow& r) { return r.error[1]; }));
        add(k + "_reject10", "share", of([](const RejectionRow& r) { return r.share[2]; }));
        add(k + "_gain_after", "share", of([](const RejectionRow& r) { return r.gainAfter; }));
    }
    for (const Quantity& q : kQuantities) {
        if (!Asked(q.needs, tests)) {
            continue;
        }
        const std::string key = q.key;
        auto of = [key](double (*field)(const RocRow&)) {
            return [key, field](T truth) {
                const auto row = std::find_if(truth.roc.begin(), truth.roc.end(),
                                              [&](const RocRow& r) { return r.key == key; });
                return row == truth.roc.end() ? kNaN : field(*row);
            };
        };
        add("auc_" + key, "", of([](const RocRow& r) { return r.auc; }));
        add("auc_" + key + "_error", "", of([](const RocRow& r) { return r.error; }));
    }
    return table;
}

std::vector<std::string> TruthColumns(const SnoopingOptions& tests) {
    std::vector<std::string> names;
    for (const Figure<TruthTable>& figure : TruthFigures(tests)) {
        names.push_back(figure.name);
    }
    return names;
}

// Lines up with TruthColumns because both walk TruthFigures; pass the same options to both, or
// values land under the wrong names.
std::vector<double> TruthColumnValues(const TruthTable& truth, const SnoopingOptions& tests) {
    std::vector<double> values;
    for (const Figure<TruthTable>& figure : TruthFigures(tests)) {
        // Each getter in the table wraps a double, so this alternative is the one held; a figure
        // of another kind added to TruthFigures would make std::get throw.
        values.push_back(std::get<double>(figure.get(truth)));
    }
    return values;
}

TruthTable TruthOf(std::span<const PairEstimate> pairs, std::span<const double> logits,
                   std::span<const double> testIncome, bool trendless) {
    if (logits.size() != pairs.size() || testIncome.size() != pairs.size()) {
        throw std::invalid_argument("truth table: the per-pair inputs differ in length");
    }
    TruthTable truth;
    truth.trendless = trendless;
    // The block length and replicate count kept are those of the last tested pair.
    for (const PairEstimate& e : pairs) {
        if (e.tests.valid) {
            ++truth.pairs;
            truth.blockLength = e.tests.blockLength;
            truth.replicates = e.tests.replicates;
        }
    }
    truth.any = truth.pairs > 0;
    // With no tested pair the ROC and calibration tables stay empty too, even though some of their
    // quantities don't come from the tests.
    if (!truth.any) {
        return truth;
    }
    for (const Rule& rule : Rules()) {
        RejectionRow row;
        row.name = rule.name;
        row.key = rule.key;
        std::array<int, 3> counts{};
        int gains = 0, known = 0;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const PairEstimate& e = pairs[i];
            if (!e.tests.valid || !rule.has(e)) {
                continue;
            }
            ++row.pairs;
            for (int l = 0; l < 3; ++l) {
                counts[static_cast<std::size_t>(l)] += rule.rejects(e, l) ? 1 : 0;
            }
            // Level 1 is 0.05. A rejected pair with a NaN test income counts in `rejected` but not
            // in `known`: with 4 rejections, 3 known incomes and 2 of them positive, gainAfter is
            // 2/3.
            if (rule.rejects(e, 1)) {
                ++row.rejected;
                if (!std::isnan(testIncome[i])) {
                    ++known;
                    gains += testIncome[i] > 0 ? 1 : 0;
                }
            }
        }
        // Skipping here also avoids dividing by zero below.
        if (row.pairs == 0) {
            continue;
        }
        // If 4 of 20 pairs reject, the share is 0.2 and its error sqrt(0.2 * 0.8 / 20), about
        // 0.089.
        for (std::size_t l = 0; l < 3; ++l) {
            const double share = static_cast<double>(counts[l]) / row.pairs;
            row.share[l] = share;
            row.error[l] = std::sqrt(share * (1 - share) / row.pairs);
        }
        row.gainAfter = MeanOf(gains, known);
        truth.rejections.push_back(std::move(row));
    }
    for (const Quantity& q : kQuantities) {
        // Unlike the rejections, this doesn't ask for tests.valid: a pair takes part when it has a
        // logit and a finite value. The rest keep a NaN warning, which Roc leaves out.
        std::vector<double> warning(pairs.size(), kNaN);
        std::vector<char> overfit(pairs.size(), 0);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const double v = q.value(pairs[i]);
            if (!std::isnan(logits[i]) && std::isfinite(v)) {
                // Roc takes greater as more alarming, so a quantity that warns when low is
                // negated: DSR 0.2 becomes -0.2 and ranks above 0.9, which becomes -0.9.
                warning[i] = q.higherWarns ? v : -v;
                overfit[i] = logits[i] <= 0 ? 1 : 0;
            }
        }
        RocRow row = Roc(warning, overfit);
        // A row with pairs of just one class is still kept, with its counts but no area.
        if (row.positives + row.negatives == 0) {
            continue;
        }
        row.name = q.name;
        row.key = q.key;
        row.higherWarns = q.higherWarns;
        truth.roc.push_back(std::move(row));
    }
    for (const Quantity& q : kProbabilities) {
        TenthCalibration c;
        c.name = q.name;
        std::array<int, 10> gains{}, above{};
        std::array<double, 10> sums{};
        for (std::size_t g = 0; g < 10; ++g) {
            c.rows[g].low = static_cast<double>(g) / 10;
            c.rows[g].high = static_cast<double>(g + 1) / 10;
        }
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const double v = q.value(pairs[i]);
            // Written as a negation so that NaN fails it as well. It has to come before the cast
            // to an index, which is undefined for NaN and for values out of range.
            if (!(v >= 0 && v <= 1) || std::isnan(logits[i]) || std::isnan(testIncome[i])) {
                continue;
            }
            // Group floor(10 v), 1 in the last.
            const std::size_t g = std::min<std::size_t>(9, static_cast<std::size_t>(v * 10));
            // A value of 0.37 falls in group 3, and 1.0, which would give 10, is held to group 9.
            ++c.rows[g].pairs;
            sums[g] += v;
            gains[g] += testIncome[i] > 0 ? 1 : 0;
            above[g] += logits[i] > 0 ? 1 : 0;
        }
        for (std::size_t g = 0; g < 10; ++g) {
            const int n = c.rows[g].pairs;
            // For 0.92, 0.95 and 0.98 in the last group `stated` is 0.95, to be set beside the
            // share that gained. Empty groups get NaN, and the quantity is added even when all ten
            // are empty.
            c.rows[g].stated = MeanOf(sums[g], n);
            c.rows[g].testGain = MeanOf(gains[g], n);
            c.rows[g].aboveMiddle = MeanOf(above[g], n);
        }
        truth.calibration.push_back(std::move(c));
    }
    return truth;
}

} // namespace zorvane::research
