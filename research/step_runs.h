// What the ratio criterion keeps of some steps joined in order, for incomes counted in whole
// units (so that every field is an exact sum of some of the steps, whatever their grouping).
#pragma once

#include <algorithm>

namespace zorvane::research {

/// Their sum, whether no step rises, the sums of the leading and trailing runs of steps that do
/// not rise, and the deepest such run (all <= 0 but the sum).
template <class Value> struct StepRun {
    Value sum = 0;
    bool flat = true;
    Value lead = 0, trail = 0, deep = 0;
};

/// The steps of `a` followed by those of `b`.
template <class Value> StepRun<Value> Join(const StepRun<Value>& a, const StepRun<Value>& b) {
    StepRun<Value> r;
    r.sum = a.sum + b.sum;
    r.flat = a.flat && b.flat;
    r.lead = a.flat ? a.sum + b.lead : a.lead;
    r.trail = b.flat ? a.trail + b.sum : b.trail;
    r.deep = std::min({a.deep, b.deep, a.trail + b.lead});
    return r;
}

} // namespace zorvane::research
