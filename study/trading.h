// How every rule trades in a study: long only or long and short (`--positions`), and the cost of
// each change of position (`--cost`). Two fields of the study, whatever its rule; with their
// defaults every rule trades as it always has, on its own scorer.
#pragma once

#include <memory>
#include <vector>

#include "study/rule.h"
#include "study/study.h"

namespace zorvane {

/// The words of `--positions`.
inline constexpr const char* kLongPositions = "long";
inline constexpr const char* kLongShortPositions = "long-short";

/// The study-wide fields "positions" and "cost", held in StudySetup::extras as a rule's are.
const std::vector<ExtraField>& TradingFields();

/// A study's way of trading, read from its extras (which have passed the fields' parsers).
struct Trading {
    bool longShort = false;
    double cost = 0.0; // per unit of position traded, in price units

    /// Long only and without cost: the rules' own scorers and the estimators' own incomes.
    bool Plain() const { return !longShort && cost == 0.0; }
};
Trading TradingOf(const StudySetup& setup);

/// Empty when the rule can trade as the setup asks, else what is wrong (a rule that takes no
/// short positions asked for long-short).
std::string TradingProblem(const Rule& rule, const StudySetup& setup);

/// The scorer a study uses for the rule: the rule's own with plain trading, else the literal
/// scorer, which trades the rule's positions with the setup's cost.
std::unique_ptr<RuleScorer> StudyScorer(const Rule& rule, const StudySetup& setup);

} // namespace zorvane
