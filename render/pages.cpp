#include "render/pages.h"

#include <vector>

#include "render/charts.h"
#include "render/text_format.h"

namespace zorvane {

void DrawRowAnnotations(Surface& surface, int show, int optimType, double pLevel, int window) {
    surface.TextOut(10, 5, show == 0 ? "Row: base," : "Row: test,");
    surface.TextOut(300, 5, optimType == 0 ? "type optim.: profit" : "type optim.: pr./dr.");
    surface.TextOut(440, 60, "Parameters Strategy:");
    surface.TextOut(450, 80, "p_level=" + FormatText("%5.2f", pLevel));
    surface.TextOut(450, 100, "m=" + FormatText("%5d", window));
}

namespace {

// The bins of a panel: B, unless the summary holds fewer counts than that, which would read
// past their end.
int BinCount(const std::vector<int>& counts, int B) {
    return counts.size() < static_cast<std::size_t>(B < 0 ? 0 : B) ? static_cast<int>(counts.size())
                                                                   : B;
}

} // namespace

void DrawHistPage(Surface& surface, const SampleSummary& summary, int show, int B) {
    DrawStatTable(surface, summary, show);
    const bool base = show == 0;
    const SideSummary& side = summary.Side(show);
    // Each panel: its title, where it stands and which quantity it shows.
    const struct {
        const char* title[2]; // base, test
        int x, titleX, titleY, bottom;
        const QuantityStats& quantity;
    } panels[] = {
        {{"Income base", "Income test"}, 28, 30, 18, 150, side.income},
        {{"Drawdown base", "Drawdown test"}, 258, 260, 18, 150, side.drawdown},
        {{"In./Dr. base", "In./Dr. test"}, 258, 370, 180, 300, side.ratio},
    };
    for (const auto& panel : panels) {
        surface.TextOut(panel.titleX, panel.titleY, panel.title[base ? 0 : 1]);
        DrawHist(surface, panel.quantity.max, panel.quantity.min, panel.quantity.counts.data(),
                 BinCount(panel.quantity.counts, B), panel.x, panel.bottom);
    }
}

} // namespace zorvane
