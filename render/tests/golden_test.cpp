// Each display mode rendered to an image and compared with a stored one.
//
// Glyphs depend on the installed font files, so the pixels under each text's cell (taken
// generously from the recorded layout) only have to hold some dark ink; every other pixel must
// match the stored image, up to a few pixels of rasterisation drift.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QImage>
#include <QRect>
#include <QRegion>
#include <gtest/gtest.h>

#include "core/params.h"
#include "core/random.h"
#include "core/single_run.h"
#include "pictures.h"
#include "render/charts.h"
#include "render/qt/export.h"
#include "render/qt/qt_surface.h"
#include "render/recording_surface.h"

namespace zorvane {
namespace {

constexpr int kAllowedStrayPixels = 40;

std::string DataPath(const std::string& name) {
    const char* dir = std::getenv("ZORVANE_RENDER_TEST_DATA");
    return std::string(dir != nullptr ? dir : "render/tests/data") + "/" + name;
}

// Where each text may have painted, on any machine: its cell with room for wider glyphs.
std::vector<QRect> TextCells(const Drawing& drawing) {
    RecordingSurface recording;
    drawing(recording);
    std::vector<QRect> cells;
    for (const Primitive& p : recording.Of(Primitive::Kind::Text)) {
        if (p.text.empty()) {
            continue;
        }
        const int height = p.font.height > 0 ? p.font.height : kSystemFontHeight;
        const int width = static_cast<int>(p.text.size()) * height * 7 / 10 + 8;
        cells.emplace_back(p.x1 - 2, p.y1 - 2, width + 4, height + 4);
    }
    return cells;
}

bool Differs(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24 ||
           std::abs(qBlue(a) - qBlue(b)) > 24;
}

void CheckAgainstGolden(const std::string& name, const Drawing& drawing) {
    const QImage image = RenderImage(drawing);
    const std::string path = DataPath(name);
    if (std::getenv("ZORVANE_UPDATE_GOLDEN") != nullptr) {
        ASSERT_TRUE(image.save(QString::fromStdString(path)));
        GTEST_SKIP() << "wrote " << path;
    }
    const QImage golden =
        QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(golden.isNull()) << "cannot read " << path;
    ASSERT_EQ(golden.size(), image.size());

    const std::vector<QRect> cells = TextCells(drawing);
    QRegion text;
    for (const QRect& cell : cells) {
        text += cell;
    }
    int stray = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!text.contains(QPoint(x, y)) && Differs(image.pixel(x, y), golden.pixel(x, y))) {
                ++stray;
            }
        }
    }
    EXPECT_LE(stray, kAllowedStrayPixels) << name << ": pixels outside the texts differ";

    // Every text that has a letter left some ink in its cell.
    for (const QRect& cell : cells) {
        int ink = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 90) {
                    ++ink;
                }
            }
        }
        EXPECT_GT(ink, 0) << name << ": no text at " << cell.x() << "," << cell.y();
    }
}

TEST(GoldenImageTest, SingleRun) {
    CheckAgainstGolden("row.png", testing_pictures::RowPicture);
}

TEST(GoldenImageTest, HistogramPage) {
    CheckAgainstGolden("hist.png", testing_pictures::HistPicture);
}

// The single run of seed 1 with the default parameters, as the window draws its base side.
void SeedOneRow(Surface& surface) {
    Generator stream;
    stream.seed(1);
    const SimParams sim;
    const SingleRun run = ComputeSingleRun(sim, stream);
    DrawRow(surface, run.baseNoise.data(), run.baseTrend.data(), sim.m_nLength, sim.m_dSeedPrice,
            run.baseSignal.data(), run.window);
    DrawRowAnnotations(surface, Side::Base, CriterionOf(sim.m_nOptimType), run.level, run.window);
}

// A known answer for one picture: the FNV-1a checksum of pixel rows across the chart area, through
// the price and equity curves, the trend, the grid and the markers but clear of every text, so
// the fonts of the machine do not enter.
TEST(GoldenImageTest, SeedOneRowChecksumOfFixedRows) {
    const int rows[] = {45, 100, 130, 156, 190, 221};
    const int left = 32;
    const int right = 398;
    const QImage image = RenderImage(SeedOneRow).convertToFormat(QImage::Format_RGB32);
    const std::vector<QRect> cells = TextCells(SeedOneRow);
    std::uint64_t hash = 14695981039346656037ull;
    for (const int y : rows) {
        const QRect segment(left, y, right - left + 1, 1);
        for (const QRect& cell : cells) {
            ASSERT_FALSE(cell.intersects(segment)) << "row " << y << " crosses a text";
        }
        for (int x = left; x <= right; ++x) {
            const QRgb pixel = image.pixel(x, y) & 0xFFFFFFu;
            for (int shift = 0; shift < 24; shift += 8) {
                hash = (hash ^ ((pixel >> shift) & 0xFFu)) * 1099511628211ull;
            }
        }
    }
    EXPECT_EQ(hash, 6454940405593011389ull);
}

} // namespace
} // namespace zorvane
