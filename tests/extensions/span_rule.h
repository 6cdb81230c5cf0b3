// A rule of the tests with a field of its own, --span: a whole number from 2 to 9. It never
// trades, so its incomes are 0. Each test registers it under a name of its own.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "study/rule.h"
#include "study/study.h"
#include "study/study_fields.h"

namespace zorvane::testing_rules {

class SpanRule : public Rule {
public:
    /// With `twiceNamed`, the rule also declares a field of a name the table has (noise), which
    /// the table must not add twice.
    explicit SpanRule(std::string name, bool twiceNamed = false)
        : name_(std::move(name)), twiceNamed_(twiceNamed) {}

    std::string_view Name() const override { return name_; }
    std::string_view Help() const override { return "holds for a span of steps"; }
    std::string Problem(const StudySetup&) const override { return ""; }
    RuleSettings Settings(const StudySetup&) const override {
        return RuleSettings{{{"span", "Span", {"1"}}}};
    }
    int Signal(const StudySetup&, int, const double*, int N, int* signals) const override {
        std::fill(signals, signals + N - 1, 0);
        return 1;
    }
    std::vector<ExtraField> ExtraFields() const override {
        ExtraField span;
        span.name = "span";
        span.option = "--span";
        span.typeName = "K";
        span.help = "Steps a position is held, from 2 to 9";
        span.defaultText = "3";
        span.parse = [](std::string_view text, std::string* canonical) -> std::string {
            const std::optional<double> value = ParseStudyNumber(text, true);
            if (!value || *value < 2 || *value > 9) {
                return "enter a whole number from 2 to 9";
            }
            *canonical = std::to_string(static_cast<int>(*value));
            return "";
        };
        if (!twiceNamed_) {
            return {span};
        }
        ExtraField again = span;
        again.name = "noise";
        again.option = "--noise";
        return {span, again};
    }

private:
    std::string name_;
    bool twiceNamed_;
};

} // namespace zorvane::testing_rules
