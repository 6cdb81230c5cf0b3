// Extreme parameter records through the window's pipeline: the view's OnDraw computes the single
// run, the sample and the carry-over of a document holding the records and draws exactly what the
// batch tool draws for the same seed, on the recording surface and on the screen image.
#include <QImage>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/report.h"
#include "cli/sample_command.h"
#include "core/random.h"
#include "document/zorvane_doc.h"
#include "render/pages.h"
#include "render/recording_surface.h"
#include "tests/hardening/extreme_cases.h"
#include "tests/hardening/qt_support.h"
#include "view/zorvane_view.h"

namespace zorvane::hardening {

namespace {

// The batch tool's carry-over of the case with kExtremeSeed, with its estimators, drawn as the
// window's page.
RecordingSurface ToolCarryOverPage(const ExtremeCase& c) {
    cli::SampleRun run;
    run.seed = kExtremeSeed;
    run.sim = c.sim;
    run.hist = c.hist;
    run.threads = 0;
    run.keepScores = true;
    run.cscvBlocks = research::kDefaultCscvBlocks;
    cli::ComputeSample(run, nullptr);
    const CarryOver carryOver = cli::CarryOverOf(run);
    const PageEstimates estimates = PageEstimatesOf(cli::EstimatorsOf(run, carryOver));
    RecordingSurface surface;
    const int end = DrawCarryOverPage(surface, carryOver, cli::HeatmapDetails(run), &estimates);
    DrawCarrySeed(surface, end, kExtremeSeed);
    return surface;
}

void ExpectSamePrimitives(const RecordingSurface& window, const RecordingSurface& tool) {
    const std::vector<Primitive>& a = window.primitives();
    const std::vector<Primitive>& b = tool.primitives();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("primitive " + std::to_string(i));
        ASSERT_EQ(a[i].kind, b[i].kind);
        ASSERT_EQ(a[i].x1, b[i].x1);
        ASSERT_EQ(a[i].y1, b[i].y1);
        ASSERT_EQ(a[i].x2, b[i].x2);
        ASSERT_EQ(a[i].y2, b[i].y2);
        ASSERT_EQ(a[i].text, b[i].text);
        ASSERT_TRUE(a[i].pen == b[i].pen);
        ASSERT_TRUE(a[i].brush == b[i].brush);
        ASSERT_TRUE(a[i].font == b[i].font);
    }
}

// The screen image holds a picture: more than one colour.
void ExpectImageDrawn(CZorvaneView* view) {
    view->Invalidate();
    view->UpdateWindow();
    const QImage& image = view->Image();
    ASSERT_FALSE(image.isNull());
    const QRgb first = image.pixel(0, 0);
    bool differs = false;
    for (int y = 0; y < image.height() && !differs; y += 3) {
        for (int x = 0; x < image.width() && !differs; x += 3) {
            differs = image.pixel(x, y) != first;
        }
    }
    EXPECT_TRUE(differs);
}

class ExtremeWindow : public testing::TestWithParam<ExtremeCase> {
protected:
    void SetUp() override {
        if (GetParam().heavy && !HeavyCasesWanted()) {
            GTEST_SKIP() << "length 1050 with sample volume 2006 runs with the long label";
        }
        doc_ = NewDocument();
        ASSERT_NE(doc_, nullptr);
        view_ = FirstView(doc_);
        ASSERT_NE(view_, nullptr);
        doc_->m_simDlg.Params() = GetParam().sim;
        doc_->m_histDlg.Params() = GetParam().hist;
    }
    void TearDown() override {
        if (doc_ != nullptr) {
            doc_->OnCloseDocument();
            DrawPending();
        }
        EXPECT_TRUE(App().messages.isEmpty()) << App().messages.join("\n").toStdString();
        App().messages.clear();
    }

    CZorvaneDoc* doc_ = nullptr;
    CZorvaneView* view_ = nullptr;
};

TEST_P(ExtremeWindow, SingleRun) {
    const ExtremeCase& c = GetParam();
    // The view computes from the document's stream, seeded as the tool seeds its own; same seed,
    // same picture.
    doc_->m_nMode = Page::SingleRun;
    doc_->m_bRowReady = false;
    doc_->m_stream.seed(kExtremeSeed);
    RecordingSurface window;
    view_->OnDraw(&window);
    EXPECT_EQ(doc_->m_bRowReady, true);

    ExpectSamePrimitives(window, ToolRowPicture(c));
    ExpectImageDrawn(view_);
}

TEST_P(ExtremeWindow, Sample) {
    const ExtremeCase& c = GetParam();
    doc_->m_nMode = Page::SampleStudy;
    doc_->m_bHistReady = false;
    doc_->m_stream.seed(kExtremeSeed);
    RecordingSurface window;
    view_->OnDraw(&window);
    EXPECT_EQ(doc_->m_bHistReady, true);

    ExpectSamePrimitives(window, ToolSamplePicture(c));
    ExpectImageDrawn(view_);
}

TEST_P(ExtremeWindow, CarryOver) {
    const ExtremeCase& c = GetParam();
    // Its own stream, from the sample dialog's seed: the tool's page for that seed.
    doc_->m_nMode = Page::CarryOver;
    doc_->m_bCarryReady = false;
    doc_->m_histDlg.m_seed = kExtremeSeed;
    RecordingSurface window;
    view_->OnDraw(&window);
    EXPECT_EQ(doc_->m_bCarryReady, true);

    const RecordingSurface tool = ToolCarryOverPage(c);
    ExpectSamePrimitives(window, tool);
    EXPECT_TRUE(window.primitives() == tool.primitives()); // the fine drawing's fields too
    ExpectImageDrawn(view_);
}

std::string CaseName(const testing::TestParamInfo<ExtremeCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Bounds, ExtremeWindow, testing::ValuesIn(ExtremeCases(false)), CaseName);
INSTANTIATE_TEST_SUITE_P(Heavy, ExtremeWindow, testing::ValuesIn(ExtremeCases(true)), CaseName);

} // namespace
} // namespace zorvane::hardening

int main(int argc, char** argv) {
    return zorvane::hardening::RunWindowTests(argc, argv);
}
