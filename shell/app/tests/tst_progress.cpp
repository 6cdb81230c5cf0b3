// The progress indicator: the positions a task sends, showing over its host, the nested wait
// cursor, and repainting with no event loop running.
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTest>
#include <vector>

#include "shell/app/progress_app.h"
#include "test_main.h"

using zorvane::CCmdTarget;
using zorvane::CProgressApp;

namespace {

/// An application whose indicator lives in a status bar of a window of the test's own.
class HostedProgressApp : public CProgressApp {
public:
    QWidget* host = nullptr;
    QWidget* GetProgressParent() override { return host; }
};

/// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class TestProgress : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void taskPositions_data();
    void taskPositions();
    void secondTaskStartsAgainAtZero();
    void totalOfZeroOrLessDoesNothing();
    void coversHostWhileShown();
    void waitCursorNests();
    void repaintsEveryPositionWithoutEventLoop();
    void lockedIndicatorStillSteps();
    void nothingHappensWithoutControl();

private:
    std::vector<int> Positions() const { return m_positions; }
    void Record();

    QMainWindow* m_window = nullptr;
    QLabel* m_pane = nullptr;
    HostedProgressApp* m_app = nullptr;
    std::vector<int> m_positions;
};

void TestProgress::init() {
    m_window = new QMainWindow;
    m_window->resize(640, 480);
    m_pane = new QLabel(QStringLiteral("Ready"));
    m_window->statusBar()->addWidget(m_pane, 1);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_app = new HostedProgressApp;
    m_app->host = m_window->statusBar();
    m_positions.clear();
}

void TestProgress::cleanup() {
    delete m_app;
    m_app = nullptr;
    delete m_window;
    m_window = nullptr;
    QCOMPARE(CCmdTarget::WaitCursorDepth(), 0);
    QVERIFY(zorvane::test::UnexpectedWarnings().isEmpty());
}

void TestProgress::Record() {
    QVERIFY(m_app->m_pProgress);
    connect(m_app->m_pProgress, &zorvane::CProgressCtrl::positionSet, this,
            [this](int pos) { m_positions.push_back(pos); });
}

void TestProgress::taskPositions_data() {
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("messages");
    QTest::addColumn<QList<int>>("first");

    QTest::newRow("80 steps: every step, some percentages skipped")
        << 80 << 80 << QList<int>{1, 2, 3, 5, 6, 7, 8, 10, 11, 12};
    QTest::newRow("2006 steps: each percentage once")
        << 2006 << 100 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("1 step: 100 at once") << 1 << 1 << QList<int>{100};
    QTest::newRow("3 steps") << 3 << 3 << QList<int>{33, 66, 100};
    QTest::newRow("100 steps") << 100 << 100 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
}

void TestProgress::taskPositions() {
    QFETCH(int, steps);
    QFETCH(int, messages);
    QFETCH(QList<int>, first);

    m_app->CreateProgress();
    Record();
    m_app->BeginProgress(0, steps);
    m_app->ShowProgress(1);
    for (int i = 0; i < steps; ++i)
        m_app->StepProgress();
    m_app->ShowProgress(0);

    const std::vector<int> sent = Positions();
    QCOMPARE(static_cast<int>(sent.size()), messages + 1);
    QCOMPARE(sent.front(), 0); // BeginProgress
    for (int i = 0; i < first.size(); ++i)
        QCOMPARE(sent[i + 1], first[i]);
    QCOMPARE(sent.back(), 100);
    for (std::size_t i = 1; i < sent.size(); ++i)
        QVERIFY2(sent[i] > sent[i - 1], "each position larger than the one before");
    QCOMPARE(m_app->m_pProgress->GetPos(), 100);
}

void TestProgress::secondTaskStartsAgainAtZero() {
    m_app->CreateProgress();
    Record();
    // The first task stops after one of its three steps, at 33.
    m_app->BeginProgress(0, 3);
    m_app->ShowProgress(1);
    m_app->StepProgress();
    m_app->ShowProgress(0);
    // The second task starts at 0 and sends 33 again on its first step.
    m_app->BeginProgress(0, 3);
    QCOMPARE(m_app->m_pProgress->GetPos(), 0);
    m_app->ShowProgress(1);
    m_app->StepProgress();
    m_app->StepProgress();
    m_app->ShowProgress(0);
    QCOMPARE(Positions(), (std::vector<int>{0, 33, 0, 33, 66}));
    // A task counted from a nonzero start: only the difference counts.
    m_positions.clear();
    m_app->BeginProgress(10, 12);
    m_app->StepProgress();
    QCOMPARE(Positions(), (std::vector<int>{0, 50}));
}

void TestProgress::totalOfZeroOrLessDoesNothing() {
    m_app->CreateProgress();
    Record();
    for (int to : {0, -5}) {
        m_app->BeginProgress(0, to);
        m_app->ShowProgress(1);
        m_app->StepProgress();
        m_app->StepProgress();
        m_app->ShowProgress(0);
    }
    QCOMPARE(Positions(), (std::vector<int>{0, 0}));
    QCOMPARE(m_app->m_nProgressCount, 0);
    // Steps beyond the total stay at 100.
    m_positions.clear();
    m_app->BeginProgress(0, 2);
    for (int i = 0; i < 5; ++i)
        m_app->StepProgress();
    QCOMPARE(Positions(), (std::vector<int>{0, 50, 100}));
}

void TestProgress::coversHostWhileShown() {
    m_app->CreateProgress();
    zorvane::CProgressCtrl* bar = m_app->m_pProgress;
    QVERIFY(bar);
    QCOMPARE(bar->parentWidget(), m_window->statusBar());
    QVERIFY(!bar->isVisible());
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->GetStep(), 1);

    // The host grows after creation: showing places the bar on the host as it is now.
    m_window->resize(900, 500);
    QTRY_COMPARE(m_window->statusBar()->width(), 900);
    QStatusBar* host = m_window->statusBar();
    m_app->BeginProgress(0, 10);
    m_app->ShowProgress(1);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->geometry(), QRect(QPoint(0, 0), host->frameGeometry().size()));
    QCOMPARE(host->childAt(m_pane->geometry().center()), bar);
    QCOMPARE(host->childAt(QPoint(host->width() - 2, host->height() / 2)), bar);

    m_app->ShowProgress(0);
    QVERIFY(!bar->isVisible());
    QVERIFY(m_pane->isVisible());
    QCOMPARE(host->childAt(m_pane->geometry().center()), m_pane);
}

void TestProgress::waitCursorNests() {
    // Creation ends a wait cursor it never began: that changes nothing.
    m_app->CreateProgress();
    QCOMPARE(CCmdTarget::WaitCursorDepth(), 0);
    QVERIFY(QApplication::overrideCursor() == nullptr);

    m_app->BeginProgress(0, 4);
    m_app->ShowProgress(1);
    QCOMPARE(CCmdTarget::WaitCursorDepth(), 1);
    QVERIFY(QApplication::overrideCursor() != nullptr);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    m_app->ShowProgress(0);
    QCOMPARE(CCmdTarget::WaitCursorDepth(), 0);
    QVERIFY(QApplication::overrideCursor() == nullptr);

    // Inside a wait that someone else began, a task ends only its own.
    m_app->BeginWaitCursor();
    m_app->ShowProgress(1);
    QCOMPARE(CCmdTarget::WaitCursorDepth(), 2);
    m_app->ShowProgress(0);
    QCOMPARE(CCmdTarget::WaitCursorDepth(), 1);
    QVERIFY(QApplication::overrideCursor() != nullptr);
    m_app->EndWaitCursor();
    QVERIFY(QApplication::overrideCursor() == nullptr);

    // Creating the control again while a task shows ends that task's wait cursor.
    m_app->ShowProgress(1);
    m_app->CreateProgress();
    QCOMPARE(CCmdTarget::WaitCursorDepth(), 0);
    QVERIFY(!m_app->m_pProgress->isVisible());
}

void TestProgress::repaintsEveryPositionWithoutEventLoop() {
    // A narrow host: a percent is thinner than the bar's chunk, which Qt alone would not paint.
    m_window->resize(160, 120);
    QTRY_VERIFY(m_window->statusBar()->width() <= 160);
    m_app->CreateProgress();
    Record();
    PaintCounter counter;
    m_app->m_pProgress->installEventFilter(&counter);

    m_app->BeginProgress(0, 2006);
    m_app->ShowProgress(1);
    const int paintsAtShow = counter.paints;
    QCOMPARE(paintsAtShow, 1); // shown at 0 before the first step
    for (int i = 0; i < 2006; ++i)
        m_app->StepProgress();
    // No event was processed in between: every position painted at once.
    QCOMPARE(counter.paints - paintsAtShow, 100);
    m_app->ShowProgress(0);
    m_app->m_pProgress->removeEventFilter(&counter);
}

void TestProgress::lockedIndicatorStillSteps() {
    m_app->CreateProgress();
    Record();
    m_app->BeginProgress(0, 4);
    m_app->m_bProgressLocked = 1;
    // Locked: showing, hiding and restarting do nothing; steps still move the bar.
    m_app->ShowProgress(1);
    QVERIFY(!m_app->m_pProgress->isVisible());
    QCOMPARE(CCmdTarget::WaitCursorDepth(), 0);
    m_app->BeginProgress(0, 100);
    m_app->StepProgress();
    QCOMPARE(Positions(), (std::vector<int>{0, 25}));
    m_app->m_bProgressLocked = 0;

    // Disabled: nothing at all.
    m_app->m_bProgressEnabled = 0;
    m_app->BeginProgress(0, 4);
    m_app->ShowProgress(1);
    m_app->StepProgress();
    QVERIFY(!m_app->m_pProgress->isVisible());
    QCOMPARE(Positions(), (std::vector<int>{0, 25}));
    m_app->m_bProgressEnabled = 1;
}

void TestProgress::nothingHappensWithoutControl() {
    // Before creation every operation does nothing.
    QVERIFY(!m_app->m_pProgress);
    m_app->BeginProgress(0, 10);
    m_app->ShowProgress(1);
    m_app->StepProgress();
    m_app->PlaceProgress();
    QCOMPARE(CCmdTarget::WaitCursorDepth(), 0);
    QCOMPARE(m_app->m_nProgressCount, 0);

    // Without a host there is no control to show either (it would be a window of its own).
    m_app->host = nullptr;
    m_app->CreateProgress();
    QVERIFY(!m_app->m_pProgress);
    QCOMPARE(m_app->GetProgressRect(), QRect());
    m_app->ShowProgress(1);
    QCOMPARE(CCmdTarget::WaitCursorDepth(), 0);

    // The base class's host is the main window, absent here.
    QVERIFY(m_app->CProgressApp::GetProgressParent() == nullptr);
}

void TestProgress::initTestCase() {
    zorvane::test::InstallWarningGuard();
}

ZORVANE_TEST_MAIN(TestProgress)

#include "tst_progress.moc"
