// The program as the user meets it: start-up, menu bars, accelerators, toolbar, status bar,
// window titles, the About box and the progress bar over the status bar.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <memory>

#include "document/zorvane_doc.h"
#include "resources/commands.h"
#include "resources/images.h"
#include "resources/resource.h"
#include "shell/app/main_frame.h"
#include "shell/app/zorvane_app.h"
#include "shell/framework/recent_files.h"
#include "shell/framework/view.h"
#include "test_app.h"
#include "test_main.h"
#include "view/carry_over_task.h"
#include "view/zorvane_view.h"

using namespace zorvane;

namespace {

/// The visible items of a menu, one string each: "id text", "-" for a separator, and
/// "57616 Recent File (grayed)" for the empty recent-file list.
QStringList Items(QMenu* menu) {
    // Command actions are named "command" plus their id, so removing that word leaves the number:
    // "command57600" becomes "57600 &New\tCtrl+N". A name without the word stays whole, which is
    // why the Window menu yields "window1 &1 Zorvane1".
    QStringList items;
    for (QAction* action : menu->actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator()) {
            items << QStringLiteral("-");
            continue;
        }
        QString id = action->objectName();
        // The placeholder carries a name instead of a command id, so its number is written out
        // here. It is also the one entry whose enabled state goes into the string; the state of
        // the others is the business of commandStates.
        if (id == QLatin1String("recentFilePlaceholder")) {
            items << QStringLiteral("57616 ") + action->text() +
                         (action->isEnabled() ? QString() : QStringLiteral(" (grayed)"));
            continue;
        }
        id.remove(QStringLiteral("command"));
        items << id + QLatin1Char(' ') + action->text();
    }
    return items;
}

/// The visible menus of the bar as "title: item | item | ...".
QStringList MenuBarContents(QMainWindow* frame) {
    QStringList menus;
    for (QAction* action : frame->menuBar()->actions()) {
        // The frame holds the menus for both situations at once, so visibility is what tells the
        // shown bar from the other. Actions without a menu are passed over because there are no
        // items to list.
        if (action->isVisible() && action->menu() != nullptr) {
            menus << action->text() + QStringLiteral(": ") +
                         Items(action->menu()).join(QStringLiteral(" | "));
        }
    }
    return menus;
}

} // namespace

// QTest runs the private slots in order of declaration, with init and cleanup around each test
// function and around each row of a data-driven one. A fresh program therefore serves every row,
// and nothing a test changes in it reaches the next.
class TestFrame : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsWithOneNewDocument();
    void startsWithFileFromCommandLine();
    void damagedFileOnCommandLineEndsStartQuietly();
    void menuBarsWithAndWithoutDocument();
    void menuMnemonics_data();
    void menuMnemonics();
    void acceleratorTable();
    void editKeysAndPaneKeysDoNothing();
    void commandStates_data();
    void commandStates();
    void toolbarStripAndIcons();
    void toolbarImagesAndTooltips_data();
    void toolbarImagesAndTooltips();
    void statusBarPrompts();
    void windowTitles();
    void windowMenuListsAndSwitchesWindows();
    void aboutBox();
    void sampleStudyMovesBarOverStatusBar();
    void carryOverRunsTheBarAndTheWaitCursor();
    void escCancelsTheCarryOverAndHidesTheBar();

private:
    // Goes through m_app without a check, so it may be called only while a program is held. The
    // result can still be null when start-up made no frame.
    CMainFrame* Frame() const { return m_app->Frame(); }
    CZorvaneDoc* ActiveDocument() const;
    void WaitForDrawing();

    // Holds the program of the running test. cleanup resets it in any case, and resetting an empty
    // pointer does nothing, so a test may take the program down earlier itself.
    std::unique_ptr<test::RunningApp> m_app;
};

void TestFrame::initTestCase() {
    test::InstallWarningGuard();
    // init removes a directory below this path. With the variable unset the path would be empty
    // and the removal relative to the working directory; a failure here makes QTest skip the test
    // functions, so init never gets that far.
    QVERIFY(!qEnvironmentVariable("XDG_CONFIG_HOME").isEmpty());
}

void TestFrame::init() {
    // Messages left from an earlier test are dropped first, so that cleanup charges each test with
    // its own warnings alone.
    test::ClearUnexpectedWarnings();
    // A settings store of this test only: no recent files from earlier ones.
    const QDir config(qEnvironmentVariable("XDG_CONFIG_HOME"));
    // The directory bears the organisation name that startsWithOneNewDocument checks. It must go
    // before the program starts, since settings read at start-up would otherwise bring in recent
    // files of an earlier test.
    QDir(config.filePath(QStringLiteral("Local AppWizard-Generated Applications")))
        .removeRecursively();
    // The match is by prefix: "startsWithFile" catches startsWithFileFromCommandLine but not
    // startsWithOneNewDocument. A new test whose name begins with either prefix gets no program
    // from init and has to fill m_app before it calls Frame().
    if (QByteArray(QTest::currentTestFunction()).startsWith("startsWithFile") ||
        QByteArray(QTest::currentTestFunction()).startsWith("damaged"))
        return; // these start the program themselves
    m_app = std::make_unique<test::RunningApp>();
    QCOMPARE(m_app->Started(), 1);
    // The frame must be on screen and its views drawn before a test begins, because several tests
    // compare images, visibility and positions. A check that fails in init keeps the test function
    // itself from running.
    QVERIFY(QTest::qWaitForWindowExposed(Frame()));
    WaitForDrawing();
}

void TestFrame::cleanup() {
    // The program is taken down before the warnings are read, so that messages printed during its
    // destruction count as well.
    m_app.reset();
    QVERIFY2(test::UnexpectedWarnings().isEmpty(),
             qPrintable(test::UnexpectedWarnings().join(QLatin1Char('\n'))));
}

CZorvaneDoc* TestFrame::ActiveDocument() const {
    // Null both when no document is active and when the active one is of another class, as
    // dynamic_cast passes a null pointer through.
    return dynamic_cast<CZorvaneDoc*>(Frame()->GetActiveDocument());
}

void TestFrame::WaitForDrawing() {
    for (CMDIChildWnd* child : Frame()->ChildFrames()) {
        CView* view = child->GetActiveView();
        // Each try runs the event loop, which lets pending drawing happen. The QTest macros return
        // from the function they stand in, so on a timeout this helper ends and the failure is
        // recorded, while the calling test goes on to its next line.
        QTRY_VERIFY(view != nullptr && !view->IsInvalid());
    }
}

void TestFrame::startsWithOneNewDocument() {
    CMainFrame* frame = Frame();
    QVERIFY(frame->isVisible());
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0.1"));
    QCOMPARE(QCoreApplication::organizationName(),
             QStringLiteral("Local AppWizard-Generated Applications"));
    QCOMPARE(m_app->App().RecentFileList()->Size(), 4);
    QVERIFY(!frame->windowIcon().isNull());

    const std::vector<CMDIChildWnd*> children = frame->ChildFrames();
    QCOMPARE(children.size(), std::size_t{1});
    QCOMPARE(ShownTitle(children.front()), QStringLiteral("Zorvane1"));
    QVERIFY(!children.front()->windowIcon().isNull());
    QCOMPARE(ShownTitle(frame), QStringLiteral("Zorvane - Zorvane1"));

    CZorvaneDoc* doc = ActiveDocument();
    QVERIFY(doc != nullptr);
    QCOMPARE(doc->m_nMode, Page::SingleRun);
    QCOMPARE(doc->m_bRowReady, true);
    // The noise has one value more than the length: a length of 60 asks for 61 values.
    QCOMPARE(doc->m_baseNoise.size(), std::size_t(doc->m_simDlg.Params().m_nLength + 1));

    // The progress bar exists, hidden, inside the status bar.
    CProgressCtrl* bar = m_app->App().m_pProgress;
    QVERIFY(bar != nullptr);
    // PlaceProgress uses coordinates that start at (0, 0) in the host, so the bar covers the
    // status bar only as its direct child.
    QCOMPARE(bar->parentWidget(), &frame->m_wndStatusBar);
    QVERIFY(!bar->isVisible());
    QCOMPARE(frame->m_wndStatusBar.MessageText(), QStringLiteral("Ready"));
}

void TestFrame::startsWithFileFromCommandLine() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty study.zorvane"));
    {
        // Opening for writing creates the file with no bytes in it, and the end of the block
        // closes it before the program reads it. An empty file counts as a valid study here: the
        // start must succeed.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_app = std::make_unique<test::RunningApp>(QStringList{path});
    QCOMPARE(m_app->Started(), 1);
    const std::vector<CMDIChildWnd*> children = Frame()->ChildFrames();
    QCOMPARE(children.size(), std::size_t{1});
    QCOMPARE(ShownTitle(children.front()), QStringLiteral("empty study.zorvane"));
    WaitForDrawing();
    QCOMPARE(ActiveDocument()->m_bRowReady, true);

    // The file now heads the recent-file list, in place of "Recent File".
    QMenu* file = Frame()->findChild<QMenu*>(QStringLiteral("menuFileDocument"));
    QVERIFY(file != nullptr);
    // The signal stands in for opening the menu, so that whatever updates the entries on it has
    // run before they are read.
    emit file->aboutToShow();
    const QStringList items = Items(file);
    QVERIFY2(items.filter(QStringLiteral("Recent File")).isEmpty(), qPrintable(items.join('|')));
    // The first recent file takes the id 57616 that the placeholder had, and its text begins with
    // the mnemonic &1. Exactly one entry may match.
    QCOMPARE(items.filter(QStringLiteral("57616 &1 ")).size(), 1);
    // Taken down here and not in cleanup, because the temporary directory is deleted when this
    // function returns and the program should not outlive the file it has open.
    m_app.reset();
}

void TestFrame::damagedFileOnCommandLineEndsStartQuietly() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.zorvane"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x01\x02 this is not a study\n");
    }
    // Must exist before the program is started: the message appears inside the constructor of
    // RunningApp, and a modal dialog that nobody closes would hold the test there.
    test::ModalCloser closer;
    m_app = std::make_unique<test::RunningApp>(QStringList{path});
    // The framework told why it could not open the file; start-up itself says nothing more.
    QCOMPARE(m_app->Started(), 0);
    QCOMPARE(closer.Seen().size(), 1);
    // Either outcome of a failed start will do, no frame at all or one that was never shown.
    QVERIFY(Frame() == nullptr || !Frame()->isVisible());
    // Ends the program while the closer and the temporary directory are still alive.
    m_app.reset();
}

void TestFrame::menuBarsWithAndWithoutDocument() {
    // Commas separate the menus and neighbouring literals join into one string, so these lines
    // hold six entries, one per menu. A literal that continues an entry has to bring its own
    // spaces and bars.
    const QStringList document{
        "&File: 57600 &New\tCtrl+N | 57601 &Open...\tCtrl+O | 57602 &Close | 57603 &Save\tCtrl+S "
        "| 57604 Save &As... | 32784 &Export... | - | 57607 &Print...\tCtrl+P | 57609 Print "
        "Pre&view | 57606 "
        "P&rint Setup... | - | 57616 Recent File (grayed) | - | 57665 E&xit",
        "&Edit: 57643 &Undo\tCtrl+Z | - | 57635 Cu&t\tCtrl+X | 57634 &Copy\tCtrl+C | 57637 "
        "&Paste\tCtrl+V",
        "&View: 59392 &Toolbar | 59393 &Status Bar | - | 32787 Fit to Window | 32788 Actual Size",
        "&Window: 57648 &New Window | 57650 &Cascade | 57651 &Tile | 57649 &Arrange Icons | - | "
        "window1 &1 Zorvane1",
        "&Help: 57664 &About Zorvane...",
        "Options and Actions: 32771 Generation row | 32782 new row | - | 32773 Histogram | 32779 "
        "new histogram | 32783 Carry-over\tCtrl+R | - | 32780 base | 32781 test",
    };
    // Without a document three menus remain. Close is then found next to Exit, not after Open, so
    // the order of the items matters in the comparison as much as their presence.
    const QStringList noDocument{
        "&File: 57600 &New\tCtrl+N | 57601 &Open...\tCtrl+O | - | 57606 P&rint Setup... | - | "
        "57616 Recent File (grayed) | - | 57602 &Close | 57665 E&xit",
        "&View: 59392 &Toolbar | 59393 &Status Bar",
        "&Help: 57664 &About Zorvane...",
    };
    QCOMPARE(MenuBarContents(Frame()), document);

    QVERIFY(Frame()->RouteCommand(res::ID_FILE_CLOSE));
    // The window may go only once the event loop runs, and the bar changes as a result. Waiting
    // for the empty list first keeps the two steps apart when one fails.
    QTRY_VERIFY(Frame()->ChildFrames().empty());
    QTRY_COMPARE(MenuBarContents(Frame()), noDocument);
    QCOMPARE(ShownTitle(Frame()), QStringLiteral("Zorvane"));

    QVERIFY(Frame()->RouteCommand(res::ID_FILE_NEW));
    // Numbering goes on after a close, so the new document is Zorvane2. The name is put back to
    // Zorvane1 in the collected strings, which lets the same expected list serve twice; the true
    // title is checked below.
    QTRY_COMPARE(MenuBarContents(Frame()).replaceInStrings(QStringLiteral("Zorvane2"),
                                                           QStringLiteral("Zorvane1")),
                 document);
    QCOMPARE(ShownTitle(Frame()->ChildFrames().front()), QStringLiteral("Zorvane2"));
}

void TestFrame::menuMnemonics_data() {
    QTest::addColumn<bool>("withDocument");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("menu"); // object name of the menu that opens
    const struct {
        bool withDocument;
        const char* keys;
        const char* menu;
    } rows[] = {
        {true, "Alt+F", "menuFileDocument"}, {true, "Alt+E", "menuEditDocument"},
        {true, "Alt+V", "menuViewDocument"}, {true, "Alt+W", "menuWindowDocument"},
        {true, "Alt+H", "menuHelpDocument"}, {false, "Alt+F", "menuFileMain"},
        {false, "Alt+V", "menuViewMain"},    {false, "Alt+H", "menuHelpMain"},
    };
    for (const auto& [withDocument, keys, menu] : rows) {
        // The prefix keeps the row names apart, since Alt+F, Alt+V and Alt+H occur both with and
        // without a document.
        const QByteArray name = QByteArray(withDocument ? "document " : "none ") + keys;
        QTest::newRow(name.constData()) << withDocument << keys << menu;
    }
}

void TestFrame::menuMnemonics() {
    QFETCH(bool, withDocument);
    QFETCH(QString, keys);
    QFETCH(QString, menu);
    if (!withDocument) {
        QVERIFY(Frame()->RouteCommand(res::ID_FILE_CLOSE));
        QTRY_VERIFY(Frame()->ChildFrames().empty());
    }
    // Key presses reach mnemonics and shortcuts only in the active window, so the test waits for
    // activation before it sends any.
    QVERIFY(QTest::qWaitForWindowActive(Frame()));
    QMenu* expected = Frame()->findChild<QMenu*>(menu);
    QVERIFY(expected != nullptr);
    // The underlined letter of a menu of the shown bar opens that menu, every time it is pressed.
    for (int press = 0; press < 2; ++press) {
        // The text is parsed into one combination and taken apart again because keyClick wants key
        // and modifiers separately: "Alt+F" gives Key_F and AltModifier.
        const QKeyCombination combination = QKeySequence(keys)[0];
        QTest::keyClick(Frame(), combination.key(), combination.keyboardModifiers());
        QTRY_VERIFY2(expected->isVisible(), qPrintable(keys));
        // Both sets of menus belong to the frame, so this also catches the menu of the same letter
        // from the bar that is not shown, such as menuFileMain when menuFileDocument should open.
        for (QMenu* other : Frame()->findChildren<QMenu*>()) {
            if (other != expected)
                QVERIFY2(!other->isVisible(), qPrintable(other->objectName()));
        }
        // The first Escape goes to the open menu and the second to the frame, so that the menu bar
        // is left as well and the next press starts from the same state as the first.
        QTest::keyClick(expected, Qt::Key_Escape);
        QTest::keyClick(Frame(), Qt::Key_Escape);
        QTRY_VERIFY(!expected->isVisible());
    }
}

void TestFrame::acceleratorTable() {
    const struct {
        QKeyCombination keys;
        int id;
    } table[] = {
        {Qt::CTRL | Qt::Key_N, 57600},        {Qt::CTRL | Qt::Key_O, 57601},
        {Qt::CTRL | Qt::Key_S, 57603},        {Qt::CTRL | Qt::Key_P, 57607},
        {Qt::CTRL | Qt::Key_Z, 57643},        {Qt::CTRL | Qt::Key_X, 57635},
        {Qt::CTRL | Qt::Key_C, 57634},        {Qt::CTRL | Qt::Key_V, 57637},
        {Qt::ALT | Qt::Key_Backspace, 57643}, {Qt::SHIFT | Qt::Key_Delete, 57635},
        {Qt::CTRL | Qt::Key_Insert, 57634},   {Qt::SHIFT | Qt::Key_Insert, 57637},
        {QKeyCombination(Qt::Key_F6), 57680}, {Qt::SHIFT | Qt::Key_F6, 57681},
        {Qt::CTRL | Qt::Key_R, 32783},
    };
    for (const auto& [keys, id] : table) {
        QAction* action = test::CommandActionOf(Frame(), id);
        QVERIFY2(action != nullptr, qPrintable(QString::number(id)));
        // Tests for membership and not equality, because a command can have several keys: 57643
        // appears in the table with Ctrl+Z and with Alt+Backspace.
        QVERIFY2(action->shortcuts().contains(QKeySequence(keys)),
                 qPrintable(QKeySequence(keys).toString()));
    }
    // The keys work: Ctrl+N opens a second document.
    QVERIFY(QTest::qWaitForWindowActive(Frame()));
    // The key goes to the view, not to the frame, so this also shows that a shortcut works from
    // inside a document window.
    QTest::keyClick(Frame()->GetActiveView(), Qt::Key_N, Qt::ControlModifier);
    QTRY_COMPARE(Frame()->ChildFrames().size(), std::size_t{2});
    QCOMPARE(ShownTitle(Frame()->MDIGetActive()), QStringLiteral("Zorvane2"));
}

void TestFrame::editKeysAndPaneKeysDoNothing() {
    QVERIFY(QTest::qWaitForWindowActive(Frame()));
    // With two windows of one document a wrong switch of the active window can show up; with a
    // single window it could not.
    QVERIFY(Frame()->RouteCommand(res::ID_WINDOW_NEW));
    QTRY_COMPARE(Frame()->ChildFrames().size(), std::size_t{2});
    WaitForDrawing();
    CMDIChildWnd* active = Frame()->MDIGetActive();
    const QString title = ShownTitle(Frame());
    // Taken after the drawing has settled, as the state that the keys must leave unchanged.
    const QImage picture = active->GetActiveView()->Image();

    int triggered = 0;
    // Listens to every action the frame holds at this moment, so a key that reaches any command
    // raises the count, not just one that reaches its own.
    for (QAction* action : Frame()->findChildren<QAction*>())
        connect(action, &QAction::triggered, this, [&triggered] { ++triggered; });
    const QKeyCombination keys[] = {
        Qt::CTRL | Qt::Key_Z,      Qt::CTRL | Qt::Key_X,        Qt::CTRL | Qt::Key_C,
        Qt::CTRL | Qt::Key_V,      Qt::ALT | Qt::Key_Backspace, Qt::SHIFT | Qt::Key_Delete,
        Qt::CTRL | Qt::Key_Insert, Qt::SHIFT | Qt::Key_Insert,  QKeyCombination(Qt::Key_F6),
        Qt::SHIFT | Qt::Key_F6,
    };
    for (QKeyCombination key : keys)
        QTest::keyClick(Frame()->GetActiveView(), key.key(), key.keyboardModifiers());
    // The zero below means something only once calls queued by the key presses have run; a late
    // trigger would otherwise be missed.
    QVERIFY(test::WaitForPostedEvents());
    QCOMPARE(triggered, 0);
    QCOMPARE(Frame()->MDIGetActive(), active);
    QCOMPARE(ShownTitle(Frame()), title);
    QCOMPARE(Frame()->ChildFrames().size(), std::size_t{2});
    QVERIFY(!active->GetActiveView()->IsInvalid());
    QCOMPARE(active->GetActiveView()->Image(), picture);
}

void TestFrame::commandStates_data() {
    QTest::addColumn<bool>("withDocument");
    QTest::addColumn<QList<int>>("enabled");
    QTest::addColumn<QList<int>>("disabled");
    // Each row names the commands that must be enabled and those that must be disabled. A command
    // in neither list is simply not checked in that situation.
    QTest::newRow("no document") << false
                                 << QList<int>{57600, 57601, 57606, 57664, 57665, 59392, 59393}
                                 << QList<int>{32782, 32780, 32781, 32779, 32771, 32773, 32783,
                                               57603, 57635, 57634, 57637, 57607, 57643};
    QTest::newRow("document active")
        << true << QList<int>{32771, 32782, 32773, 32779, 32780, 32781, 32783, 57600,
                              57601, 57602, 57603, 57604, 57606, 57607, 57609, 57648,
                              57649, 57650, 57651, 57664, 57665, 59392, 59393}
        << QList<int>{57643, 57635, 57634, 57637, 57680, 57681};
}

void TestFrame::commandStates() {
    QFETCH(bool, withDocument);
    QFETCH(QList<int>, enabled);
    QFETCH(QList<int>, disabled);
    if (!withDocument) {
        QVERIFY(Frame()->RouteCommand(res::ID_FILE_CLOSE));
        QTRY_VERIFY(Frame()->ChildFrames().empty());
    }
    // Asks for the update directly, so that the states read below belong to the present situation
    // and do not depend on when the frame would next refresh them.
    Frame()->UpdateCommandUI();
    for (int id : enabled) {
        QAction* action = test::CommandActionOf(Frame(), id);
        QVERIFY2(action != nullptr && action->isEnabled(), qPrintable(QString::number(id)));
        // A command without a toolbar button, such as 57604, gives null and is checked through its
        // action alone. Where a button exists it must agree with the action.
        if (QWidget* button = Frame()->m_wndToolBar.ButtonOf(id))
            QVERIFY2(button->isEnabled(), qPrintable(QString::number(id)));
    }
    for (int id : disabled) {
        QAction* action = test::CommandActionOf(Frame(), id);
        QVERIFY2(action != nullptr && !action->isEnabled(), qPrintable(QString::number(id)));
        if (QWidget* button = Frame()->m_wndToolBar.ButtonOf(id))
            QVERIFY2(!button->isEnabled(), qPrintable(QString::number(id)));
    }
}

void TestFrame::toolbarStripAndIcons() {
    const QImage strip = res::ToolbarStrip();
    // Thirteen images of 18 by 15 pixels stand side by side, and 13 * 18 is 234.
    QCOMPARE(strip.size(), QSize(234, 15));
    // Sixteen colours and transparency, nothing else.
    QSet<QRgb> colours;
    for (int y = 0; y < strip.height(); ++y) {
        for (int x = 0; x < strip.width(); ++x) {
            const QRgb pixel = strip.pixel(x, y);
            // A transparent pixel is not counted as a colour, and the check below admits no
            // partial transparency. Blended edges would fail there even if they kept within the
            // number of colours.
            if (qAlpha(pixel) != 0)
                colours.insert(pixel);
            QVERIFY(qAlpha(pixel) == 0 || qAlpha(pixel) == 255);
        }
    }
    QVERIFY(colours.size() <= 16);
    for (int image = 0; image < 13; ++image) {
        int drawn = 0;
        bool framed = true;
        for (int y = 0; y < 15; ++y) {
            for (int x = 0; x < 18; ++x) {
                // Image and column together give the place in the strip: column 5 of image 2 is at
                // 2 * 18 + 5 = 41, and column 17 of image 12 is at 233, the last one.
                const QRgb pixel = strip.pixel(image * 18 + x, y);
                drawn += qAlpha(pixel) != 0 ? 1 : 0;
                // Looks at the outermost pixels of the image. qRgb gives an opaque colour, so a
                // single border pixel that is transparent or of another colour clears the flag for
                // the whole image.
                if (x == 0 || y == 0 || x == 17 || y == 14)
                    framed = framed && pixel == qRgb(0x80, 0x00, 0x00);
            }
        }
        // An image has 270 pixels; more than 20 must be drawn, which rules out an empty or nearly
        // empty one.
        QVERIFY2(drawn > 20, qPrintable(QString::number(image)));
        // The program's own five commands, and only they, sit in a dark red frame.
        QCOMPARE(framed, image >= 8);
    }
    // The last valid index is 12, whose image begins at column 216. Index 13 lies past the end and
    // must give a null image, not a piece of the strip.
    QCOMPARE(res::ToolbarImage(12), strip.copy(12 * 18, 0, 18, 15));
    QVERIFY(res::ToolbarImage(13).isNull());

    for (int size : {16, 32, 256}) {
        for (const QImage& icon : {res::AppIconImage(size), res::DocumentIconImage(size)}) {
            QCOMPARE(icon.size(), QSize(size, size));
            QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
        }
    }
    // The two icons must be distinguishable, so a copy of one in place of the other fails.
    QVERIFY(res::AppIconImage(64) != res::DocumentIconImage(64));
}

void TestFrame::toolbarImagesAndTooltips_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("tooltip");
    const struct {
        int id;
        const char* tooltip;
    } buttons[] = {
        {57600, "New"},   {57601, "Open"},  {57603, "Save"},  {0, nullptr},
        {57635, "Cut"},   {57634, "Copy"},  {57637, "Paste"}, {0, nullptr},
        {57607, "Print"}, {57664, "About"}, {0, nullptr},     {32782, ""},
        {32780, ""},      {32781, ""},      {32779, ""},      {32783, "Carry-over"},
    };
    int position = 0;
    for (const auto& [id, tooltip] : buttons) {
        ++position;
        // The position comes first because id 0 stands for the separators and occurs three times;
        // the id alone would give equal row names.
        const QByteArray name = QByteArray::number(position) + " " + QByteArray::number(id);
        QTest::newRow(name.constData()) << position << id << QString::fromLatin1(tooltip);
    }
}

void TestFrame::toolbarImagesAndTooltips() {
    QFETCH(int, position);
    QFETCH(int, id);
    QFETCH(QString, tooltip);
    CToolBar& toolbar = Frame()->m_wndToolBar;
    const QList<QAction*> entries = toolbar.actions();
    // Separators count as entries, so the sixteen match the rows of the data table one for one.
    // Positions there start at 1, hence the subtraction below.
    QCOMPARE(entries.size(), 16);
    QAction* entry = entries.at(position - 1);
    if (id == 0) {
        QVERIFY(entry->isSeparator());
        return;
    }
    // The button and the menu item are the same action object, so text, state and handler cannot
    // drift apart between them.
    QCOMPARE(entry, test::CommandActionOf(Frame(), id));
    QCOMPARE(toolbar.iconSize(), QSize(18, 15));
    QVERIFY(!entry->icon().isNull());
    QCOMPARE(entry->icon().availableSizes().value(0), QSize(18, 15));

    QWidget* button = toolbar.ButtonOf(id);
    QVERIFY(button != nullptr);
    // The tooltip is shared by the whole application. One left from before would satisfy the
    // positive check and break the negative one, so it has to be gone first.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    // The event is sent straight to the button in place of hovering, which avoids the delay of a
    // real tooltip. It carries the point in the button's coordinates and on the screen.
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), button->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(button, &help);
    if (tooltip.isEmpty()) {
        // That nothing appears can be judged only after the event and what it posted have been
        // handled.
        QVERIFY(test::WaitForPostedEvents());
        QVERIFY2(!QToolTip::isVisible(), qPrintable(QToolTip::text()));
    } else {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tooltip);
    }
    QToolTip::hideText();
}

// The Window menu lists the windows with a check at the active one; Ctrl+F6 and Ctrl+Tab go to
// the next, with Shift to the previous; a minimised window hands the commands on; past nine
// windows "More Windows..." chooses among all.
void TestFrame::windowMenuListsAndSwitchesWindows() {
    // Together with the window from start-up this makes three, the last of them active.
    for (int i = 0; i < 2; ++i)
        QVERIFY(Frame()->RouteCommand(res::ID_FILE_NEW));
    QTRY_COMPARE(Frame()->ChildFrames().size(), std::size_t{3});
    WaitForDrawing();
    QMenu* window = Frame()->findChild<QMenu*>(QStringLiteral("menuWindowDocument"));
    QVERIFY(window != nullptr);
    const auto listed = [window] {
        // Emitted before each reading, so that the entries follow the current windows. An entry
        // that is checked gets " *" appended, with a space, which keeps it apart from the star
        // that a modified document has directly after its title.
        Q_EMIT window->aboutToShow();
        QStringList entries;
        for (QAction* action : window->actions()) {
            if (action->objectName().startsWith(QLatin1String("window")) ||
                action->objectName() == QLatin1String("moreWindows"))
                entries << action->text() + (action->isChecked() ? QStringLiteral(" *") : "");
        }
        return entries;
    };
    const auto activeTitle = [this] { return ShownTitle(Frame()->MDIGetActive()); };
    QCOMPARE(listed(), QStringList({"&1 Zorvane1", "&2 Zorvane2", "&3 Zorvane3 *"}));

    QVERIFY(QTest::qWaitForWindowActive(Frame()));
    // Starting from Zorvane3, each row builds on the one before: next wraps round to 1, next goes
    // to 2, previous back to 1, and previous wraps round to 3. Shift with Tab arrives in Qt as
    // Key_Backtab, hence the different key.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* active;
    } keys[] = {
        {Qt::Key_F6, Qt::ControlModifier, "Zorvane1"},
        {Qt::Key_Tab, Qt::ControlModifier, "Zorvane2"},
        {Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier, "Zorvane1"},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "Zorvane3"},
    };
    for (const auto& [key, modifiers, active] : keys) {
        // The view is fetched anew for each key because the previous one has changed which window
        // is active.
        QTest::keyClick(Frame()->GetActiveView(), key, modifiers);
        QTRY_COMPARE(activeTitle(), QString::fromLatin1(active));
    }
    QCOMPARE(listed(), QStringList({"&1 Zorvane1", "&2 Zorvane2", "&3 Zorvane3 *"}));

    // An entry activates its window.
    window->findChild<QAction*>(QStringLiteral("window2"))->trigger();
    QTRY_COMPARE(activeTitle(), QStringLiteral("Zorvane2"));
    QCOMPARE(listed(), QStringList({"&1 Zorvane1", "&2 Zorvane2 *", "&3 Zorvane3"}));

    // Minimised, the active window stops being the target: the next one takes the commands.
    CMDIChildWnd* second = Frame()->MDIGetActive();
    // The document is remembered while its window is still active, since after minimising
    // ActiveDocument() gives another one.
    auto* secondDoc = dynamic_cast<CZorvaneDoc*>(second->GetActiveDocument());
    second->showMinimized();
    QTRY_COMPARE(activeTitle(), QStringLiteral("Zorvane3"));
    QVERIFY(Frame()->RouteCommand(res::ID_SHOW_TEST));
    QCOMPARE(ActiveDocument()->m_simDlg.Params().m_nShow, 1);
    // The same command must have left the minimised document alone; checking the third document by
    // itself would not show that.
    QCOMPARE(secondDoc->m_simDlg.Params().m_nShow, 0);
    // "test" modified the third document: its title has the mark, then the check.
    QCOMPARE(listed(), QStringList({"&1 Zorvane1", "&2 Zorvane2", "&3 Zorvane3* *"}));
    // Chosen from the list, it comes back.
    window->findChild<QAction*>(QStringLiteral("window2"))->trigger();
    QTRY_COMPARE(activeTitle(), QStringLiteral("Zorvane2"));
    QVERIFY(!second->isMinimized());

    // Ten windows: nine listed, then "More Windows...", which picks the tenth.
    for (int i = 0; i < 7; ++i)
        QVERIFY(Frame()->RouteCommand(res::ID_FILE_NEW));
    QTRY_COMPARE(Frame()->ChildFrames().size(), std::size_t{10});
    WaitForDrawing();
    const QStringList ten = listed();
    // Three windows and seven more make ten, but the menu stops at nine and puts "More Windows..."
    // in the tenth place, so the list has ten entries either way.
    QCOMPARE(ten.size(), 10);
    QCOMPARE(ten.at(8), QStringLiteral("&9 Zorvane9"));
    // The tenth window, the new one, is active: not among the nine, so "More Windows..." has
    // the check.
    QCOMPARE(ten.at(9), QStringLiteral("&More Windows... *"));
    window->findChild<QAction*>(QStringLiteral("window1"))->trigger();
    QTRY_COMPARE(activeTitle(), QStringLiteral("Zorvane1"));
    QCOMPARE(listed().at(0), QStringLiteral("&1 Zorvane1 *"));
    QCOMPARE(listed().at(9), QStringLiteral("&More Windows..."));
    QStringList offered;
    // The handler runs while the trigger() below is still waiting for the dialog. It notes the
    // offered titles and makes the choice, and the results are compared after the dialog has
    // closed.
    test::ModalCloser closer([&offered](QWidget* dialog) {
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("windowList"));
        for (int row = 0; row < list->count(); ++row)
            offered << list->item(row)->text();
        QCOMPARE(list->currentRow(), 0); // the active window
        // Rows count from 0, so row 9 is the tenth window, the one the menu itself does not list.
        list->setCurrentRow(9);
        dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    window->findChild<QAction*>(QStringLiteral("moreWindows"))->trigger();
    QCOMPARE(offered.size(), 10);
    QCOMPARE(offered.back(), QStringLiteral("Zorvane10"));
    QTRY_COMPARE(activeTitle(), QStringLiteral("Zorvane10"));
    QCOMPARE(closer.Seen(), QStringList({"Select Window"}));
    const QStringList afterMore = listed();
    // Exactly one entry may be checked. The modified third window reads "&3 Zorvane3*", with no
    // space before its star, so the filter does not take it for a check.
    QCOMPARE(afterMore.filter(QStringLiteral(" *")), QStringList({"&More Windows... *"}));
}

void TestFrame::statusBarPrompts() {
    CStatusBar& status = Frame()->m_wndStatusBar;
    QCOMPARE(status.MessageText(), QStringLiteral("Ready"));
    // Both texts are accepted for this pane, an empty one and "CAP"; the other two indicators have
    // to show exactly their own text.
    QCOMPARE(status.Indicator(res::ID_INDICATOR_CAPS)->text().isEmpty() ||
                 status.Indicator(res::ID_INDICATOR_CAPS)->text() == QLatin1String("CAP"),
             true);
    // Offscreen the lock keys cannot be read: the indicators show their texts dimmed.
    for (int id : {res::ID_INDICATOR_CAPS, res::ID_INDICATOR_NUM, res::ID_INDICATOR_SCRL}) {
        QLabel* pane = status.Indicator(id);
        QVERIFY(pane != nullptr && pane->isVisible());
        QVERIFY(!pane->isEnabled());
    }
    QCOMPARE(status.Indicator(res::ID_INDICATOR_NUM)->text(), QStringLiteral("NUM"));
    QCOMPARE(status.Indicator(res::ID_INDICATOR_SCRL)->text(), QStringLiteral("SCRL"));

    // Pointing at a menu item shows its prompt, the text before the line break.
    QMenu* file = Frame()->findChild<QMenu*>(QStringLiteral("menuFileDocument"));
    QVERIFY(file != nullptr);
    // Opens the menu from the bar without the mouse. The menu has to be visible before its items
    // are pointed at, because their geometry is used for the moves.
    Frame()->menuBar()->setActiveAction(file->menuAction());
    QTRY_VERIFY(file->isVisible());
    QAction* open = test::CommandActionOf(Frame(), res::ID_FILE_OPEN);
    QTest::mouseMove(file, file->actionGeometry(open).center());
    QTRY_COMPARE(status.MessageText(), QStringLiteral("Open an existing document"));
    QAction* exit = test::CommandActionOf(Frame(), res::ID_APP_EXIT);
    QTest::mouseMove(file, file->actionGeometry(exit).center());
    QTRY_COMPARE(status.MessageText(),
                 QStringLiteral("Quit the application; prompts to save documents"));
    // Hiding the menu and clearing the active action of the bar are both done, so that no item is
    // left to supply a prompt and the idle text can come back.
    file->hide();
    Frame()->menuBar()->setActiveAction(nullptr);
    QTRY_COMPARE(status.MessageText(), QStringLiteral("Ready"));

    // A disabled item shows its prompt too, after an enabled one and on its own.
    QMenu* edit = Frame()->findChild<QMenu*>(QStringLiteral("menuEditDocument"));
    QVERIFY(edit != nullptr);
    Frame()->menuBar()->setActiveAction(edit->menuAction());
    QTRY_VERIFY(edit->isVisible());
    // Undo follows the idle text and paste follows another prompt, so both the first display and
    // the change between two disabled items are covered.
    for (int id : {res::ID_EDIT_UNDO, res::ID_EDIT_PASTE}) {
        QAction* item = test::CommandActionOf(Frame(), id);
        QVERIFY(!item->isEnabled());
        QTest::mouseMove(edit, edit->actionGeometry(item).center());
        QTRY_COMPARE(status.MessageText(), res::Prompt(id));
    }
    edit->hide();
    Frame()->menuBar()->setActiveAction(nullptr);
    QTRY_COMPARE(status.MessageText(), QStringLiteral("Ready"));

    // Pointing at a button does the same; the program's own buttons have no prompt but the
    // carry-over's.
    QTest::mouseMove(Frame()->m_wndToolBar.ButtonOf(res::ID_FILE_NEW));
    QTRY_COMPARE(status.MessageText(), QStringLiteral("Create a new document"));
    // This button has no prompt of its own. Coming from New, the text must return to "Ready" and
    // not keep the prompt of the button that was left.
    QTest::mouseMove(Frame()->m_wndToolBar.ButtonOf(res::ID_NEW_ROW));
    QTRY_COMPARE(status.MessageText(), QStringLiteral("Ready"));
    QTest::mouseMove(Frame()->m_wndToolBar.ButtonOf(res::ID_FILE_PRINT));
    QTRY_COMPARE(status.MessageText(), QStringLiteral("Print the active document"));
    QTest::mouseMove(Frame()->m_wndToolBar.ButtonOf(res::ID_CARRY_OVER));
    QTRY_COMPARE(status.MessageText(), res::Prompt(res::ID_CARRY_OVER));
    QTest::mouseMove(Frame()->GetActiveView());
    QTRY_COMPARE(status.MessageText(), QStringLiteral("Ready"));
}

void TestFrame::windowTitles() {
    // Opens a second window on the same document. Titles then get a number after a colon, while a
    // new document, as below, gets a new name.
    QVERIFY(Frame()->RouteCommand(res::ID_WINDOW_NEW));
    QTRY_COMPARE(Frame()->ChildFrames().size(), std::size_t{2});
    QCOMPARE(ShownTitle(Frame()->ChildFrames().at(0)), QStringLiteral("Zorvane1:1"));
    QCOMPARE(ShownTitle(Frame()->ChildFrames().at(1)), QStringLiteral("Zorvane1:2"));
    QTRY_COMPARE(ShownTitle(Frame()), QStringLiteral("Zorvane - Zorvane1:2"));

    QVERIFY(Frame()->RouteCommand(res::ID_FILE_NEW));
    QTRY_COMPARE(Frame()->ChildFrames().size(), std::size_t{3});
    QTRY_COMPARE(ShownTitle(Frame()), QStringLiteral("Zorvane - Zorvane2"));

    // Closing one of the two windows of Zorvane1 leaves it with a plain title.
    delete Frame()->ChildFrames().at(1);
    QTRY_COMPARE(Frame()->ChildFrames().size(), std::size_t{2});
    QTRY_COMPARE(ShownTitle(Frame()->ChildFrames().at(0)), QStringLiteral("Zorvane1"));
}

void TestFrame::aboutBox() {
    QString caption, text, button;
    bool isDefault = false, hasIcon = false;
    // The locals are captured by reference and filled while the dialog is open. The comparisons
    // come after the command has returned, when the dialog no longer exists.
    test::ModalCloser closer([&](QWidget* dialog) {
        caption = dialog->windowTitle();
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            // The last label with a text wins, so a further text label found after it would change
            // what is compared.
            if (!label->text().isEmpty())
                text = label->text();
            if (!label->pixmap().isNull())
                hasIcon = true;
        }
        const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
        // With any other number of buttons the dialog is still closed, so the test does not hang;
        // the button text then stays empty and the comparison below reports it.
        if (buttons.size() == 1) {
            button = buttons.front()->text();
            isDefault = buttons.front()->isDefault();
            buttons.front()->click();
        } else {
            test::ModalCloser::CloseDefault(dialog);
        }
    });
    QVERIFY(Frame()->RouteCommand(res::ID_APP_ABOUT));
    QCOMPARE(closer.Seen(), QStringList{QStringLiteral("About Zorvane")});
    QCOMPARE(caption, QStringLiteral("About Zorvane"));
    QCOMPARE(text, QStringLiteral("Zorvane Version 1.0"));
    QCOMPARE(button, QStringLiteral("OK"));
    QVERIFY(isDefault);
    QVERIFY(hasIcon);
}

void TestFrame::sampleStudyMovesBarOverStatusBar() {
    CStatusBar& status = Frame()->m_wndStatusBar;
    CProgressCtrl* bar = m_app->App().m_pProgress;
    QVERIFY(bar != nullptr);
    struct Seen {
        int pos;
        bool shown;
        bool covers;
    };
    std::vector<Seen> seen;
    // The bar and the computation share this thread, so the slot runs at once inside each step.
    // That is how visibility and geometry are caught in mid-computation, although no events are
    // dispatched.
    connect(bar, &CProgressCtrl::positionSet, this, [&] {
        // childAt gives the topmost child at a point, so this tells whether the bar really lies
        // over the panes and not merely has the right size.
        const QWidget* top = status.childAt(status.rect().center());
        seen.push_back({bar->GetPos(), bar->isVisible(),
                        bar->geometry() == QRect(QPoint(0, 0), status.size()) && top == bar});
    });
    QVERIFY(Frame()->RouteCommand(res::ID_NEW_HISTOGRAM));
    WaitForDrawing();
    CZorvaneDoc* doc = ActiveDocument();
    QCOMPARE(doc->m_nMode, Page::SampleStudy);
    QCOMPARE(doc->m_bHistReady, true);

    // One task: 0 at the start, then whole percentages up to 100, all over the status bar.
    QVERIFY(seen.size() >= 2);
    QCOMPARE(seen.front().pos, 0);
    QCOMPARE(seen.back().pos, 100);
    const int volume = doc->m_histDlg.Params().m_nSampleVolume;
    // After the initial 0 a position is sent only when the whole percentage grows. With 30 samples
    // every step raises it, which makes 30 more positions; with 250 only 100 growths are possible.
    QCOMPARE(static_cast<int>(seen.size()) - 1, std::min(volume, 100));
    // Begins at 1 because the entry for position 0 belongs to the start of the task, where the bar
    // is not required to be visible yet.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        QVERIFY(seen[i].shown);
        QVERIFY(seen[i].covers);
    }

    // Afterwards the panes show again.
    QVERIFY(!bar->isVisible());
    // The cursor calls nest, so a depth of zero shows that each one that set the wait cursor was
    // matched by one that released it.
    QCOMPARE(CCmdTarget::WaitCursorDepth(), 0);
    QLabel* idle = status.findChild<QLabel*>(QStringLiteral("idleMessage"));
    QVERIFY(idle != nullptr && idle->isVisible());
    // The label itself must be found at its centre; if the bar were still lying on top, it would
    // be found instead.
    QCOMPARE(status.childAt(idle->geometry().center()), idle);
    for (int id : {res::ID_INDICATOR_CAPS, res::ID_INDICATOR_NUM, res::ID_INDICATOR_SCRL}) {
        QLabel* pane = status.Indicator(id);
        QVERIFY(pane->isVisible());
        QCOMPARE(status.childAt(pane->geometry().center()), pane);
    }
    QCOMPARE(status.MessageText(), QStringLiteral("Ready"));
}

// The carry-over computes on a worker: meanwhile the window stays as it was, with the bar over
// the status bar and the wait cursor; when it ends the bar has reached 100 and both are gone.
// The worker waits in its pairs until the test has looked, so the look always comes while it runs.
void TestFrame::carryOverRunsTheBarAndTheWaitCursor() {
    CZorvaneDoc* doc = ActiveDocument();
    QVERIFY(doc != nullptr);
    auto* view = dynamic_cast<CZorvaneView*>(Frame()->GetActiveView());
    QVERIFY(view != nullptr);
    // A short length and 30 samples keep the computation small, and the fixed seed makes it the
    // same in every run.
    doc->m_simDlg.Params().m_nLength = 60;
    doc->m_histDlg.Params().m_nSampleVolume = 30;
    doc->m_histDlg.m_seed = 5;
    const Page mode = doc->m_nMode;
    CProgressCtrl* bar = m_app->App().m_pProgress;
    QVERIFY(bar != nullptr);
    std::vector<int> positions;
    // Serves as the context of the connection. Locals are destroyed in reverse order, so the
    // connection ends before the vector that the slot writes to, also when a check leaves the
    // function early.
    QObject listening; // goes before `positions`
    connect(bar, &CProgressCtrl::positionSet, &listening,
            [&] { positions.push_back(bar->GetPos()); });

    // Shared with the workers, so that one still running after a failed check finds them.
    const auto reached = std::make_shared<QSemaphore>();
    const auto go = std::make_shared<QSemaphore>();
    // Runs on a worker for each pair: it reports that the pair was reached, then blocks until a
    // permit arrives. It has to be in place before the command starts the task.
    view->m_carryPairHook = [reached, go](int) {
        reached->release();
        go->acquire();
    };
    QVERIFY(Frame()->RouteCommand(res::ID_CARRY_OVER));
    QVERIFY(view->CarryTask() != nullptr);
    // Attached while the workers are still held in the hook, so the signal cannot have been sent
    // before the spy listens.
    QSignalSpy finished(view->CarryTask(), &CarryOverTask::finished);
    // Should a check fail, the workers are let go and the task is cancelled.
    const auto letGo = qScopeGuard([view, go] {
        // The permits come first, since a worker blocked in the hook could not notice the cancel.
        // The hook is cleared last; a worker that still runs it holds its own share of the
        // semaphores.
        go->release(1000);
        if (view->CarryTask() != nullptr) {
            view->CarryTask()->Cancel();
        }
        view->m_carryPairHook = nullptr;
    });
    // Blocks this thread without running its event loop. Calls that the task has queued for the
    // bar therefore pile up until they are delivered on purpose below.
    reached->acquire();
    // The bar was started before any pair: its calls are waiting for this thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QVERIFY(bar->isVisible());
    QVERIFY(CCmdTarget::WaitCursorDepth() > 0);
    QVERIFY(QApplication::overrideCursor() != nullptr);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QCOMPARE(doc->m_nMode, mode);

    go->release(1000); // every worker that waits, and any that comes later
    // Runs the event loop, which delivers the remaining progress calls as well as the end of the
    // task. The two minutes are an upper limit, and wait returns as soon as the signal comes.
    QVERIFY(finished.wait(120000));
    QCOMPARE(doc->m_nMode, Page::CarryOver);
    QCOMPARE(doc->m_bCarryReady, true);
    QVERIFY(!positions.empty());
    QCOMPARE(positions.front(), 0);
    // The first and last positions frame the run; how many lie between is left open here, unlike
    // in the sample study.
    QCOMPARE(positions.back(), 100);
    QVERIFY(!bar->isVisible());
    QCOMPARE(CCmdTarget::WaitCursorDepth(), 0);
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

// Esc while the carry-over computes: the worker stops and ends, the bar and the wait cursor go,
// the page on show stays with nothing cached, and the status bar says it was cancelled; the next
// "Carry-over" computes it afresh. The worker waits in its first pair until Esc was pressed.
void TestFrame::escCancelsTheCarryOverAndHidesTheBar() {
    CZorvaneDoc* doc = ActiveDocument();
    QVERIFY(doc != nullptr);
    auto* view = dynamic_cast<CZorvaneView*>(Frame()->GetActiveView());
    QVERIFY(view != nullptr);
    doc->m_simDlg.Params().m_nLength = 60;
    doc->m_histDlg.Params().m_nSampleVolume = 30;
    doc->m_histDlg.m_seed = 9;
    const Page mode = doc->m_nMode;
    // The page as drawn before the command, to be compared after the cancel.
    const QImage page = view->Image();
    CProgressCtrl* bar = m_app->App().m_pProgress;
    QVERIFY(bar != nullptr);

    const auto reached = std::make_shared<QSemaphore>();
    const auto go = std::make_shared<QSemaphore>();
    view->m_carryPairHook = [reached, go](int) {
        reached->release();
        go->acquire();
    };
    QVERIFY(Frame()->RouteCommand(res::ID_CARRY_OVER));
    QVERIFY(view->CarryTask() != nullptr);
    // The thread object may be deleted once the task ends. QPointer then turns null instead of
    // dangling, and the check further down accepts either a deleted thread or a finished one.
    const QPointer<QThread> worker = view->CarryTask()->Thread();
    QSignalSpy finished(view->CarryTask(), &CarryOverTask::finished);
    const auto letGo = qScopeGuard([view, go] {
        go->release(1000);
        if (view->CarryTask() != nullptr) {
            view->CarryTask()->Cancel();
        }
        view->m_carryPairHook = nullptr;
    });
    reached->acquire();
    // Delivers the queued calls only, no other kind of event, so the bar appears without the test
    // giving up control to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QVERIFY(bar->isVisible());
    QVERIFY(CCmdTarget::WaitCursorDepth() > 0);

    // Escape comes while the worker is still held in the hook, so the cancel is certain to precede
    // the end of the computation. The permits follow afterwards, to let the worker go on and stop.
    QTest::keyClick(view, Qt::Key_Escape);
    go->release(1000);
    QVERIFY(finished.wait(120000));
    QVERIFY(view->CarryTask() == nullptr);
    QVERIFY(worker.isNull() || worker->isFinished());
    QVERIFY(!bar->isVisible());
    QCOMPARE(CCmdTarget::WaitCursorDepth(), 0);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(Frame()->m_wndStatusBar.MessageText(), QLatin1String(kCarryCancelledMessage));
    // A cancel must leave the document as it was: the same page, no result marked as ready and no
    // computation marked as running. A flag left set would misstate the document for the next
    // command.
    QCOMPARE(doc->m_nMode, mode);
    QCOMPARE(doc->m_bCarryReady, false);
    QVERIFY(!doc->m_bCarryComputing);
    // Drawing is allowed to finish before the comparison, so a repaint caused by the cancel is
    // included. Images compare by content, so a fresh drawing of the same page passes.
    WaitForDrawing();
    QVERIFY(view->Image() == page);

    // The second run is not to be stopped in its pairs. The first worker has ended by now, so
    // nothing is using the hook when it is cleared.
    view->m_carryPairHook = nullptr;
    QVERIFY(Frame()->RouteCommand(res::ID_CARRY_OVER));
    QVERIFY(view->CarryTask() != nullptr);
    // The earlier spy watches the task that was cancelled; this run has a new task and needs a spy
    // of its own.
    QSignalSpy again(view->CarryTask(), &CarryOverTask::finished);
    QVERIFY(again.wait(120000));
    QCOMPARE(doc->m_nMode, Page::CarryOver);
    QCOMPARE(doc->m_bCarryReady, true);
    QCOMPARE(doc->m_nCarrySeed, 9);
    // Every sample ends up either among the pairs or among the excluded, so the two counts add up
    // to the 30 asked for. A result left incomplete by the cancel would fall short.
    QCOMPARE(doc->m_carryOver.pairs + doc->m_carryOver.excluded, 30);
    QVERIFY(!bar->isVisible());
    QCOMPARE(CCmdTarget::WaitCursorDepth(), 0);
    // The word of the cancel went when the next one started.
    QCOMPARE(Frame()->m_wndStatusBar.MessageText(), QStringLiteral("Ready"));
}

// The arguments of the command line go to QTest alone, so naming a single test there does not make
// the program try to open it as a file. The application object is built before the test object and
// outlives it.
ZORVANE_TEST_MAIN(TestFrame)

#include "tst_frame.moc"
