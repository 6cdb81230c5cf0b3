/*
 * Composes three whole pages on a Surface from drawing calls defined elsewhere, fixed positions
 * and text lines built here. The single-run and histogram pages place text and panels at constant
 * coordinates, while the carry-over page starts its text below the heatmap and tracks a running y
 * that it returns to the caller. Figure lines are first built as strings by functions that draw
 * nothing, so their wording can be changed apart from the layout. NaN marks a figure that could
 * not be computed and is printed as n/a.
 */
#include "render/pages.h"

#include <cmath>
#include <utility>
#include <vector>

#include "render/charts.h"
#include "render/heatmap.h"
#include "render/text_format.h"

namespace zorvane {

void DrawRowAnnotations(Surface& surface, Side show, Criterion criterion, double pLevel,
                        int window) {
    surface.TextOut(10, 5, show == Side::Base ? "Row: base," : "Row: test,");
    surface.TextOut(
        300, 5, criterion == Criterion::Income ? "type optim.: profit" : "type optim.: pr./dr.");
    surface.TextOut(440, 60, "Parameters Strategy:");
    surface.TextOut(450, 80, "p_level=" + FormatNumber("%5.2f", pLevel));
    // The width in the format pads with spaces: a window of 42 gives "m=" followed by three spaces
    // and 42.
    surface.TextOut(450, 100, "m=" + FormatText("%5d", window));
}

namespace {

// The font is swapped only for this one line and then put back, so text drawn afterwards still has
// the font the caller selected.
void SeedLine(Surface& surface, int x, int y, std::int64_t seed) {
    const Font previous = surface.SelectObject(FaceFont("Rerpetua", 12));
    surface.TextOut(x, y, "seed " + std::to_string(seed));
    surface.SelectObject(previous);
}

} // namespace

void DrawRowSeed(Surface& surface, std::int64_t seed) {
    SeedLine(surface, 450, 120, seed);
}

void DrawHistSeed(Surface& surface, std::int64_t seed) {
    SeedLine(surface, 20, 310, seed);
}

void DrawCarrySeed(Surface& surface, int y, std::int64_t seed) {
    SeedLine(surface, 20, y, seed);
}

namespace {

// The bins of a panel: B, unless the summary holds fewer counts than that, which would read
// past their end.
int BinCount(const std::vector<int>& counts, int B) {
    // A negative B is compared as 0, because cast to size_t it would become a huge number and the
    // test would pick the count size. With B = 20, 12 counts give 12 bins and 30 counts give 20.
    return counts.size() < static_cast<std::size_t>(B < 0 ? 0 : B) ? static_cast<int>(counts.size())
                                                                   : B;
}

} // namespace

void DrawHistPage(Surface& surface, const SampleSummary& summary, Side show, int B) {
    DrawStatTable(surface, summary, show);
    const bool base = show == Side::Base;
    const SideSummary& side = summary.Side(show);
    // Each panel: its title, where it stands and which quantity it shows.
    const struct {
        const char* title[2]; // base, test
        int x, titleX, titleY, bottom;
        // A reference into the summary, so the panel table copies no counts and is valid only
        // while the summary lives.
        const QuantityStats& quantity;
    } panels[] = {
        {{"Income base", "Income test"}, 28, 30, 18, 150, side.income},
        {{"Drawdown base", "Drawdown test"}, 258, 260, 18, 150, side.drawdown},
        {{"In./Dr. base", "In./Dr. test"}, 258, 370, 180, 300, side.ratio},
    };
    for (const auto& panel : panels) {
        surface.TextOut(panel.titleX, panel.titleY, panel.title[base ? 0 : 1]);
        // The maximum goes before the minimum in this call. The counts are passed as a bare
        // pointer, so the bin count beside it is the only bound on the reading.
        DrawHist(surface, panel.quantity.max, panel.quantity.min, panel.quantity.counts.data(),
                 BinCount(panel.quantity.counts, B), panel.x, panel.bottom);
    }
}

namespace {

std::string PageFigure(double value, const char* format) {
    // The format must take exactly one double. NaN is caught first, so the page shows n/a rather
    // than the C library's spelling of it.
    return std::isnan(value) ? std::string("n/a") : FormatText(format, value);
}

} // namespace

std::vector<std::string> CarryOverPageFigures(const CarryOver& c) {
    const std::string pairs = CountText(c.pairs, "pair", "pairs");
    const int settings = c.settings.Size();
    // Dividing a rank by settings + 1 keeps w strictly between 0 and 1 for ranks 1 to settings, so
    // L stays finite: with 4 settings, rank 4 gives w = 0.8 and L = ln 4, about 1.386.
    const std::string all = std::to_string(settings) + (settings == 1 ? " setting" : " settings");
    return {
        "pbo " + PageFigure(c.pbo, "%.4f") +
            "   share of pairs whose setting's test rank logit L is at most 0; tied choices " +
            PageFigure(c.measured.tied, "%.4f"),
        "logit L quartiles " + PageFigure(c.measured.q25, "%.4f") + ", " +
            PageFigure(c.measured.q50, "%.4f") + ", " + PageFigure(c.measured.q75, "%.4f") +
            "   L = ln(w / (1 - w)), w = rank / " + std::to_string(settings + 1),
        "premium " + PageFigure(c.premium, "%.4f") + "   test score over the mean of all " + all,
        "rank correlation " + PageFigure(c.rankCorrelation, "%.4f") +
            "   Spearman, base vs test over the " + all + ", mean of " +
            CountText(c.rankCorrelationPairs, "pair", "pairs"),
        "loss probability " + PageFigure(c.lossProbability, "%.4f") +
            "   share of pairs losing on the test",
        "optimism " + PageFigure(c.optimism, "%.4f") + "   mean base income " +
            PageFigure(c.meanBaseIncome, "%.4f") + " minus mean test income " +
            PageFigure(c.meanTestIncome, "%.4f") + ", over " + pairs,
    };
}

namespace {

std::string Pairs(int n) {
    return CountText(n, "pair", "pairs");
}

// Why pairs have no CSCV estimate: "no estimate for 80 pairs: 80 too short", reasons with a
// count only; empty when every pair has one.
std::string MissingEstimates(const PageEstimates& e) {
    const int missing = e.tooShort + e.outOfRange + e.noChoice;
    if (missing <= 0) {
        return {};
    }
    std::string reasons;
    // This order is the order of the printed reasons. With 3 too short, 2 out of range and no
    // missing choice, the result is "no estimate for 5 pairs: 3 too short, 2 out of range".
    for (const auto& [count, words] :
         {std::pair{e.tooShort, "too short"}, std::pair{e.noChoice, "no choice"},
          std::pair{e.outOfRange, "out of range"}}) {
        if (count > 0) {
            reasons += (reasons.empty() ? "" : ", ") + std::to_string(count) + " " + words;
        }
    }
    return "no estimate for " + Pairs(missing) + ": " + reasons;
}

} // namespace

std::vector<std::string> EstimatePageFigures(const PageEstimates& e) {
    const std::string missing = MissingEstimates(e);
    std::string cscv;
    // A NaN mean means there is no estimate to compare, so bias and pair count are left out and
    // the reasons stand in brackets, or "no pairs" when no reason has a count.
    if (std::isnan(e.estimated)) {
        cscv = "CSCV estimate n/a (" + (missing.empty() ? "no pairs" : missing) +
               ") beside measured " + PageFigure(e.measured, "%.4f") + ", " +
               std::to_string(e.blocks) + " blocks, " + std::to_string(e.ways) + " ways";
    } else {
        // The bias is printed with its sign: 0.35 estimated beside 0.41 measured reads -0.0600.
        cscv = "CSCV estimate " + PageFigure(e.estimated, "%.4f") + " beside measured " +
               PageFigure(e.measured, "%.4f") + " (bias " + PageFigure(e.bias, "%+.4f") + "), " +
               std::to_string(e.blocks) + " blocks, " + std::to_string(e.ways) + " ways, over " +
               Pairs(e.pairs) + (missing.empty() ? "" : "; " + missing);
    }
    // The second line ends in "by its group:" and leads into the table that DrawCarryOverPage
    // draws right below, so it has to stay last.
    return {
        cscv,
        "deflated Sharpe ratio of the chosen setting on the base series: mean " +
            PageFigure(e.meanDsr, "%.4f") + " over " + CountText(e.dsrPairs, "pair", "pairs") +
            "; by its group:",
    };
}

int DrawCarryOverPage(Surface& surface, const CarryOver& carryOver, const std::string& details,
                      const PageEstimates* estimates) {
    const HeatmapData data = MakeHeatmapData(carryOver, details);
    const HeatmapLayout layout = PageHeatmapLayout(data.base.rows, data.base.columns);
    DrawHeatmap(surface, data, layout);

    Label heading;
    heading.pixels = 14;
    heading.bold = true;
    heading.color = Rgb{33, 33, 33};
    heading.horizontal = Label::Align::Left;
    heading.top = true;
    surface.Write({10, 5, 780, 18}, "Carry-over: " + data.title + " (" + details + ")", heading);
    // Copied from the heading to keep its left and top alignment; only size, weight and colour
    // change.
    Label note = heading;
    note.pixels = 11;
    note.bold = false;
    note.color = Rgb{80, 80, 80};
    surface.Write({10, 24, 780, 14},
                  carryOver.criterion == Criterion::Ratio
                      ? "Criterion income / drawdown (-100000 for no drawdown); cell numbers: "
                        "times the setting was chosen (blank: never)"
                      : "Criterion income; cell numbers: times the setting was chosen (blank: "
                        "never)",
                  note);

    Label figure = note;
    figure.pixels = 11;
    figure.color = Rgb{33, 33, 33};
    std::vector<std::string> lines;
    if (!data.hatchNote.empty()) {
        lines.push_back(data.hatchNote);
    }
    // The loop works on the returned temporary, which lives until the loop ends, so its strings
    // can be moved out.
    for (std::string& line : CarryOverPageFigures(carryOver)) {
        lines.push_back(std::move(line));
    }
    if (estimates != nullptr) {
        for (std::string& line : EstimatePageFigures(*estimates)) {
            lines.push_back(std::move(line));
        }
    }
    constexpr int kLine = 13;
    // The text starts 56 pixels below the test surface, whose height is reckoned from the base
    // surface's row count. Ten rows of 20 pixels put the first line at testTop + 256.
    int y = layout.testTop + data.base.rows * layout.cellHeight + 56;
    for (const std::string& line : lines) {
        surface.Write({10, double(y), 780, kLine}, line, figure);
        y += kLine;
    }
    // Here y is already one line height below the top of the last line written, which is where the
    // caller may go on.
    if (estimates == nullptr) {
        return y;
    }
    // The calibration: a column per group of deflated Sharpe ratio.
    const char* rows[] = {"DSR", "pairs", "test income > 0", "L > 0"};
    // The four row labels are written even when there are no groups, so the table always adds 4 *
    // 13 = 52 to y.
    for (int row = 0; row < 4; ++row) {
        surface.Write({20, double(y), 120, kLine}, rows[row], figure);
        for (std::size_t g = 0; g < estimates->groups.size(); ++g) {
            const PageEstimates::Group& group = estimates->groups[g];
            const std::string cell = row == 0   ? group.label
                                     : row == 1 ? std::to_string(group.pairs)
                                     : row == 2 ? PageFigure(group.gain, "%.4f")
                                                : PageFigure(group.above, "%.4f");
            // Columns start at 140, 250, 360 and so on, each 100 wide with a gap of 10. The sixth
            // spans 690 to 790, the last that fits in the 800-pixel area.
            surface.Write({140 + 110 * double(g), double(y), 100, kLine}, cell, figure);
        }
        y += kLine;
    }
    return y;
}

} // namespace zorvane
