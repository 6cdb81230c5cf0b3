// The built-in strategy rules other than the t-test, each in a file of its own; rule.cpp lists
// them.
#pragma once

#include <memory>

#include "study/rule.h"

namespace zorvane::rules {

std::unique_ptr<Rule> NewMaCrossRule();
std::unique_ptr<Rule> NewMomentumRule();
std::unique_ptr<Rule> NewBreakoutRule();
std::unique_ptr<Rule> NewBollingerRule();

} // namespace zorvane::rules
