// The carry-over heatmap: its colour scale and labels, its drawing in both layouts, and the PNG
// and SVG files it writes.
#include "render/heatmap.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "io/write_file.h"
#include "render/qt/heatmap_painter.h"
#include "render/recording_surface.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Text needs an application object; the platform is the offscreen one (set by the test's
// environment).
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { application_ = std::make_unique<QGuiApplication>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "heatmap_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> application_;
};
::testing::Environment* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

SettingGrid WideGrid() {
    SettingGrid grid;
    grid.minWindow = 2;
    grid.maxWindow = 20;
    grid.levels = EvenLevels(32);
    return grid;
}

HeatmapData Sample(double scale, const SettingGrid& grid = DefaultGrid()) {
    CarryOver c;
    c.settings = TrendSettings(grid);
    c.meanBase = SettingTable<double>(c.settings);
    c.meanTest = SettingTable<double>(c.settings);
    c.choiceCounts = SettingTable<int>(c.settings);
    for (int m = 0; m < grid.WindowCount(); ++m) {
        for (int j = 0; j < grid.LevelCount(); ++j) {
            c.meanBase(m, j) = scale * (j - 7.5) / 7.5;
            c.meanTest(m, j) = -0.5 * scale * m / 4;
            c.choiceCounts(m, j) = (m * 16 + j) % 5;
        }
    }
    c.meanTest(2, 3) = kNaN;
    c.pairs = 40;
    return MakeHeatmapData(c, "40 pairs, length 120, seed 3");
}

TEST(HeatmapScale, RoundLimitAtOrAboveTheLargestMagnitude) {
    struct Case {
        double largest, limit;
    };
    const Case cases[] = {{7.16, 8},     {5.6, 6},       {1, 1}, {1.2, 1.5},
                          {0.031, 0.04}, {46859, 50000}, {0, 1}, {2.5, 2.5}};
    for (const auto& c : cases) {
        HeatmapData data;
        data.test = SettingTable<double>(TrendSettings(DefaultGrid()));
        data.base = SettingTable<double>(TrendSettings(DefaultGrid()));
        data.test(4, 15) = -c.largest; // the sign does not matter
        data.base(0, 0) = kNaN;        // nor does a cell without a value
        const ColourScale scale = MakeColourScale(data);
        EXPECT_DOUBLE_EQ(scale.limit, c.limit) << c.largest;
        ASSERT_EQ(scale.ticks.size(), 5u);
        EXPECT_DOUBLE_EQ(scale.ticks.front(), -c.limit);
        EXPECT_EQ(scale.ticks[2], 0.0);
        EXPECT_DOUBLE_EQ(scale.ticks.back(), c.limit);
    }
}

TEST(HeatmapScale, DivergingColoursCentredOnZero) {
    const Rgb zero = DivergingColour(0, 10);
    EXPECT_EQ(zero, (Rgb{247, 247, 247}));
    const Rgb low = DivergingColour(-10, 10);
    const Rgb high = DivergingColour(10, 10);
    EXPECT_GT(low.r, low.b);   // red below zero
    EXPECT_GT(high.b, high.r); // blue above
    // Saturates beyond the limit, including infinities; grey without a value or a scale.
    EXPECT_EQ(DivergingColour(-1e300, 10), low);
    EXPECT_EQ(DivergingColour(std::numeric_limits<double>::infinity(), 10), high);
    EXPECT_EQ(DivergingColour(kNaN, 10), (Rgb{200, 200, 200}));
    EXPECT_EQ(DivergingColour(1, 0), (Rgb{200, 200, 200}));
    // Symmetric: the same distance from white on either side.
    const Rgb a = DivergingColour(-5, 10), b = DivergingColour(5, 10);
    EXPECT_LT(a.b, zero.b);
    EXPECT_LT(b.r, zero.r);
}

TEST(HeatmapLabels, LevelsTicksAndFormats) {
    EXPECT_EQ(LevelLabel(GridLevel(0)), "0.005");
    EXPECT_EQ(LevelLabel(GridLevel(1)), "0.017");
    EXPECT_EQ(LevelLabel(GridLevel(15)), "0.188");
    EXPECT_EQ(LevelLabel(1.0), "1.000");
    EXPECT_EQ(LevelLabel(0.0005), "0.0005"); // small levels keep two significant digits
    EXPECT_EQ(LevelLabel(1e-12), "1e-12");
    EXPECT_EQ(TickLabel(4, 4), "4");
    EXPECT_EQ(TickLabel(-0.75, 0.75), "-0.75");
    EXPECT_EQ(TickLabel(25000, 25000), "25000");
    EXPECT_EQ(TickLabel(-0.0, 1.25), "0.00");
    EXPECT_EQ(PictureFormatOf("surface.png"), PictureFormat::Png);
    EXPECT_EQ(PictureFormatOf("out/Surface.SVG"), PictureFormat::Svg);
    EXPECT_EQ(PictureFormatOf("surface.pdf"), PictureFormat::Pdf);
    EXPECT_EQ(PictureFormatOf("surface.jpg"), std::nullopt);
    EXPECT_EQ(PictureFormatOf("surface"), std::nullopt);
    EXPECT_EQ(PictureFormatOf("dir.png/surface"), std::nullopt);
    EXPECT_EQ(PictureFormatOf(""), std::nullopt);
}

// The wide picture and the page are one drawing: the same primitives in the same order and
// colours, only placed and sized differently, and the page has no title, subtitle or footnote.
TEST(HeatmapDrawing, TheWidePictureAndThePageAreOneDrawing) {
    const HeatmapData data = Sample(6);
    RecordingSurface wide, page;
    DrawHeatmap(wide, data, WideHeatmapLayout());
    DrawHeatmap(page, data, PageHeatmapLayout());
    std::vector<Primitive> figure;
    for (const Primitive& p : wide.primitives()) {
        if (p.text != data.title && p.text != data.subtitle && p.text != data.footnote) {
            figure.push_back(p);
        }
    }
    ASSERT_EQ(figure.size() + 3, wide.primitives().size());
    ASSERT_EQ(figure.size(), page.primitives().size());
    for (std::size_t i = 0; i < figure.size(); ++i) {
        const Primitive &a = figure[i], &b = page.primitives()[i];
        EXPECT_EQ(a.kind, b.kind) << i;
        EXPECT_EQ(a.text, b.text) << i;
        EXPECT_EQ(a.color, b.color) << i;
        EXPECT_EQ(a.stops, b.stops) << i;
        EXPECT_EQ(a.label.color, b.label.color) << i;
        EXPECT_EQ(a.label.bold, b.label.bold) << i;
        EXPECT_EQ(a.label.upright, b.label.upright) << i;
    }
    // A dark cell's count is written in white, a light one's in ink; a never chosen setting has
    // no number.
    EXPECT_EQ(TextColourOn(Rgb{5, 48, 97}), (Rgb{255, 255, 255}));
    EXPECT_EQ(TextColourOn(Rgb{247, 247, 247}), (Rgb{33, 33, 33}));
    std::vector<std::string> counts;
    for (const Primitive& p : page.Of(Primitive::Kind::Label)) {
        if (p.label.pixels == PageHeatmapLayout().countPixels) {
            counts.push_back(p.text);
        }
    }
    ASSERT_EQ(counts.size(), 2u * 64); // (m * 16 + j) % 5 is 0 for 16 of the 80 settings
    EXPECT_EQ(std::count(counts.begin(), counts.end(), "4"), 2 * 16);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), "0"), 0);
}

TEST(HeatmapDrawing, ThePageKeepsEveryPartInsideItsAreaAndApart) {
    for (double scale : {6.0, 25000.0, 0.031}) {
        RecordingSurface page;
        DrawHeatmap(page, Sample(scale), PageHeatmapLayout());
        std::vector<Area> cells;
        for (const Primitive& p : page.primitives()) {
            const Area& a = p.area;
            const double left = std::min(a.left, a.left + a.width);
            const double right = std::max(a.left, a.left + a.width);
            const double top = std::min(a.top, a.top + a.height);
            const double bottom = std::max(a.top, a.top + a.height);
            if (p.kind == Primitive::Kind::Label) {
                // The text itself, not its box, must fit: its width at the recording advance.
                const double width = 0.6 * p.label.pixels * p.text.size();
                const double centre = (left + right) / 2;
                const double extent = width / 2;
                EXPECT_GE(p.label.upright ? centre - 12 : left, 0) << p.text;
                EXPECT_LE(p.label.upright ? centre + 12 : left + width, kDrawingWidth)
                    << p.text << " " << scale;
                EXPECT_GE((top + bottom) / 2 - (p.label.upright ? extent : 0), 0) << p.text;
                continue;
            }
            EXPECT_GE(left, -0.5) << static_cast<int>(p.kind);
            EXPECT_LE(right, kDrawingWidth) << static_cast<int>(p.kind);
            EXPECT_GE(top, -0.5);
            EXPECT_LE(bottom, kDrawingHeight);
            if (p.kind == Primitive::Kind::FillArea && a.width < kDrawingWidth) {
                cells.push_back(a);
            }
        }
        const int settings = DefaultGrid().Size();
        ASSERT_EQ(cells.size(), 2u * settings);
        // The base panel's cells lie above the test panel's, with room for the level labels.
        for (int i = 0; i < settings; ++i) {
            EXPECT_LE(cells[i].top + cells[i].height + 50, cells[settings].top);
        }
    }
}

// The default grid keeps the layouts the pictures have always had; larger grids get smaller
// cells, thinned labels and a larger wide picture, and every cell is drawn once per panel with
// its level labelled at the chosen step.
TEST(HeatmapDrawing, LayoutsFollowTheGridsShape) {
    struct Case {
        int rows, columns;
        int cellWidth, cellHeight, width, height, levelLabelStep, windowLabelStep, countPixels;
    };
    const Case cases[] = {
        {5, 16, 44, 52, kHeatmapWidth, kHeatmapHeight, 1, 1, 14}, // the default grid
        {1, 1, 44, 52, kHeatmapWidth, kHeatmapHeight, 1, 1, 14},
        {19, 32, 22, 27, kHeatmapWidth, 124 + 19 * 27 + 116, 2, 1, 7},
        {1000, 64, 11, 10, kHeatmapWidth, 124 + 10000 + 116, 4, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
        const HeatmapLayout layout = WideHeatmapLayout(c.rows, c.columns);
        EXPECT_EQ(layout.cellWidth, c.cellWidth);
        EXPECT_EQ(layout.cellHeight, c.cellHeight);
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.height, c.height);
        EXPECT_EQ(layout.levelLabelStep, c.levelLabelStep);
        EXPECT_EQ(layout.windowLabelStep, c.windowLabelStep);
        EXPECT_EQ(layout.countPixels, c.countPixels);
        EXPECT_LE(layout.barLeft + layout.barWidth, layout.width);
        EXPECT_EQ(layout.barHeight, c.rows * layout.cellHeight);
        EXPECT_LE(layout.baseTop + layout.barHeight + 76, layout.footnoteTop);
    }
    EXPECT_EQ(WideHeatmapLayout(), HeatmapLayout{});

    const SettingGrid grid = WideGrid();
    const HeatmapData data = Sample(6, grid);
    RecordingSurface wide;
    DrawHeatmap(wide, data, WideHeatmapLayout(grid.WindowCount(), grid.LevelCount()));
    int cells = 0;
    for (const Primitive& p : wide.Of(Primitive::Kind::FillArea)) {
        cells += p.area.width == 22 && p.area.height == 27 ? 1 : 0;
    }
    EXPECT_EQ(cells, 2 * grid.Size());
    std::vector<std::string> labels;
    for (const Primitive& p : wide.Of(Primitive::Kind::Label)) {
        labels.push_back(p.text);
    }
    const auto count = [&](const std::string& text) {
        return std::count(labels.begin(), labels.end(), text);
    };
    EXPECT_EQ(count(LevelLabel(GridLevel(0))), 2);  // labelled on both panels
    EXPECT_EQ(count(LevelLabel(GridLevel(1))), 0);  // every second level
    EXPECT_EQ(count(LevelLabel(GridLevel(30))), 2); // up to the last one labelled
    EXPECT_EQ(count("19"), 2); // a window label on each panel (counts stay below 5)
}

class HeatmapFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("zorvane-heatmap-" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    fs::path folder_;
};

TEST_F(HeatmapFile, WritesPngOfTheLayoutsSize) {
    for (const SettingGrid& grid : {DefaultGrid(), WideGrid()}) {
        const HeatmapLayout layout = WideHeatmapLayout(grid.WindowCount(), grid.LevelCount());
        for (double scale : {6.0, 0.0, 1e300}) {
            const std::string path = Path("surface.png");
            ASSERT_TRUE(
                WriteFile(path, *EncodeHeatmap(Sample(scale, grid), PictureFormat::Png)).ok());
            QImage image(QString::fromStdString(path));
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), layout.width);
            EXPECT_EQ(image.height(), layout.height);
            // The ground is white and the cells are coloured, up to the last one.
            EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));
            const int lastX = layout.testLeft + grid.LevelCount() * layout.cellWidth - 3;
            const int lastY = layout.testTop + layout.barHeight - 3;
            if (scale == 6.0) {
                EXPECT_NE(image.pixelColor(lastX, lastY), QColor(Qt::white));
                EXPECT_EQ(image.pixelColor(lastX, lastY + 6), QColor(Qt::white));
            }
        }
    }
}

TEST_F(HeatmapFile, WritesSvgWithTheViewBox) {
    const std::string path = Path("surface.svg");
    ASSERT_TRUE(WriteFile(path, *EncodeHeatmap(Sample(3), PictureFormat::Svg)).ok());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string svg = text.str();
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("viewBox=\"0 0 " + std::to_string(kHeatmapWidth) + " " +
                       std::to_string(kHeatmapHeight) + "\""),
              std::string::npos);
    EXPECT_NE(svg.find("Base series"), std::string::npos);
    EXPECT_NE(svg.find("Test series"), std::string::npos);
    // The same area as a PDF page, 96 pixels to the inch.
    const Result<std::string> pdf = EncodeHeatmap(Sample(3), PictureFormat::Pdf);
    ASSERT_TRUE(pdf.ok()) << pdf.error();
    EXPECT_EQ(pdf->rfind("%PDF-", 0), 0u);
    EXPECT_TRUE(QString::fromLatin1(pdf->data(), static_cast<qsizetype>(pdf->size()))
                    .contains(QRegularExpression(R"(/MediaBox \[0 0 1350(\.0+)? 375(\.0+)?\])")));
}

TEST_F(HeatmapFile, FailureLeavesNoFileAndSaysWhy) {
    const std::string missing = Path("no/such/folder/surface.png");
    const Result<> written = WriteFile(missing, *EncodeHeatmap(Sample(1), PictureFormat::Png));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "No such file or directory");
    EXPECT_FALSE(fs::exists(missing));
    // Replacing a file is whole: afterwards it is a complete picture.
    const std::string path = Path("surface.png");
    std::ofstream(path) << "old";
    ASSERT_TRUE(WriteFile(path, *EncodeHeatmap(Sample(1), PictureFormat::Png)).ok());
    EXPECT_EQ(QImage(QString::fromStdString(path)).width(), kHeatmapWidth);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

} // namespace
} // namespace zorvane

namespace zorvane {
namespace {

// Two pairs under the ratio criterion on the default grid; the second has no drawdown (-100000)
// at one setting on its base series. Scores are small (within +-0.5) elsewhere.
CarryOver RatioWithOneNoDrawdownPair() {
    const SettingGrid grid = DefaultGrid();
    const int settings = grid.Size();
    std::vector<GridScores> base(2), test(2);
    for (int pair = 0; pair < 2; ++pair) {
        for (GridScores* s : {&base[pair], &test[pair]}) {
            s->income.assign(static_cast<std::size_t>(settings), 1.0);
            s->score.resize(static_cast<std::size_t>(settings));
            for (int k = 0; k < settings; ++k) {
                s->score[static_cast<std::size_t>(k)] = 0.5 * ((k + pair) % 7 - 3) / 3.0;
            }
        }
    }
    base[1].score[5] = kNoScore;
    const std::vector<int> windows{grid.WindowOf(0), grid.WindowOf(1)};
    const std::vector<double> levels{grid.LevelOf(0), grid.LevelOf(1)};
    const std::vector<double> income{1, 2}, drawdown{1, 1};
    return ComputeCarryOver(base, test, windows, levels, income, drawdown, income, drawdown,
                            Criterion::Ratio, grid);
}

TEST(HeatmapNoDrawdown, ScaleFromScoresWithADrawdownAndThePulledCellHatched) {
    const CarryOver c = RatioWithOneNoDrawdownPair();
    EXPECT_EQ(c.noDrawdownPairs, 1);
    EXPECT_EQ(c.noDrawdownBase(0, 5), 1);
    EXPECT_EQ(c.noDrawdownTest(0, 5), 0);
    // The plain mean is pulled to about -50000; the other pair alone gives the colour.
    EXPECT_LT(c.meanBase(0, 5), -49000);
    EXPECT_EQ(c.drawdownMeanBase(0, 5), 0.5 * (5 % 7 - 3) / 3.0);
    EXPECT_EQ(c.drawdownMeanBase(0, 4), c.meanBase(0, 4));

    const HeatmapData data = MakeHeatmapData(c, "2 pairs, length 50, seed 5");
    EXPECT_EQ(MakeColourScale(data).limit, 0.5);
    EXPECT_TRUE(IsHatched(data.baseNoDrawdown, 0, 5));
    EXPECT_FALSE(IsHatched(data.baseNoDrawdown, 0, 4));
    EXPECT_FALSE(IsHatched(data.testNoDrawdown, 0, 5));
    EXPECT_NE(data.hatchNote.find("1 of 2 pairs has none somewhere"), std::string::npos);
    // Not every other cell white: the scale is the others' own.
    EXPECT_NE(DivergingColour(
                  ColourValue(data.base, data.baseNoDrawdown, data.baseDrawdownMean, 1, 0), 0.5),
              (Rgb{247, 247, 247}));

    // Drawn: the pulled cell gets hatch lines inside it, the legend line is written, in both
    // layouts (the wide one of the batch tool's --heatmap and the window's page).
    for (const HeatmapLayout& layout : {WideHeatmapLayout(), PageHeatmapLayout()}) {
        RecordingSurface surface;
        DrawHeatmap(surface, data, layout);
        const double left = layout.baseLeft + 5 * layout.cellWidth;
        const double top = layout.baseTop;
        int inside = 0;
        for (const Primitive& p : surface.primitives()) {
            const Area& a = p.area; // from (left, top) by (width, height)
            const double x1 = a.left, x2 = a.left + a.width;
            const double y1 = a.top, y2 = a.top + a.height;
            if (p.kind == Primitive::Kind::FineLine && a.width != 0 && a.height != 0 &&
                std::min(x1, x2) >= left && std::max(x1, x2) <= left + layout.cellWidth &&
                std::min(y1, y2) >= top && std::max(y1, y2) <= top + layout.cellHeight) {
                ++inside;
            }
        }
        EXPECT_GT(inside, 3);
        const auto texts = surface.Texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), data.hatchNote),
                  layout.footnotePixels > 0 ? 1 : 0);
    }
    // Under the income criterion nothing is hatched and the data has no hatch tables.
    const HeatmapData income = Sample(1);
    EXPECT_TRUE(income.baseNoDrawdown.cells.empty());
    EXPECT_TRUE(income.hatchNote.empty());
}

// Every call of a drawing, written out with its arguments in full (doubles to 17 digits), so
// that a checksum of the text pins the drawing without any font: text widths are a fixed
// 0.6 em per character, as on the recording surface.
class TranscriptSurface : public Surface {
public:
    const std::string& Text() const { return text_; }

    void MoveTo(int x, int y) override { Line("M", x, y); }
    void LineTo(int x, int y) override { Line("L", x, y); }
    void Rectangle(int l, int t, int r, int b) override { Line("R", l, t, r, b); }
    void Ellipse(int l, int t, int r, int b) override { Line("E", l, t, r, b); }
    void TextOut(int x, int y, const std::string& text) override { Line("T", x, y, text); }
    Pen SelectObject(const Pen& pen) override {
        Line("P", Colour(pen.color));
        return std::exchange(pen_, pen);
    }
    Brush SelectObject(const Brush& brush) override {
        Line("B", static_cast<int>(brush.kind), brush.hatchStyle, Colour(brush.color));
        return std::exchange(brush_, brush);
    }
    Font SelectObject(const Font& font) override {
        Line("N", font.face, font.height);
        return std::exchange(font_, font);
    }
    void FillArea(const Area& a, Rgb color) override { Line("F", Box(a), Colour(color)); }
    void FillGradient(const Area& a, const std::vector<Rgb>& stops) override {
        std::string colours;
        for (const Rgb& stop : stops) {
            colours += Colour(stop) + ",";
        }
        Line("G", Box(a), colours);
    }
    void FineLine(double x1, double y1, double x2, double y2, Rgb color) override {
        Line("I", Number(x1), Number(y1), Number(x2), Number(y2), Colour(color));
    }
    void FrameArea(const Area& a, Rgb color) override { Line("A", Box(a), Colour(color)); }
    void Write(const Area& box, const std::string& text, const Label& l) override {
        Line("W", Box(box), text, l.pixels, l.bold, Colour(l.color), static_cast<int>(l.horizontal),
             l.top, l.upright);
    }
    double TextWidth(const std::string& text, const Label& label) override {
        return 0.6 * label.pixels * static_cast<double>(text.size());
    }

private:
    static std::string Number(double value) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        return buffer;
    }
    static std::string Box(const Area& a) {
        return Number(a.left) + " " + Number(a.top) + " " + Number(a.width) + " " +
               Number(a.height);
    }
    static std::string Colour(Rgb c) {
        return std::to_string(c.r) + "/" + std::to_string(c.g) + "/" + std::to_string(c.b);
    }
    static std::string Piece(const std::string& s) { return s; }
    static std::string Piece(const char* s) { return s; }
    static std::string Piece(int v) { return std::to_string(v); }
    static std::string Piece(bool v) { return v ? "1" : "0"; }
    template <typename... Parts> void Line(const char* call, const Parts&... parts) {
        text_ += call;
        ((text_ += " " + Piece(parts)), ...);
        text_ += '\n';
    }

    std::string text_;
    Pen pen_;
    Brush brush_;
    Font font_;
};

std::uint64_t Fnv1a(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

// Twelve pairs under the income criterion on the default grid, with losses, ties and settings
// never chosen: the carry-over the batch tool's --heatmap draws by default.
CarryOver IncomeSampleOfTwelvePairs() {
    const SettingGrid grid = DefaultGrid();
    const int settings = grid.Size();
    const int pairs = 12;
    std::vector<GridScores> base(pairs), test(pairs);
    std::vector<int> windows;
    std::vector<double> levels, baseIncome, baseDrawdown, testIncome, testDrawdown;
    for (int pair = 0; pair < pairs; ++pair) {
        for (GridScores* s : {&base[pair], &test[pair]}) {
            const double side = s == &base[pair] ? 1.0 : -0.7;
            s->income.resize(static_cast<std::size_t>(settings));
            for (int k = 0; k < settings; ++k) {
                s->income[static_cast<std::size_t>(k)] =
                    side * (((k * 7 + pair * 13) % 23) - 9) / 4.0 + 0.25 * (pair % 3);
            }
            s->score = s->income;
        }
        const int chosen = (pair * 29) % settings;
        windows.push_back(grid.WindowOf(chosen));
        levels.push_back(grid.LevelOf(chosen));
        baseIncome.push_back(base[pair].income[static_cast<std::size_t>(chosen)]);
        testIncome.push_back(test[pair].income[static_cast<std::size_t>(chosen)]);
        baseDrawdown.push_back(1.0 + pair % 4);
        testDrawdown.push_back(2.0 + pair % 3);
    }
    return ComputeCarryOver(base, test, windows, levels, baseIncome, baseDrawdown, testIncome,
                            testDrawdown, Criterion::Income, grid);
}

std::uint64_t IncomeHeatmapChecksum() {
    const HeatmapData data =
        MakeHeatmapData(IncomeSampleOfTwelvePairs(), CarryOverDetails(12, 100, 7));
    TranscriptSurface surface;
    DrawHeatmap(surface, data, WideHeatmapLayout());
    return Fnv1a(surface.Text());
}

// The income picture the batch tool's --heatmap draws by default is pinned: the checksum of its
// every drawing call, the same as before the ratio criterion's hatching came in, so that the
// default pictures stay byte for byte what they were (on a machine with the same fonts).
TEST(HeatmapPinned, DefaultIncomeDrawingIsUnchanged) {
    EXPECT_EQ(IncomeHeatmapChecksum(), 18180668852367775633ull);
}

} // namespace
} // namespace zorvane
