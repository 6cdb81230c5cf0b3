// The whole pictures of the two display modes, shared by the window and the batch tool so that
// both draw the same.
#pragma once

#include "render/surface.h"
#include "study/statistics.h"

namespace zorvane {

/// The five texts written after the single-run chart, in the selected font: the side on show,
/// the criterion, "Parameters Strategy:", the level and the window of the setting.
void DrawRowAnnotations(Surface& surface, int show, int optimType, double pLevel, int window);

/// The histogram mode: the table, then each title just before its panel (income, drawdown,
/// ratio) for the side `show` selects (0 base, else test), with B bins. No background fill.
void DrawHistPage(Surface& surface, const SampleSummary& summary, int show, int B);

} // namespace zorvane
