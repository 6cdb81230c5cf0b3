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

    const std::vector<int>& income = base ? summary.m_pBaseIncomeHist : summary.m_pTestIncomeHist;
    surface.TextOut(30, 18, base ? "Income base" : "Income test");
    DrawHist(surface, base ? summary.m_dBaseIncomeMax : summary.m_dTestIncomeMax,
             base ? summary.m_dBaseIncomeMin : summary.m_dTestIncomeMin, income.data(),
             BinCount(income, B), 28, 150);

    const std::vector<int>& drawdown =
        base ? summary.m_pBaseDrawdownHist : summary.m_pTestDrawdownHist;
    surface.TextOut(260, 18, base ? "Drawdown base" : "Drawdown test");
    DrawHist(surface, base ? summary.m_dBaseDrawdownMax : summary.m_dTestDrawdownMax,
             base ? summary.m_dBaseDrawdownMin : summary.m_dTestDrawdownMin, drawdown.data(),
             BinCount(drawdown, B), 258, 150);

    const std::vector<int>& ratio = base ? summary.m_pBaseRatioHist : summary.m_pTestRatioHist;
    surface.TextOut(370, 180, base ? "In./Dr. base" : "In./Dr. test");
    DrawHist(surface, base ? summary.m_dBaseRatioMax : summary.m_dTestRatioMax,
             base ? summary.m_dBaseRatioMin : summary.m_dTestRatioMin, ratio.data(),
             BinCount(ratio, B), 258, 300);
}

} // namespace zorvane
