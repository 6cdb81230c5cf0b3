/*
 * Reduces the texts for positions and cost to one canonical spelling each, and reads them back
 * from a study's extras as a Trading. The check of a rule and the choice of scorer both go through
 * TradingOf, so they see the same values. StudyScorer does not look at TakesShort, so
 * TradingProblem has to be asked first.
 */
#include "study/trading.h"

#include <cmath>
#include <optional>

#include "core/number_text.h"

namespace zorvane {

namespace {

ExtraField PositionsField() {
    ExtraField field{"positions",
                     "--positions",
                     "WORD",
                     "The positions every rule takes: long (long or flat) or long-short (long, "
                     "flat or short, a short position earning the mirror of a long one)",
                     kLongPositions,
                     {}};
    // The words must match exactly: "Long" or a trailing space is refused, and canonical is left
    // alone.
    field.parse = [](std::string_view text, std::string* canonical) -> std::string {
        if (text != kLongPositions && text != kLongShortPositions) {
            return "choose long or long-short";
        }
        *canonical = std::string(text);
        return {};
    };
    return field;
}

ExtraField CostField() {
    ExtraField field{"cost",
                     "--cost",
                     "C",
                     "The cost of trading, in price units per unit of position changed (an entry "
                     "or an exit of a holding of 100 / P units costs C times that holding)",
                     "0",
                     {}};
    // Writes one spelling per value: "2.5e-3" becomes "0.0025", and "-0" compares equal to 0 and
    // so becomes "0".
    field.parse = [](std::string_view text, std::string* canonical) -> std::string {
        const std::optional<double> value = number_text::ParseDouble(text);
        if (!value || !std::isfinite(*value) || !(*value >= 0.0)) {
            return "enter a finite number of at least 0";
        }
        *canonical = FormatShortest(*value == 0.0 ? 0.0 : *value);
        return {};
    };
    return field;
}

} // namespace

const std::vector<ExtraField>& TradingFields() {
    static const std::vector<ExtraField> fields{PositionsField(), CostField()};
    return fields;
}

Trading TradingOf(const StudySetup& setup) {
    Trading trading;
    trading.longShort = setup.Extra("positions", kLongPositions) == kLongShortPositions;
    const std::optional<double> cost = number_text::ParseDouble(setup.Extra("cost", "0"));
    // Whatever cannot serve as a cost falls to 0, which keeps Plain() true for long only.
    trading.cost = cost && std::isfinite(*cost) && *cost > 0.0 ? *cost : 0.0;
    return trading;
}

std::string TradingProblem(const Rule& rule, const StudySetup& setup) {
    if (TradingOf(setup).longShort && !rule.TakesShort()) {
        return "--positions: rule " + std::string(rule.Name()) +
               " takes long positions only; enter long";
    }
    return {};
}

std::unique_ptr<RuleScorer> StudyScorer(const Rule& rule, const StudySetup& setup) {
    // Plain needs both defaults: a cost of 0.01 alone already moves the study to the literal
    // scorer.
    return TradingOf(setup).Plain() ? rule.NewScorer(setup) : LiteralScorer(rule, setup);
}

} // namespace zorvane
