// The document's commands and the view's drawing, through the real template, frames, routing and
// dialogs: the state table, what draws random numbers, shared caches, printing.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <ctime>
#include <memory>

#include "cli/report.h"
#include "cli/row_command.h"
#include "cli/sample_command.h"
#include "core/optimize.h"
#include "core/random.h"
#include "core/series.h"
#include "core/signal.h"
#include "core/single_run.h"
#include "render/heatmap.h"
#include "render/pages.h"
#include "render/picture_format.h"
#include "render/qt/export.h"
#include "render/qt/qt_surface.h"
#include "render/recording_surface.h"
#include "study/sample.h"
#include "study/statistics.h"
#include "view/tests/gui_test_support.h"
#include "view/tests/test_app.h"

using namespace zorvane;
using zorvane::test::OnNextModal;
using zorvane::test::TestApp;

/// The display state of a document: mode, row flag, histogram flag, side shown.
struct State {
    Page mode;
    bool row, hist;
    int show;
    friend bool operator==(const State&, const State&) = default;
};
// QtTest keeps table cells in a QVariant-like form, so a State column needs its type registered at
// global scope before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(State)

namespace {

/// Where the document's stream stands: what its next computation without a seed draws from.
std::uint32_t StreamState(const CZorvaneDoc* doc) {
    return doc->m_stream.state();
}

/// What the view draws, on an image of the drawing's own size.
QImage Picture(CZorvaneView* view) {
    QImage image(kDrawingWidth, kDrawingHeight, QImage::Format_RGB32);
    // A new QImage holds undefined pixels; without the fill, two identical drawings could differ
    // wherever nothing is painted.
    image.fill(Qt::white);
    QPainter painter(&image);
    {
        // The inner block ends the surface's life before painter.end(), because the surface was
        // built on that painter.
        QtSurface surface(painter);
        view->OnDraw(&surface);
    }
    painter.end();
    return image;
}

// Gathers the state in one value, so that a single QCOMPARE checks all four parts. The side shown
// lives in the single run dialog's parameters, not beside the flags.
State StateOf(const CZorvaneDoc* doc) {
    return {doc->m_nMode, doc->m_bRowReady, doc->m_bHistReady, doc->m_simDlg.Params().m_nShow};
}

} // namespace

namespace QTest {
template <> char* toString(const State& s) {
    return qstrdup(QStringLiteral("(mode %1, row %2, hist %3, show %4)")
                       .arg(static_cast<int>(s.mode))
                       .arg(s.row)
                       .arg(s.hist)
                       .arg(s.show)
                       .toLatin1()
                       .constData());
}
} // namespace QTest

class TestView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void stateTable_data();
    void stateTable();
    void computationsDrawTheStreamInOrder();
    void carryOverCachesUntilTheSampleChanges_data();
    void carryOverCachesUntilTheSampleChanges();
    void carryOverPageIsTheBatchToolsDrawing();
    void seedGivesTheBatchToolsPictures();
    void exportWritesThePageAsShown();
    void twoViewsShareCaches();
    void viewWithoutDocumentDrawsNothing();
    void printingFitsThePageFromTheCaches();
    void documentsDrawFromTheirOwnStreams();
    // Last: it moves the starts of the documents made after it far ahead of the clock.
    void documentStreamsStartApart();

private:
    CZorvaneDoc* NewDocument();
    /// Routes the command; "ok" or "cancel" closes the dialog it opens.
    void Command(int id, const QString& dialog = {});

    // Document and view pointers used in the tests are raw and come from this application, so they
    // must not be kept beyond cleanup.
    std::unique_ptr<TestApp> app_;
};

// A failed QVERIFY here makes QtTest skip the test function, so the tests can rely on a started
// application.
void TestView::init() {
    app_ = std::make_unique<TestApp>();
    QVERIFY(app_->InitInstance() != 0);
}

void TestView::cleanup() {
    app_.reset();
}

CZorvaneDoc* TestView::NewDocument() {
    return app_->NewDocument();
}

void TestView::Command(int id, const QString& dialog) {
    QVERIFY(app_->Route(id, dialog));
}

void TestView::stateTable_data() {
    QTest::addColumn<Page>("startMode"); // the mode shown, freshly computed, before the command
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<State>("after"); // the state the command leaves for the next drawing
    QTest::addColumn<bool>("draws");  // the next drawing draws random numbers
    QTest::addColumn<bool>("same");   // and shows the same picture as before the command

    using namespace res;
    for (const Page start : {Page::SingleRun, Page::SampleStudy}) {
        const bool sample = start == Page::SampleStudy;
        const char* in = sample ? " in histogram mode" : " in row mode";
        auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow((QByteArray(name) + in).constData());
        };
        row("Generation row OK") << start << ID_GENERATION_ROW << "ok"
                                 << State{Page::SingleRun, false, false, 0} << true << false;
        row("Generation row Cancel") << start << ID_GENERATION_ROW << "cancel"
                                     << State{start, true, sample, 0} << false << true;
        row("new row") << start << ID_NEW_ROW << "" << State{Page::SingleRun, false, sample, 0}
                       << true << false;
        row("Histogram OK") << start << ID_HISTOGRAM << "ok"
                            << State{Page::SampleStudy, true, false, 0} << true << false;
        row("Histogram Cancel") << start << ID_HISTOGRAM << "cancel"
                                << State{start, true, sample, 0} << false << true;
        row("new histogram") << start << ID_NEW_HISTOGRAM << ""
                             << State{Page::SampleStudy, true, false, 0} << true << false;
        row("test") << start << ID_SHOW_TEST << "" << State{start, true, sample, 1} << false
                    << false;
        row("base") << start << ID_SHOW_BASE << "" << State{start, true, sample, 0} << false
                    << true;
    }
}

void TestView::stateTable() {
    QFETCH(Page, startMode);
    QFETCH(int, command);
    QFETCH(QString, dialog);
    QFETCH(State, after);
    QFETCH(bool, draws);
    QFETCH(bool, same);

    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    CZorvaneView* view = app_->ActiveView();
    // A new document shows a newly computed single run of 100 steps, base run shown.
    QCOMPARE(StateOf(doc), (State{Page::SingleRun, true, false, 0}));
    QCOMPARE(doc->m_baseNoise.size(), std::size_t{101});
    QCOMPARE(doc->m_testSignal.size(), std::size_t{101});
    QVERIFY(doc->m_nWindow >= kDefaultMinWindow && doc->m_nWindow <= kDefaultMaxWindow);
    if (startMode == Page::SampleStudy) {
        Command(res::ID_NEW_HISTOGRAM);
        view->UpdateWindow();
        QCOMPARE(StateOf(doc), (State{Page::SampleStudy, true, true, 0}));
        QCOMPARE(doc->m_summary.base.income.counts.size(), std::size_t{10});
    }

    const std::uint32_t generator = StreamState(doc);
    const QImage before = view->Image();
    Command(command, dialog);
    QCOMPARE(StateOf(doc), after);
    QVERIFY(view->IsInvalid());
    view->UpdateWindow();
    QCOMPARE(StreamState(doc) != generator, draws);
    QCOMPARE(view->Image() == before, same);
    // Drawing leaves the mode shown current.
    QCOMPARE(after.mode == Page::SingleRun ? doc->m_bRowReady : doc->m_bHistReady, true);
}

void TestView::computationsDrawTheStreamInOrder() {
    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    CZorvaneView* view = app_->ActiveView();
    SimParams& p = doc->m_simDlg.Params();
    p.m_nLength = 37;
    const int N = p.m_nLength;

    // The single run is ComputeSingleRun on the stream, its results moved into the document.
    const std::uint32_t start = 987654321u;
    doc->m_stream.set_state(start);
    Command(res::ID_NEW_ROW);
    view->UpdateWindow();
    const std::uint32_t afterRow = StreamState(doc);
    Generator rowStream(start);
    const SingleRun expectedRun = ComputeSingleRun(p, rowStream);
    QCOMPARE(rowStream.state(), afterRow);
    QCOMPARE(doc->m_nRowSeed, static_cast<std::int32_t>(start));
    QVERIFY(doc->m_baseNoise == expectedRun.baseNoise);
    QVERIFY(doc->m_baseTrend == expectedRun.baseTrend);
    QVERIFY(doc->m_testNoise == expectedRun.testNoise);
    QVERIFY(doc->m_testTrend == expectedRun.testTrend);
    QCOMPARE(doc->m_dBestValue, expectedRun.bestValue);
    QCOMPARE(doc->m_nWindow, expectedRun.window);
    QCOMPARE(doc->m_dPLevel, expectedRun.level);
    QVERIFY(doc->m_baseSignal == expectedRun.baseSignal);
    QVERIFY(doc->m_testSignal == expectedRun.testSignal);
    Generator gen(afterRow);

    // The sample study: RunSample on the same stream, then the summary into B bins.
    doc->m_histDlg.Params().m_nSampleVolume = 5;
    doc->m_histDlg.Params().m_nHistSize = 7;
    Command(res::ID_NEW_HISTOGRAM);
    view->UpdateWindow();
    std::vector<double> baseIncome(5), baseDrawdown(5), testIncome(5), testDrawdown(5);
    SampleOptions options;
    options.threads = 1;
    options.generator = &gen;
    RunSample(p.m_dNoise, p.m_dLambda, p.m_dAngleAverage, p.m_dAngleVariation, baseIncome.data(),
              baseDrawdown.data(), testIncome.data(), testDrawdown.data(), N, 5,
              CriterionOf(p.m_nOptimType), options);
    QCOMPARE(StreamState(doc), gen.state());
    SampleSummary expected;
    SummarizeSample(baseIncome.data(), baseDrawdown.data(), testIncome.data(), testDrawdown.data(),
                    5, 7, expected);
    const SampleSummary& got = doc->m_summary;
    QCOMPARE(got.base.income.counts.size(), std::size_t{7});
    QVERIFY(got.base.income.counts == expected.base.income.counts);
    QVERIFY(got.test.drawdown.counts == expected.test.drawdown.counts);
    QVERIFY(got.test.ratio.counts == expected.test.ratio.counts);
    QCOMPARE(got.base.income.max, expected.base.income.max);
    QCOMPARE(got.test.drawdown.min, expected.test.drawdown.min);
    QCOMPARE(got.base.income.mean, expected.base.income.mean);
    QCOMPARE(got.test.drawdown.variance, expected.test.drawdown.variance);
    // The single run stays as it was.
    QVERIFY(doc->m_baseNoise == expectedRun.baseNoise);
    QCOMPARE(doc->m_bRowReady, true);
}

void TestView::carryOverCachesUntilTheSampleChanges_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<Page>("mode");       // the mode the command leaves
    QTest::addColumn<bool>("recomputes"); // "Carry-over" afterwards computes a new one
    using namespace res;
    QTest::newRow("repaint only") << 0 << "" << Page::CarryOver << false;
    QTest::newRow("Carry-over again") << int(ID_CARRY_OVER) << "" << Page::CarryOver << false;
    QTest::newRow("test") << int(ID_SHOW_TEST) << "" << Page::CarryOver << false;
    QTest::newRow("base") << int(ID_SHOW_BASE) << "" << Page::CarryOver << false;
    QTest::newRow("new row") << int(ID_NEW_ROW) << "" << Page::SingleRun << false;
    QTest::newRow("Generation row Cancel")
        << int(ID_GENERATION_ROW) << "cancel" << Page::CarryOver << false;
    QTest::newRow("Histogram Cancel") << int(ID_HISTOGRAM) << "cancel" << Page::CarryOver << false;
    QTest::newRow("Generation row OK") << int(ID_GENERATION_ROW) << "ok" << Page::SingleRun << true;
    QTest::newRow("Histogram OK") << int(ID_HISTOGRAM) << "ok" << Page::SampleStudy << true;
    QTest::newRow("new histogram") << int(ID_NEW_HISTOGRAM) << "" << Page::SampleStudy << true;
}

// The computation's seed tells whether it ran: the first one takes seed 17, any later one 18.
void TestView::carryOverCachesUntilTheSampleChanges() {
    QFETCH(int, command);
    QFETCH(QString, dialog);
    QFETCH(Page, mode);
    QFETCH(bool, recomputes);

    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    CZorvaneView* view = app_->ActiveView();
    doc->m_histDlg.Params().m_nSampleVolume = 4;
    doc->m_histDlg.m_seed = 17;
    const std::uint32_t generator = StreamState(doc);
    Command(res::ID_CARRY_OVER);
    QCOMPARE(doc->m_nMode, Page::CarryOver);
    QCOMPARE(doc->m_bCarryReady, true);
    view->UpdateWindow();
    QCOMPARE(doc->m_nCarrySeed, 17);
    QCOMPARE(doc->m_carryOver.pairs + doc->m_carryOver.excluded, 4);
    // Its own stream: the single run and the sample study go on where they were.
    QCOMPARE(StreamState(doc), generator);
    const QImage page = view->Image();

    doc->m_histDlg.m_seed = 18;
    if (command == 0) {
        view->Invalidate();
    } else {
        Command(command, dialog);
    }
    QCOMPARE(doc->m_nMode, mode);
    view->UpdateWindow();
    if (mode == Page::CarryOver) {
        // Both sides are on the page whatever base/test says: the same picture.
        QCOMPARE(doc->m_nCarrySeed, 17);
        QVERIFY(view->Image() == page);
    }
    Command(res::ID_CARRY_OVER);
    view->UpdateWindow();
    QCOMPARE(doc->m_nCarrySeed, recomputes ? 18 : 17);
    QCOMPARE(view->Image() == page, !recomputes);
}

// The same seed and parameters give the page that the batch tool's heatmap drawing gives,
// primitive for primitive: the window and zorvane-cli compute and draw through the same code.
void TestView::carryOverPageIsTheBatchToolsDrawing() {
    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    CZorvaneView* view = app_->ActiveView();
    for (int optimType : {0, 1}) {
        doc->m_simDlg.Params().m_nLength = 60;
        doc->m_simDlg.Params().m_nOptimType = optimType;
        doc->m_histDlg.Params().m_nSampleVolume = 7;
        doc->m_histDlg.m_seed = 20261218 + optimType;
        doc->m_bCarryReady = false;
        Command(res::ID_CARRY_OVER);
        RecordingSurface window;
        view->OnDraw(&window);

        cli::SampleRun run;
        run.seed = *doc->m_histDlg.m_seed;
        run.sim = doc->m_simDlg.Params();
        run.hist = doc->m_histDlg.Params();
        run.keepScores = true;
        run.cscvBlocks = research::kDefaultCscvBlocks;
        cli::ComputeSample(run, nullptr);
        const CarryOver carryOver = cli::CarryOverOf(run);
        const PageEstimates estimates = PageEstimatesOf(cli::EstimatorsOf(run, carryOver));
        QCOMPARE(estimates.groups.size(), std::size_t{5});
        QVERIFY(estimates.pairs > 0);
        RecordingSurface tool;
        DrawCarrySeed(tool,
                      DrawCarryOverPage(tool, carryOver, cli::HeatmapDetails(run), &estimates),
                      run.seed);
        QVERIFY(window.primitives() == tool.primitives());
        // The page begins with the heatmap drawing itself, in the page layout.
        RecordingSurface heatmap;
        DrawHeatmap(heatmap, MakeHeatmapData(carryOver, cli::HeatmapDetails(run)),
                    PageHeatmapLayout());
        QVERIFY(heatmap.primitives().size() < window.primitives().size());
        QVERIFY(std::equal(heatmap.primitives().begin(), heatmap.primitives().end(),
                           window.primitives().begin()));
        const auto texts = window.Texts();
        QVERIFY(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.find("seed " + std::to_string(run.seed)) != std::string::npos;
        }));
    }
}

// A seed typed in a dialog, or the one the document kept from a run without one, gives
// zorvane-cli's picture with that seed: primitive for primitive, the seed line included.
void TestView::seedGivesTheBatchToolsPictures() {
    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    CZorvaneView* view = app_->ActiveView();
    doc->m_simDlg.Params().m_nLength = 80;
    doc->m_histDlg.Params().m_nSampleVolume = 6;
    const auto typeSeed = [](const char* text) {
        OnNextModal([text](QWidget* window) {
            window->findChild<QLineEdit*>(QStringLiteral("seedEdit"))
                ->setText(QString::fromLatin1(text));
            window->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
    };
    const auto hasSeedLine = [](const RecordingSurface& surface, std::int32_t seed) {
        const auto texts = surface.Texts();
        return std::find(texts.begin(), texts.end(), "seed " + std::to_string(seed)) != texts.end();
    };

    for (const char* typed : {"4242", ""}) {
        typeSeed(typed);
        QVERIFY(app_->Frame()->RouteCommand(res::ID_GENERATION_ROW));
        view->UpdateWindow();
        QCOMPARE(doc->m_simDlg.m_seed.has_value(), *typed != '\0');
        if (*typed != '\0') {
            QCOMPARE(doc->m_nRowSeed, 4242);
        }
        RecordingSurface window;
        view->OnDraw(&window);
        RecordingSurface tool;
        cli::DrawRowPicture(tool, cli::ComputeRow(doc->m_nRowSeed, doc->m_simDlg.Params()));
        QVERIFY(window.primitives() == tool.primitives());
        QVERIFY(hasSeedLine(window, doc->m_nRowSeed));
    }

    for (const char* typed : {"-7", ""}) {
        typeSeed(typed);
        QVERIFY(app_->Frame()->RouteCommand(res::ID_HISTOGRAM));
        view->UpdateWindow();
        QCOMPARE(doc->m_nMode, Page::SampleStudy);
        if (*typed != '\0') {
            QCOMPARE(doc->m_nSampleSeed, -7);
        }
        RecordingSurface window;
        view->OnDraw(&window);
        cli::SampleRun run;
        run.seed = doc->m_nSampleSeed;
        run.sim = doc->m_simDlg.Params();
        run.hist = doc->m_histDlg.Params();
        cli::ComputeSample(run, nullptr);
        RecordingSurface tool;
        cli::DrawSamplePicture(tool, run);
        QVERIFY(window.primitives() == tool.primitives());
        QVERIFY(hasSeedLine(window, run.seed));
    }
}

// File > Export writes what the screen shows through the batch tool's picture code, in every
// mode, from the caches; a name it cannot use or a file it cannot write is told, nothing written.
void TestView::exportWritesThePageAsShown() {
    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    CZorvaneView* view = app_->ActiveView();
    doc->m_histDlg.Params().m_nSampleVolume = 5;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const int mode : {0, 1, 2}) {
        if (mode > 0) {
            Command(mode == 1 ? res::ID_NEW_HISTOGRAM : res::ID_CARRY_OVER);
            view->UpdateWindow();
        }
        const std::uint32_t generator = StreamState(doc);
        for (const char* extension : {"png", "svg", "pdf"}) {
            const QString path = dir.filePath(QStringLiteral("page%1.%2").arg(mode).arg(extension));
            app_->nextFileName = path;
            Command(res::ID_FILE_EXPORT);
            QVERIFY2(app_->messages.isEmpty(), qPrintable(app_->messages.join('\n')));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            const Drawing page = [view](Surface& surface) { view->OnDraw(&surface); };
            const Result<std::string> expected =
                EncodePicture(*PictureFormatOf(path.toStdString()), page);
            QVERIFY(expected.ok());
            if (QLatin1String(extension) == QLatin1String("png")) {
                // Pixel for pixel what the screen shows.
                QCOMPARE(QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32),
                         view->Image().convertToFormat(QImage::Format_RGB32));
                QCOMPARE(bytes, QByteArray::fromStdString(*expected));
            } else {
                QVERIFY(bytes.startsWith(QLatin1String(extension) == QLatin1String("svg")
                                             ? QByteArray("<?xml")
                                             : QByteArray("%PDF")));
            }
        }
        QCOMPARE(StreamState(doc), generator);
    }
    for (const QString& bad : {dir.filePath(QStringLiteral("page.gif")),
                               dir.filePath(QStringLiteral("missing/folder/page.png"))}) {
        app_->messages.clear();
        app_->nextFileName = bad;
        Command(res::ID_FILE_EXPORT);
        QCOMPARE(app_->messages.size(), 1);
        QVERIFY2(app_->messages.front().startsWith(
                     QStringLiteral("Cannot export \"%1\": ").arg(QDir::toNativeSeparators(bad))),
                 qPrintable(app_->messages.front()));
        QVERIFY(!QFile::exists(bad));
    }
    QVERIFY(app_->messages.front().contains(QStringLiteral("No such file or directory")));
}

void TestView::twoViewsShareCaches() {
    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    CZorvaneView* first = app_->ActiveView();
    Command(res::ID_WINDOW_NEW);
    CZorvaneView* second = app_->ActiveView();
    QVERIFY(second != first);
    QCOMPARE(doc->Views().size(), std::size_t{2});
    QCOMPARE(ShownTitle(first->GetParentFrame()), QStringLiteral("Zorvane1:1"));
    QCOMPARE(ShownTitle(second->GetParentFrame()), QStringLiteral("Zorvane1:2"));

    // The new window draws the cached run: no random numbers, the same picture.
    const std::uint32_t generator = StreamState(doc);
    second->UpdateWindow();
    QCOMPARE(StreamState(doc), generator);
    QVERIFY(Picture(first) == Picture(second));

    // A sample study computed by one window is what the other shows, on either side.
    Command(res::ID_NEW_HISTOGRAM);
    second->UpdateWindow();
    const std::uint32_t afterSample = StreamState(doc);
    QVERIFY(afterSample != generator);
    first->UpdateWindow();
    QCOMPARE(StreamState(doc), afterSample);
    QVERIFY(Picture(first) == Picture(second));
    Command(res::ID_SHOW_TEST);
    QVERIFY(Picture(first) == Picture(second));
    QCOMPARE(StreamState(doc), afterSample);

    delete second->GetParentFrame();
    QCOMPARE(doc->Views().size(), std::size_t{1});
    // "test" changed the side shown: the document is modified.
    QCOMPARE(ShownTitle(first->GetParentFrame()), QStringLiteral("Zorvane1*"));
}

void TestView::viewWithoutDocumentDrawsNothing() {
    CZorvaneView view;
    RecordingSurface surface;
    view.OnDraw(&surface);
    QVERIFY(surface.primitives().empty());
}

void TestView::printingFitsThePageFromTheCaches() {
    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    CZorvaneView* view = app_->ActiveView();
    const std::uint32_t generator = StreamState(doc);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("row.pdf"));
    QPrinter* printer = app_->Printer();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);

    // The 800-pixel drawing fills the printable width and keeps its proportions.
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    const QRectF placed = view->PageTransform(printer).mapRect(QRectF(0, 0, 800, 800));
    QCOMPARE(placed.topLeft(), QPointF(0, 0));
    QVERIFY(qAbs(placed.width() - page.width()) < 1.0);
    QVERIFY(placed.height() <= page.height() + 0.5);
    QCOMPARE(placed.width(), placed.height());

    Command(res::ID_FILE_PRINT_DIRECT);
    QVERIFY(app_->messages.isEmpty());
    QVERIFY(QFileInfo(pdf).size() > 1000);

    // Preview draws the same pages; closing it prints nothing.
    bool previewShown = false;
    OnNextModal([&](QWidget* window) {
        previewShown = window->objectName() == QLatin1String("printPreviewDialog");
        window->close();
    });
    Command(res::ID_FILE_PRINT_PREVIEW);
    QVERIFY(previewShown);
    QCOMPARE(StreamState(doc), generator);

    // A printer that cannot start is reported, not passed over in silence.
    printer->setOutputFileName(dir.filePath(QStringLiteral("missing/folder/row.pdf")));
    Command(res::ID_FILE_PRINT_DIRECT);
    QCOMPARE(app_->messages.size(), 1);
    QVERIFY(app_->messages.front().contains(QStringLiteral("Cannot print")));
}

// Two documents: each new one starts its stream at the clock or past every start before it, and
// what one computes never moves the other's stream; each run is the single run of its own stream,
// and the batch tool reproduces it from the seed the document kept.
void TestView::documentsDrawFromTheirOwnStreams() {
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    CZorvaneDoc* first = NewDocument();
    QVERIFY(first != nullptr);
    CZorvaneView* firstView = app_->ActiveView();
    CZorvaneDoc* second = NewDocument();
    QVERIFY(second != nullptr && second != first);
    CZorvaneView* secondView = app_->ActiveView();
    QVERIFY(secondView != firstView);
    // Each drew its first single run from the start of its own stream.
    const auto firstStart = static_cast<std::uint32_t>(first->m_nRowSeed);
    const auto secondStart = static_cast<std::uint32_t>(second->m_nRowSeed);
    QVERIFY(firstStart >= before && firstStart % 2 == 1);
    QVERIFY(secondStart > firstStart && secondStart % 2 == 1);
    QVERIFY(first->m_baseNoise != second->m_baseNoise);

    // The second document's row and sample leave the first's stream where it was.
    const std::uint32_t firstState = StreamState(first);
    second->m_histDlg.Params().m_nSampleVolume = 4;
    QVERIFY(app_->Route(res::ID_NEW_ROW));
    secondView->UpdateWindow();
    QVERIFY(app_->Route(res::ID_NEW_HISTOGRAM));
    secondView->UpdateWindow();
    QCOMPARE(second->m_bHistReady, true);
    QCOMPARE(StreamState(first), firstState);

    // The first one's next run goes on from there, and the tool gives it from the seed kept.
    Generator expectedStream(firstState);
    const SingleRun expected = ComputeSingleRun(first->m_simDlg.Params(), expectedStream);
    first->OnNewRow();
    firstView->UpdateWindow();
    QCOMPARE(first->m_nRowSeed, static_cast<std::int32_t>(firstState));
    QVERIFY(first->m_baseNoise == expected.baseNoise);
    QVERIFY(first->m_testTrend == expected.testTrend);
    QCOMPARE(StreamState(first), expectedStream.state());
    const cli::RowRun tool = cli::ComputeRow(first->m_nRowSeed, first->m_simDlg.Params());
    QVERIFY(tool.single.baseNoise == first->m_baseNoise);
    QVERIFY(tool.single.testSignal == first->m_testSignal);
}

// The start of a new document's stream: the clock made odd, or two past the latest start when
// that is not behind it. The clock is far ahead of any start made so far in this process.
void TestView::documentStreamsStartApart() {
    const std::int64_t clock = 2000000000; // even: its seed is one more
    const struct {
        std::int64_t clock;
        std::uint32_t start;
    } cases[] = {
        {clock, 2000000001u},      // the clock, made odd
        {clock, 2000000003u},      // the same second again: past the first
        {clock + 1, 2000000005u},  // the next second's seed was the first's: past the latest
        {clock - 50, 2000000007u}, // a clock set back: still past the latest
        {clock + 9, 2000000009u},  // odd, and ahead of every start: the clock itself
        {clock + 30, 2000000031u},
    };
    for (const auto& c : cases) {
        QCOMPARE(NextDocumentStreamStart(c.clock), c.start);
    }
}

// The Q_OBJECT class is defined in a source file, so its moc code has to be included after it, as
// the next line does.
QTEST_MAIN(TestView)
#include "tst_view.moc"
