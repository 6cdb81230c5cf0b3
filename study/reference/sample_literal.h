// The Monte Carlo sample computed literally, step by step on one thread with the literal search:
// the reference that the fast study is tested and measured against. The program never links it.
#pragma once

#include "study/sample.h"

namespace zorvane::reference {

/// RunSample's results by the sequential algorithm; options.threads is ignored. Score surfaces,
/// when asked for, come from the literal per-setting scoring.
void RunSampleLiteral(double noise, double lambda, double angleAverage, double angleVariation,
                      double* baseIncome, double* baseDrawdown, double* testIncome,
                      double* testDrawdown, int N, int V, Criterion criterion,
                      const SampleOptions& options = {});

} // namespace zorvane::reference
