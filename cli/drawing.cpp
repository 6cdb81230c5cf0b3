// The pictures of the two commands, drawn as the window draws its two modes.
#include "cli/row_command.h"
#include "cli/sample_command.h"
#include "render/charts.h"
#include "render/pages.h"

namespace zorvane::cli {

void DrawRowPicture(Surface& surface, const RowRun& run) {
    // The shown side selects noise, trend and signal together, so the three series passed to
    // DrawRow belong to the same side; the length, seed price and window are shared by both.
    const Side show = SideOf(run.sim.m_nShow);
    const bool test = show == Side::Test;
    DrawRow(surface, (test ? run.single.testNoise : run.single.baseNoise).data(),
            (test ? run.single.testTrend : run.single.baseTrend).data(), run.sim.m_nLength,
            run.sim.m_dSeedPrice, (test ? run.single.testSignal : run.single.baseSignal).data(),
            run.single.window);
    DrawRowAnnotations(surface, show, CriterionOf(run.sim.m_nOptimType), run.single.level,
                       run.single.window);
    DrawRowSeed(surface, run.seed);
}

// The summary is already computed; only the shown side and the histogram size are read from the
// run's settings.
void DrawSamplePicture(Surface& surface, const SampleRun& run) {
    DrawHistPage(surface, run.summary, SideOf(run.sim.m_nShow), run.hist.m_nHistSize);
    DrawHistSeed(surface, run.seed);
}

} // namespace zorvane::cli
