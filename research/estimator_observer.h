// The estimators as a study observer: CSCV, the deflated Sharpe ratio and, when asked for, the
// data-snooping tests of every pair's base series, summarised beside the carry-over's measured
// truth. A study runs them when Wants::observe names kEstimatorsObserver.
#pragma once

#include <vector>

#include "research/estimators.h"
#include "research/snooping.h"
#include "study/study.h"

namespace zorvane::research {

/// "estimators": the name the observer is registered under. The registration is in the file
/// that defines this name, so a program that names the observer by it has it linked in.
extern const char kEstimatorsObserver[];

/// What the observer hands back beyond its figures (ObservedFigures::detail).
struct EstimatorsResult {
    std::vector<PairEstimate> pairs; // V entries, in pair order
    EstimatorSummary summary;
};

/// Asks `wants` for the estimators, with the tests to run on every pair (none by default; the
/// options go to Wants::observerOptions under the observer's name). The tests' seed and pair
/// are the study's: its seed (the counter generator's key, or the classic seed read as 32
/// bits) and the pair's index. The CSCV estimate takes StudySetup::cscvBlocks blocks, the
/// default count when it is 0.
void WantEstimators(Wants& wants, const SnoopingOptions& tests = {});

/// The estimators' whole result in a study that ran them, else nullptr.
const EstimatorsResult* EstimatorsOf(const StudyResult& result);
EstimatorsResult* EstimatorsOf(StudyResult& result);

} // namespace zorvane::research
