// The document window as a user meets it: pages that scroll or fit, the modified mark in the
// titles, the carry-over on the sample's own pairs, computed on a worker that Esc cancels, the
// export filters, and the Window menu's arrangements.
#include <QFile>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "render/pages.h"
#include "render/picture_format.h"
#include "render/qt/export.h"
#include "render/recording_surface.h"
#include "view/carry_over_task.h"
#include "view/tests/gui_test_support.h"
#include "view/tests/test_app.h"

using namespace zorvane;
using zorvane::test::OnNextModal;
using zorvane::test::TestApp;

class TestWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void pagesScrollOrFit_data();
    void pagesScrollOrFit();
    void modifiedMarkInBothTitles();
    void shownTitleReadsThePlaceholder_data();
    void shownTitleReadsThePlaceholder();
    void carryOverTakesTheLastSamplesSeed();
    void carryOverWithoutASampleTakesTheClock();
    void escCancelsTheCarryOverAndKeepsNothing();
    void carryOverCancelledAtAStepHandsBackNothing_data();
    void carryOverCancelledAtAStepHandsBackNothing();
    void carryOverStartedBeforeAChangeKeepsNothing();
    void closingTheWindowStopsTheCarryOver();
    void exportOffersPictureFilters_data();
    void exportOffersPictureFilters();
    void pageSaysWhyTheEstimateIsMissing_data();
    void pageSaysWhyTheEstimateIsMissing();
    void tileLeavesMinimisedIconsInSight();
    void seedFieldInsideTheSampleBox();

private:
    CZorvaneDoc* NewDocument();
    void Command(int id, const QString& dialog = {});

    /// The main window's title with a document's: "Zorvane - Zorvane1".
    QString Main(const QString& document) const {
        return app_->Frame()->m_strTitle + QStringLiteral(" - ") + document;
    }

    std::unique_ptr<TestApp> app_;
};

void TestWindow::init() {
    app_ = std::make_unique<TestApp>();
    QVERIFY(app_->InitInstance() != 0);
}

void TestWindow::cleanup() {
    app_.reset();
}

CZorvaneDoc* TestWindow::NewDocument() {
    return app_->NewDocument();
}

void TestWindow::Command(int id, const QString& dialog) {
    QVERIFY(app_->Route(id, dialog));
}

void TestWindow::pagesScrollOrFit_data() {
    QTest::addColumn<int>("command"); // what brings the page
    QTest::addColumn<bool>("fits");   // by default
    QTest::newRow("single run") << int(res::ID_NEW_ROW) << false;
    QTest::newRow("sample study") << int(res::ID_NEW_HISTOGRAM) << false;
    QTest::newRow("carry-over") << int(res::ID_CARRY_OVER) << true;
}

// In a window smaller than the 800 x 800 page: scroll bars reach all of it at its actual size;
// fitted, all of it is drawn within the window, smaller, with nothing to scroll. The choice
// holds for the page kind; export and printing still draw the page at its own size.
void TestWindow::pagesScrollOrFit() {
    QFETCH(int, command);
    QFETCH(bool, fits);
    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    doc->m_histDlg.Params().m_nSampleVolume = 6;
    doc->m_histDlg.m_seed = 3;
    CZorvaneView* view = app_->ActiveView();
    CMDIChildWnd* child = app_->Frame()->MDIGetActive();
    child->showNormal();
    child->resize(520, 430);
    Command(command);
    view->UpdateWindow();
    QVERIFY(view->viewport()->width() < kDrawingWidth);
    QVERIFY(view->viewport()->height() < kDrawingHeight);

    const auto checkFitting = [&](bool fitting) {
        view->UpdateWindow();
        QCOMPARE(view->IsFitting(), fitting);
        QCOMPARE(app_->Frame()->QueryCommand(res::ID_VIEW_FIT).m_nCheck, fitting ? 1 : 0);
        QCOMPARE(app_->Frame()->QueryCommand(res::ID_VIEW_ACTUAL_SIZE).m_nCheck, fitting ? 0 : 1);
        const QSize area = view->viewport()->size();
        if (fitting) {
            // The whole page, its proportions kept, inside the window.
            QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
            QCOMPARE(view->verticalScrollBar()->maximum(), 0);
            QVERIFY(view->Image().width() <= area.width());
            QVERIFY(view->Image().height() <= area.height());
            QVERIFY(view->Image().width() == area.width() ||
                    view->Image().height() == area.height() ||
                    std::abs(view->Image().width() - view->Image().height()) <= 1);
            QVERIFY(view->DrawingScale() < 1.0);
        } else {
            QCOMPARE(view->Image().size(), QSize(kDrawingWidth, kDrawingHeight));
            QCOMPARE(view->horizontalScrollBar()->maximum(), kDrawingWidth - area.width());
            QCOMPARE(view->verticalScrollBar()->maximum(), kDrawingHeight - area.height());
            // Scrolled to the end, the page's bottom right corner is in the window.
            view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
            QCOMPARE(view->ImageOffset() + QPoint(kDrawingWidth, kDrawingHeight),
                     QPoint(area.width(), area.height()));
        }
    };
    checkFitting(fits);
    QVERIFY(app_->Frame()->RouteCommand(fits ? res::ID_VIEW_ACTUAL_SIZE : res::ID_VIEW_FIT));
    checkFitting(!fits);

    // Export draws the page at its own size, whatever the screen does.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.png"));
    app_->nextFileName = path;
    Command(res::ID_FILE_EXPORT);
    QVERIFY2(app_->messages.isEmpty(), qPrintable(app_->messages.join('\n')));
    QCOMPARE(QImage(path).size(), QSize(kDrawingWidth, kDrawingHeight));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Result<std::string> expected =
        EncodePicture(PictureFormat::Png, [view](Surface& surface) { view->OnDraw(&surface); });
    QVERIFY(expected.ok());
    QCOMPARE(file.readAll(), QByteArray::fromStdString(*expected));

    // Another page kind keeps its own default; coming back keeps the choice.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    Command(command == res::ID_NEW_ROW ? res::ID_NEW_HISTOGRAM : res::ID_NEW_ROW);
    view->UpdateWindow();
    QCOMPARE(view->IsFitting(), false);
    // A new kind of page shows from its top left corner.
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    QCOMPARE(view->horizontalScrollBar()->value(), 0);
    Command(command);
    checkFitting(!fits);
}

// Generation row > OK with a new seed: the document window's title and the main window's show
// the mark; saving takes it away.
void TestWindow::modifiedMarkInBothTitles() {
    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    CMDIChildWnd* child = app_->Frame()->MDIGetActive();
    child->showNormal();
    QCOMPARE(ShownTitle(child), QStringLiteral("Zorvane1"));
    QCOMPARE(ShownTitle(app_->Frame()), Main(QStringLiteral("Zorvane1")));
    QVERIFY(child->windowTitle().contains(QStringLiteral("[*]")));

    OnNextModal([](QWidget* window) {
        test::Edit(window, "seedEdit")->setText(QStringLiteral("4242"));
        window->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    QVERIFY(app_->Frame()->RouteCommand(res::ID_GENERATION_ROW));
    QCOMPARE(doc->IsModified(), 1);
    QVERIFY(child->isWindowModified());
    QCOMPARE(ShownTitle(child), QStringLiteral("Zorvane1*"));
    QCOMPARE(ShownTitle(app_->Frame()), Main(QStringLiteral("Zorvane1*")));

    // A second, unmodified document: the main window shows the active one's state.
    CZorvaneDoc* other = NewDocument();
    QVERIFY(other != nullptr);
    QCOMPARE(ShownTitle(app_->Frame()), Main(QStringLiteral("Zorvane2")));
    app_->Frame()->ActivateChild(child);
    QTRY_COMPARE(ShownTitle(app_->Frame()), Main(QStringLiteral("Zorvane1*")));

    QTemporaryDir dir;
    app_->nextFileName = dir.filePath(QStringLiteral("study.zorvane"));
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_SAVE));
    QCOMPARE(doc->IsModified(), 0);
    QCOMPARE(ShownTitle(child), QStringLiteral("study.zorvane"));
    QCOMPARE(ShownTitle(app_->Frame()), Main(QStringLiteral("study.zorvane")));
}

void TestWindow::shownTitleReadsThePlaceholder_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "Zorvane1[*]" << false << "Zorvane1";
    QTest::newRow("modified") << "Zorvane1[*]" << true << "Zorvane1*";
    QTest::newRow("literal [*] in a name") << "a[*][*]b[*]" << true << "a[*]b*";
    QTest::newRow("no placeholder") << "Select Window" << false << "Select Window";
}

void TestWindow::shownTitleReadsThePlaceholder() {
    QFETCH(QString, title);
    QFETCH(bool, modified);
    QFETCH(QString, shown);
    QWidget widget;
    widget.setWindowTitle(title);
    if (title.contains(QStringLiteral("[*]"))) {
        widget.setWindowModified(modified);
    }
    QCOMPARE(ShownTitle(&widget), shown);
}

// With the seed field empty, the carry-over takes the seed of the document's last sample: the
// histogram page and the carry-over page describe the same pairs, and both end with that seed.
void TestWindow::carryOverTakesTheLastSamplesSeed() {
    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    CZorvaneView* view = app_->ActiveView();
    doc->m_simDlg.Params().m_nLength = 60;
    doc->m_histDlg.Params().m_nSampleVolume = 9;
    QVERIFY(!doc->m_histDlg.m_seed);
    Command(res::ID_NEW_HISTOGRAM);
    view->UpdateWindow();
    QCOMPARE(doc->m_bHistReady, true);
    QVERIFY(doc->m_bHasSample);
    const std::int32_t sampleSeed = doc->m_nSampleSeed;

    Command(res::ID_CARRY_OVER);
    QCOMPARE(doc->m_nMode, Page::CarryOver);
    QCOMPARE(doc->m_nCarrySeed, sampleSeed);
    // The same pairs: the chosen settings' incomes have the histogram page's means.
    QCOMPARE(doc->m_carryOver.pairs, 9);
    QCOMPARE(doc->m_carryOver.meanBaseIncome, doc->m_summary.base.income.mean);
    QCOMPARE(doc->m_carryOver.meanTestIncome, doc->m_summary.test.income.mean);

    // Both pages end with the same seed line.
    const std::string seedLine = "seed " + std::to_string(sampleSeed);
    RecordingSurface carryPage;
    view->OnDraw(&carryPage);
    QCOMPARE(carryPage.Texts().back(), seedLine);
    doc->m_nMode = Page::SampleStudy;
    RecordingSurface histPage;
    view->OnDraw(&histPage);
    QCOMPARE(histPage.Texts().back(), seedLine);
}

void TestWindow::carryOverWithoutASampleTakesTheClock() {
    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    doc->m_simDlg.Params().m_nLength = 40;
    doc->m_histDlg.Params().m_nSampleVolume = 3;
    const auto before = static_cast<std::int32_t>(std::time(nullptr));
    Command(res::ID_CARRY_OVER);
    const auto after = static_cast<std::int32_t>(std::time(nullptr));
    QCOMPARE(doc->m_bCarryReady, true);
    QVERIFY(doc->m_nCarrySeed >= before && doc->m_nCarrySeed <= after);
}

// Esc while the carry-over computes: the page on show stays, nothing is cached, and the next
// "Carry-over" computes it whole. The worker waits in its first pairs until the test has pressed
// Esc, so the cancel always comes while it runs.
void TestWindow::escCancelsTheCarryOverAndKeepsNothing() {
    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    CZorvaneView* view = app_->ActiveView();
    doc->m_simDlg.Params().m_nLength = 60;
    doc->m_histDlg.Params().m_nSampleVolume = 40;
    doc->m_histDlg.m_seed = 11;
    Command(res::ID_NEW_HISTOGRAM);
    view->UpdateWindow();
    const QImage page = view->Image();

    QSemaphore reached, go;
    view->m_carryPairHook = [&reached, &go](int) {
        reached.release();
        go.acquire();
    };
    QVERIFY(app_->Frame()->RouteCommand(res::ID_CARRY_OVER));
    CarryOverTask* task = view->CarryTask();
    QVERIFY(task != nullptr);
    QVERIFY(task->IsRunning());
    const QPointer<QThread> worker = task->Thread();
    QSignalSpy finished(task, &CarryOverTask::finished);
    bool cancelled = false;
    connect(task, &CarryOverTask::finished, this,
            [task, &cancelled] { cancelled = task->WasCancelled() && !task->Result(); });
    reached.acquire();
    // Meanwhile the window is the one it was.
    QCOMPARE(doc->m_nMode, Page::SampleStudy);
    QTest::keyClick(view, Qt::Key_Escape);
    go.release(1000); // every worker that waits, and any that comes later
    QVERIFY(finished.wait(120000));
    QVERIFY(cancelled);
    QVERIFY(view->CarryTask() == nullptr);
    // The worker has ended, and goes with its task.
    QVERIFY(worker.isNull() || worker->isFinished());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(worker.isNull());
    QCOMPARE(doc->m_nMode, Page::SampleStudy);
    QCOMPARE(doc->m_bCarryReady, false);
    QVERIFY(!doc->m_bCarryComputing);
    view->UpdateWindow();
    QVERIFY(view->Image() == page);

    // Nothing was kept: the next one computes the carry-over of seed 11 in full.
    view->m_carryPairHook = nullptr;
    Command(res::ID_CARRY_OVER);
    QCOMPARE(doc->m_nMode, Page::CarryOver);
    QCOMPARE(doc->m_bCarryReady, true);
    QCOMPARE(doc->m_nCarrySeed, 11);
    QCOMPARE(doc->m_carryOver.pairs + doc->m_carryOver.excluded, 40);
    CarryOverInputs inputs;
    inputs.sim = doc->m_simDlg.Params();
    inputs.sampleVolume = 40;
    inputs.seed = 11;
    const CarryOverStudy direct = *ComputeCarryOverStudy(inputs, nullptr);
    QCOMPARE(doc->m_carryOver.meanBase.cells, direct.carryOver.meanBase.cells);
    QCOMPARE(doc->m_carryOver.pbo, direct.carryOver.pbo);
}

void TestWindow::carryOverCancelledAtAStepHandsBackNothing_data() {
    QTest::addColumn<int>("cancelAt"); // the progress step that cancels; 0: none does
    QTest::newRow("first pair") << 1;
    QTest::newRow("midway") << 6;
    QTest::newRow("last pair") << 12;
    QTest::newRow("not cancelled") << 0;
}

// A progress sink that cancels at a given step, on the calling thread: the study hands back no
// figures, whichever pair it stopped at, and still hides the indicator it showed. Uncancelled,
// it gives what the window stores for the same seed.
void TestWindow::carryOverCancelledAtAStepHandsBackNothing() {
    QFETCH(int, cancelAt);
    class CancellingSink : public ProgressSink {
    public:
        CancellingSink(CancelToken& token, int at) : token_(token), at_(at) {}
        void BeginProgress(int from, int to) override { calls.push_back(to - from); }
        void ShowProgress(int bShow) override { calls.push_back(bShow != 0 ? -1 : -2); }
        void StepProgress() override {
            ++steps;
            if (steps == at_) {
                token_.Cancel();
            }
        }
        std::vector<int> calls; // V for the start, -1 shown, -2 hidden
        int steps = 0;

    private:
        CancelToken& token_;
        int at_;
    };
    CarryOverInputs inputs;
    inputs.sim.m_nLength = 40;
    inputs.sampleVolume = 12;
    inputs.seed = 77;
    CancelToken token;
    CancellingSink sink(token, cancelAt);
    const std::optional<CarryOverStudy> study = ComputeCarryOverStudy(inputs, &sink, &token);
    QCOMPARE(sink.calls, (std::vector<int>{12, -1, -2}));
    if (cancelAt == 0) {
        QVERIFY(study.has_value());
        QCOMPARE(sink.steps, 12);
        QCOMPARE(study->carryOver.pairs + study->carryOver.excluded, 12);
        CZorvaneDoc* doc = NewDocument();
        QVERIFY(doc != nullptr);
        doc->m_simDlg.Params().m_nLength = 40;
        doc->m_histDlg.Params().m_nSampleVolume = 12;
        doc->m_histDlg.m_seed = 77;
        Command(res::ID_CARRY_OVER);
        QCOMPARE(doc->m_bCarryReady, true);
        QCOMPARE(doc->m_carryOver.meanBase.cells, study->carryOver.meanBase.cells);
        QCOMPARE(doc->m_carryOver.pbo, study->carryOver.pbo);
        QCOMPARE(doc->m_estimators.meanDsr, study->estimators.meanDsr);
    } else {
        QVERIFY(!study.has_value());
        QVERIFY(sink.steps >= cancelAt && sink.steps <= 12);
    }
}

// A new sample asked for while the carry-over computes: the result, of the old parameters, is
// dropped when it arrives.
void TestWindow::carryOverStartedBeforeAChangeKeepsNothing() {
    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    CZorvaneView* view = app_->ActiveView();
    doc->m_simDlg.Params().m_nLength = 40;
    doc->m_histDlg.Params().m_nSampleVolume = 12;
    doc->m_histDlg.m_seed = 2;
    QSemaphore reached, go;
    view->m_carryPairHook = [&reached, &go](int) {
        reached.release();
        go.acquire();
    };
    QVERIFY(app_->Frame()->RouteCommand(res::ID_CARRY_OVER));
    QSignalSpy finished(view->CarryTask(), &CarryOverTask::finished);
    reached.acquire();
    QVERIFY(app_->Frame()->RouteCommand(res::ID_NEW_HISTOGRAM));
    go.release(1000);
    QVERIFY(finished.wait(120000));
    QCOMPARE(doc->m_nMode, Page::SampleStudy);
    QCOMPARE(doc->m_bCarryReady, false);
    QVERIFY(!doc->m_bCarryComputing);
}

// Closing the document while its carry-over computes stops the worker and ends the wait: no
// crash, no wait cursor left behind, whether the worker had finished or not.
void TestWindow::closingTheWindowStopsTheCarryOver() {
    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    CZorvaneView* view = app_->ActiveView();
    doc->m_simDlg.Params().m_nLength = 60;
    doc->m_histDlg.Params().m_nSampleVolume = 30;
    QSemaphore reached;
    view->m_carryPairHook = [&reached](int pair) {
        if (pair == 0) {
            reached.release();
        }
    };
    const int depth = CCmdTarget::WaitCursorDepth();
    QVERIFY(app_->Frame()->RouteCommand(res::ID_CARRY_OVER));
    reached.acquire();
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_CLOSE));
    QTRY_COMPARE(app_->DocumentCount(), 0);
    QCOMPARE(CCmdTarget::WaitCursorDepth(), depth);
}

void TestWindow::exportOffersPictureFilters_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("result");
    QTest::newRow("png name, SVG chosen") << "page.png"
                                          << "SVG picture (*.svg)"
                                          << "page.svg";
    QTest::newRow("no extension, PDF") << "page"
                                       << "PDF document (*.pdf)"
                                       << "page.pdf";
    QTest::newRow("upper case, PNG") << "A.SVG"
                                     << "PNG picture (*.png)"
                                     << "A.png";
    QTest::newRow("other extension kept") << "a.txt"
                                          << "PNG picture (*.png)"
                                          << "a.txt.png";
    QTest::newRow("no pattern") << "a.png"
                                << "All Files"
                                << "a.png";
}

// The dialog offers PNG, SVG and PDF; the filter chosen sets the extension, and the file is
// written in that format.
void TestWindow::exportOffersPictureFilters() {
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QString, result);
    QCOMPARE(PictureNameForFilter(name, filter), result);

    CZorvaneDoc* doc = NewDocument();
    QVERIFY(doc != nullptr);
    QTemporaryDir dir;
    app_->nextFileName = dir.filePath(QStringLiteral("page.png"));
    app_->nextFilter = QStringLiteral("SVG picture (*.svg)");
    Command(res::ID_FILE_EXPORT);
    QCOMPARE(app_->lastFilters, ExportFilters());
    QCOMPARE(ExportFilters().size(), 3);
    QVERIFY(ExportFilters().front().contains(QStringLiteral("*.png")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("page.png"))));
    QFile svg(dir.filePath(QStringLiteral("page.svg")));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    QVERIFY(svg.readAll().startsWith("<?xml"));
}

void TestWindow::pageSaysWhyTheEstimateIsMissing_data() {
    QTest::addColumn<int>("tooShort");
    QTest::addColumn<int>("noChoice");
    QTest::addColumn<int>("outOfRange");
    QTest::addColumn<bool>("estimated");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all too short")
        << 80 << 0 << 0 << false << "CSCV estimate n/a (no estimate for 80 pairs: 80 too short)";
    QTest::newRow("mixed") << 2 << 1 << 1 << false
                           << "CSCV estimate n/a (no estimate for 4 pairs: 2 too short, 1 no "
                              "choice, 1 out of range)";
    QTest::newRow("no pairs") << 0 << 0 << 0 << false << "CSCV estimate n/a (no pairs)";
    QTest::newRow("some missing") << 0 << 3 << 0 << true
                                  << "; no estimate for 3 pairs: 3 no choice";
}

void TestWindow::pageSaysWhyTheEstimateIsMissing() {
    QFETCH(int, tooShort);
    QFETCH(int, noChoice);
    QFETCH(int, outOfRange);
    QFETCH(bool, estimated);
    QFETCH(QString, expected);
    PageEstimates e;
    e.blocks = 8;
    e.ways = 70;
    e.tooShort = tooShort;
    e.noChoice = noChoice;
    e.outOfRange = outOfRange;
    e.estimated = estimated ? 0.25 : std::nan("");
    e.measured = 0.5;
    const std::string line = EstimatePageFigures(e).front();
    QVERIFY2(line.find(expected.toStdString()) != std::string::npos, line.c_str());
}

// Tile, then Arrange Icons: a minimised window's icon stays in sight, under no tiled window.
void TestWindow::tileLeavesMinimisedIconsInSight() {
    for (int i = 0; i < 3; ++i) {
        QVERIFY(NewDocument() != nullptr);
    }
    const std::vector<CMDIChildWnd*> frames = app_->Frame()->ChildFrames();
    CMDIChildWnd* icon = frames.front();
    icon->showMinimized();
    QTRY_VERIFY(icon->isMinimized());
    for (int command : {res::ID_WINDOW_TILE_HORZ, res::ID_WINDOW_ARRANGE}) {
        QVERIFY(app_->Frame()->RouteCommand(command));
        QVERIFY(icon->isMinimized());
        const QRect area = icon->mdiArea()->viewport()->rect();
        QVERIFY(area.contains(icon->geometry()));
        for (CMDIChildWnd* frame : frames) {
            if (frame != icon) {
                QVERIFY(!frame->geometry().intersects(icon->geometry()));
                QVERIFY(area.contains(frame->geometry()));
            }
        }
    }
}

// The Histogram dialog: the seed lies inside "Parameters of sample", above OK and Cancel.
void TestWindow::seedFieldInsideTheSampleBox() {
    CParamHist dialog;
    QRect box, seed, seedLabel, ok, cancel;
    OnNextModal([&](QWidget* window) {
        box = window->findChild<QWidget*>(QStringLiteral("sampleBox"))->geometry();
        seed = test::Edit(window, "seedEdit")->geometry();
        seedLabel = window->findChild<QWidget*>(QStringLiteral("seedLabel"))->geometry();
        ok = window->findChild<QWidget*>(QStringLiteral("okButton"))->geometry();
        cancel = window->findChild<QWidget*>(QStringLiteral("cancelButton"))->geometry();
        window->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    });
    dialog.DoModal();
    QVERIFY(box.contains(seed));
    QVERIFY(box.contains(seedLabel));
    QVERIFY(seed.bottom() < ok.top());
    QVERIFY(seed.bottom() < cancel.top());
    QVERIFY(!box.intersects(ok));
    QVERIFY(!box.intersects(cancel));
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
