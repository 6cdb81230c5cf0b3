// Smoke test of the real program: it starts as main() starts it, and every command of every
// menu and toolbar button runs (dialogs closed by the test) without a crash and without a Qt
// warning beyond the offscreen platform's own notices.
#include <QAction>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <memory>
#include <optional>

#include "document/zorvane_doc.h"
#include "resources/resource.h"
#include "shell/app/main_frame.h"
#include "shell/app/zorvane_app.h"
#include "shell/framework/view.h"
#include "test_app.h"
#include "test_main.h"

using namespace zorvane;

namespace {

/// Closes a dialog with its default button (OK); message boxes and other dialogs as usual.
void Accept(QWidget* dialog) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->isDefault() && button->text() == QLatin1String("OK")) {
            button->click();
            return;
        }
    }
    test::ModalCloser::CloseDefault(dialog);
}

/// Every command id on the menus of both bars and on the toolbar, in their order.
QList<int> CommandsOnSurface(CMainFrame* frame) {
    QList<int> ids;
    auto add = [&ids](QAction* action) {
        QString name = action->objectName();
        if (!name.startsWith(QLatin1String("command")))
            return;
        const int id = name.remove(QStringLiteral("command")).toInt();
        if (!ids.contains(id))
            ids << id;
    };
    for (QAction* top : frame->menuBar()->actions()) {
        if (QMenu* menu = top->menu()) {
            for (QAction* action : menu->actions())
                add(action);
        }
    }
    for (QAction* action : frame->m_wndToolBar.actions())
        add(action);
    return ids;
}

/// The main thread of process `pid` sleeps in poll(): its event loop waits for events, so it has
/// done all it had to do. nullopt when the kernel does not tell where a sleeping process waits.
std::optional<bool> WaitsForEvents(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
    if (!stat.open(QIODevice::ReadOnly) || !wchan.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The state follows the command name in parentheses: "pid (name) S ...".
    const QByteArray fields = stat.readAll();
    const qsizetype name = fields.lastIndexOf(')');
    if (name < 0 || !fields.mid(name + 1).trimmed().startsWith('S'))
        return false;
    const QByteArray channel = wchan.readAll();
    if (channel.isEmpty() || channel == "0")
        return std::nullopt;
    return channel.contains("poll");
}

} // namespace

class TestSmoke : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsWithNewSingleRun();
    void everyCommandRuns();
    void executableStartsCleanly();

private:
    CMainFrame* Frame() const { return m_app->Frame(); }
    void WaitForDrawing();
    void Trigger(int id, const test::ModalCloser::Handler& closeWith = {});

    std::unique_ptr<test::RunningApp> m_app;
    QStringList m_dialogs;  // titles of the dialogs the commands opened
    QStringList m_warnings; // what Qt said while a command ran
};

void TestSmoke::init() {
    test::ClearUnexpectedWarnings();
    if (QByteArray(QTest::currentTestFunction()) == "executableStartsCleanly")
        return;
    m_app = std::make_unique<test::RunningApp>();
    QCOMPARE(m_app->Started(), 1);
    QVERIFY(QTest::qWaitForWindowExposed(Frame()));
}

void TestSmoke::cleanup() {
    m_app.reset();
    QVERIFY2(test::UnexpectedWarnings().isEmpty(),
             qPrintable(test::UnexpectedWarnings().join(QLatin1Char('\n'))));
}

void TestSmoke::WaitForDrawing() {
    if (Frame() == nullptr)
        return;
    for (CMDIChildWnd* child : Frame()->ChildFrames()) {
        CView* view = child->GetActiveView();
        QTRY_VERIFY(view != nullptr && !view->IsInvalid());
    }
}

void TestSmoke::Trigger(int id, const test::ModalCloser::Handler& closeWith) {
    QAction* action = test::CommandActionOf(Frame(), id);
    QVERIFY2(action != nullptr, qPrintable(QString::number(id)));
    test::ModalCloser closer(closeWith);
    Frame()->UpdateCommandUI();
    action->trigger();
    QVERIFY(test::WaitForPostedEvents());
    WaitForDrawing();
    m_dialogs << closer.Seen();
    for (const QString& warning : test::UnexpectedWarnings())
        m_warnings << QStringLiteral("command %1: %2").arg(id).arg(warning);
    test::ClearUnexpectedWarnings();
}

void TestSmoke::startsWithNewSingleRun() {
    CMainFrame* frame = Frame();
    QVERIFY(frame->isVisible());
    QCOMPARE(frame->ChildFrames().size(), std::size_t{1});
    CMDIChildWnd* child = frame->ChildFrames().front();
    QCOMPARE(ShownTitle(child), QStringLiteral("Zorvane1"));
    WaitForDrawing();
    auto* doc = dynamic_cast<CZorvaneDoc*>(child->GetActiveDocument());
    QVERIFY(doc != nullptr);
    QCOMPARE(doc->m_nMode, Page::SingleRun);
    QCOMPARE(doc->m_bRowReady, true);
    QCOMPARE(doc->m_bHistReady, false);
    // Something was drawn: the view's picture is not blank.
    const QImage picture = child->GetActiveView()->Image();
    QVERIFY(!picture.isNull());
    bool inked = false;
    for (int y = 0; y < picture.height() && !inked; y += 3) {
        for (int x = 0; x < picture.width() && !inked; x += 3)
            inked = (picture.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu;
    }
    QVERIFY(inked);
}

void TestSmoke::everyCommandRuns() {
    const QList<int> ids = CommandsOnSurface(Frame());
    // Both menu bars and the toolbar: 30 different commands.
    QCOMPARE(ids.size(), 30);

    // With a document: everything but closing and leaving, dialogs cancelled.
    QSet<int> last{res::ID_FILE_CLOSE, res::ID_APP_EXIT};
    for (int id : ids) {
        if (!last.contains(id))
            Trigger(id);
    }
    QVERIFY(Frame()->ChildFrames().size() >= 1);
    // The two parameter dialogs once more, with OK: a new run, then a sample study.
    Trigger(res::ID_GENERATION_ROW, &Accept);
    Trigger(res::ID_HISTOGRAM, &Accept);
    auto* doc = dynamic_cast<CZorvaneDoc*>(Frame()->GetActiveDocument());
    QVERIFY(doc != nullptr);
    QCOMPARE(doc->m_nMode, Page::SampleStudy);
    QCOMPARE(doc->m_bHistReady, true);
    // The toolbars and bars are back as they were after the toggles ran twice.
    Trigger(res::ID_VIEW_TOOLBAR);
    Trigger(res::ID_VIEW_STATUS_BAR);

    // Without a document: close them all, then every command again.
    while (!Frame()->ChildFrames().empty()) {
        const std::size_t before = Frame()->ChildFrames().size();
        Trigger(res::ID_FILE_CLOSE);
        QTRY_VERIFY(Frame()->ChildFrames().size() < before);
    }
    for (int id : ids) {
        if (!last.contains(id) && id != res::ID_FILE_NEW)
            Trigger(id);
    }
    Trigger(res::ID_FILE_NEW);
    QTRY_COMPARE(Frame()->ChildFrames().size(), std::size_t{1});
    Trigger(res::ID_FILE_CLOSE);
    QTRY_VERIFY(Frame()->ChildFrames().empty());

    // Exit closes the main window.
    Trigger(res::ID_FILE_NEW);
    Trigger(res::ID_APP_EXIT);
    QTRY_VERIFY(!Frame()->isVisible());
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(QLatin1Char('\n'))));

    // The dialogs really opened: the framework's, the parameter dialogs and the About box.
    for (const char* title :
         {"Open", "Save As", "Export", "Print", "Print Preview", "About Zorvane",
          "Parameters Simulation conduct of stock", "Histogram dialog"})
        QVERIFY2(m_dialogs.contains(QLatin1String(title)), title);
}

void TestSmoke::executableStartsCleanly() {
    const QString exe = qEnvironmentVariable("ZORVANE_EXE");
    if (exe.isEmpty())
        QSKIP("ZORVANE_EXE names the program; ctest sets it");
    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(exe, {});
    QVERIFY(program.waitForStarted());
    // It runs until its window is closed: once started (its event loop waiting for events) it
    // still runs, and it said nothing. The time-out only ends a program that never gets there.
    std::optional<bool> waits;
    QVERIFY(QTest::qWaitFor(
        [&] {
            waits = WaitsForEvents(program.processId());
            return program.state() != QProcess::Running || waits != std::optional<bool>(false);
        },
        120000));
    if (!waits.has_value() && program.state() == QProcess::Running) {
        program.kill();
        program.waitForFinished();
        QSKIP("the kernel does not show where a process waits (/proc/PID/wchan)");
    }
    QVERIFY2(program.state() == QProcess::Running,
             qPrintable(QStringLiteral("ended on its own with status %1: %2")
                            .arg(program.exitCode())
                            .arg(QString::fromLocal8Bit(program.readAllStandardError()))));
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    const QStringList lines = QString::fromLocal8Bit(program.readAllStandardError())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList unexpected;
    for (const QString& line : lines) {
        if (!test::IsPlatformNotice(line))
            unexpected << line;
    }
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
}

void TestSmoke::initTestCase() {
    zorvane::test::InstallWarningGuard();
}

ZORVANE_TEST_MAIN(TestSmoke)

#include "tst_smoke.moc"
