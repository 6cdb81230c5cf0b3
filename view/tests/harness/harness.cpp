// A small program on the framework layer for looking at the document, view and dialogs by hand:
// a main frame with the File, Window and "Options and Actions" menus. Not installed.
//
//   zorvane_desktop_harness [--hist] [--test] [--shot file.png] [--pdf file.pdf]
//                           [--dialog sim|hist|setup|preview --shot file.png]
// With --shot or --pdf it draws, writes the picture and ends.
#include <QApplication>
#include <QCommandLineParser>
#include <QMdiArea>
#include <QMenu>
#include <QPrinter>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <map>

#include "document/zorvane_doc.h"
#include "shell/framework/doc_template.h"
#include "shell/framework/frames.h"
#include "shell/framework/resource_strings.h"
#include "shell/framework/win_app.h"
#include "view/tests/gui_test_support.h"
#include "view/zorvane_view.h"

using namespace zorvane;

namespace {

// Runs the document and view under a hand-built main frame and, when asked, writes a picture or
// PDF of them and closes. main() parses the options, schedules the work they ask for on timers and
// only then calls Run, because Run holds control while the window is open. HarnessApp supplies the
// document template, the menus and a first new document, and the string lookup here gives the
// framework its texts by resource id. The timer callbacks drive the frame through RouteCommand and
// use main()'s parser, options and app object by reference, so these must outlive the event loop.
QString HarnessString(int id) {
    static const std::map<int, QString> strings = {
        {res::IDR_MAINFRAME, QStringLiteral("Zorvane")},
        {res::ID_FILE_NEW, QStringLiteral("Create a new document\nNew")},
        {res::ID_FILE_OPEN, QStringLiteral("Open an existing document\nOpen")},
        {res::ID_FILE_SAVE_AS, QStringLiteral("Save the active document with a new name\nSave As")},
        {res::ID_FILE_PRINT, QStringLiteral("Print the active document\nPrint")},
        {res::ID_FILE_PRINT_PREVIEW, QStringLiteral("Display full pages\nPrint Preview")},
        {res::ID_FILE_PRINT_SETUP,
         QStringLiteral("Change the printer and printing options\nPrint Setup")},
        {res::ID_WINDOW_NEW,
         QStringLiteral("Open another window for the active document\nNew Window")},
    };
    // An id that is not in the table yields a null QString, not an error, so a new command without
    // an entry goes unnoticed here.
    auto it = strings.find(id);
    return it != strings.end() ? it->second : QString();
}

class HarnessApp : public CWinApp {
public:
    HarnessApp() : CWinApp(QStringLiteral("ZorvaneHarness")) {}

    // Returns 0 when the frame cannot be loaded or the first document cannot be created, and 1 on
    // success. The string provider goes in first, so that lookups made by the later steps reach
    // HarnessString.
    int InitInstance() override {
        SetStringProvider(HarnessString);
        SetRegistryKey(QStringLiteral("Local AppWizard-Generated Applications"));
        LoadStdProfileSettings(4);
        // The string is a list of seven fields separated by newlines, of which the first, fourth
        // and fifth are empty. Meaning goes by position, so an empty field must keep its newline.
        AddDocTemplate(new CMultiDocTemplate(
            res::IDR_ZORVANTYPE,
            QStringLiteral("\nZorvane\nZorvane\n\n\nZorvane.Document\nZorvane.Document"),
            RuntimeClass<CZorvaneDoc>(), RuntimeClass<CMDIChildWnd>(),
            RuntimeClass<CZorvaneView>()));
        MapCommand(res::ID_FILE_NEW, [this] { OnFileNew(); });
        MapCommand(res::ID_FILE_OPEN, [this] { OnFileOpen(); });
        MapCommand(res::ID_FILE_PRINT_SETUP, [this] { OnFilePrintSetup(); });

        auto* frame = new CMDIFrameWnd;
        if (frame->LoadFrame(res::IDR_MAINFRAME) == 0) {
            return 0;
        }
        m_pMainWnd = frame;
        using Bar = CMDIFrameWnd::MenuBar;
        QMenu* file = frame->AddMenu(QStringLiteral("&File"), Bar::Both);
        frame->AddMenuCommand(file, res::ID_FILE_NEW, QStringLiteral("&New\tCtrl+N"));
        frame->AddMenuCommand(file, res::ID_FILE_OPEN, QStringLiteral("&Open...\tCtrl+O"));
        frame->AddMenuCommand(file, res::ID_FILE_CLOSE, QStringLiteral("&Close"));
        frame->AddMenuCommand(file, res::ID_FILE_SAVE, QStringLiteral("&Save\tCtrl+S"));
        frame->AddMenuCommand(file, res::ID_FILE_SAVE_AS, QStringLiteral("Save &As..."));
        file->addSeparator();
        frame->AddMenuCommand(file, res::ID_FILE_PRINT, QStringLiteral("&Print...\tCtrl+P"));
        frame->AddMenuCommand(file, res::ID_FILE_PRINT_PREVIEW, QStringLiteral("Print Pre&view"));
        frame->AddMenuCommand(file, res::ID_FILE_PRINT_SETUP, QStringLiteral("P&rint Setup..."));
        file->addSeparator();
        frame->AddRecentFileList(file);
        file->addSeparator();
        frame->AddMenuCommand(file, res::ID_APP_EXIT, QStringLiteral("E&xit"));
        QMenu* window = frame->AddMenu(QStringLiteral("&Window"), Bar::Document);
        frame->AddMenuCommand(window, res::ID_WINDOW_NEW, QStringLiteral("&New Window"));
        frame->AddMenuCommand(window, res::ID_WINDOW_CASCADE, QStringLiteral("&Cascade"));
        frame->AddMenuCommand(window, res::ID_WINDOW_TILE_HORZ, QStringLiteral("&Tile"));
        QMenu* options = frame->AddMenu(QStringLiteral("Options and Actions"), Bar::Document);
        frame->AddMenuCommand(options, ID_GENERATION_ROW, QStringLiteral("Generation row"));
        frame->AddMenuCommand(options, ID_NEW_ROW, QStringLiteral("new row"));
        options->addSeparator();
        frame->AddMenuCommand(options, ID_HISTOGRAM, QStringLiteral("Histogram"));
        frame->AddMenuCommand(options, ID_NEW_HISTOGRAM, QStringLiteral("new histogram"));
        options->addSeparator();
        frame->AddMenuCommand(options, ID_SHOW_BASE, QStringLiteral("base"));
        frame->AddMenuCommand(options, ID_SHOW_TEST, QStringLiteral("test"));
        frame->AddAccelerator(QKeySequence(Qt::CTRL | Qt::Key_N), res::ID_FILE_NEW);
        frame->AddAccelerator(QKeySequence(Qt::CTRL | Qt::Key_P), res::ID_FILE_PRINT);
        frame->statusBar()->showMessage(QStringLiteral("Ready"));
        frame->resize(860, 900);

        // info is filled by hand and not from argv, so startup creates a new document whatever
        // options were given, and the timers in main() have a document to work on.
        CCommandLineInfo info;
        info.m_nShellCommand = CCommandLineInfo::FileNew;
        if (ProcessShellCommand(info) == 0) {
            return 0;
        }
        frame->show();
        if (CMDIChildWnd* child = frame->MDIGetActive()) {
            child->showMaximized();
        }
        return 1;
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption histOption(QStringLiteral("hist"), QStringLiteral("Histogram mode."));
    const QCommandLineOption testOption(QStringLiteral("test"),
                                        QStringLiteral("Show the test run."));
    const QCommandLineOption shotOption(
        QStringLiteral("shot"), QStringLiteral("Write a PNG and end."), QStringLiteral("file"));
    const QCommandLineOption pdfOption(
        QStringLiteral("pdf"), QStringLiteral("Print to a PDF and end."), QStringLiteral("file"));
    const QCommandLineOption dialogOption(
        QStringLiteral("dialog"), QStringLiteral("Show a dialog: sim, hist, setup or preview."),
        QStringLiteral("which"));
    parser.addOptions({histOption, testOption, shotOption, pdfOption, dialogOption});
    // process() ends the program itself for --help and for an unknown option, before HarnessApp is
    // built.
    parser.process(application);

    HarnessApp app;
    // After InitInstance, from the running event loop.
    QTimer::singleShot(0, [&] {
        CMDIFrameWnd* frame = app.GetMainWnd();
        // The options take the same route as a menu choice. They are independent: with both given,
        // the histogram is asked for first and the side is switched to test after it.
        if (parser.isSet(histOption)) {
            frame->RouteCommand(ID_NEW_HISTOGRAM);
        }
        if (parser.isSet(testOption)) {
            frame->RouteCommand(ID_SHOW_TEST);
        }
        // Without an output file the window stays open for use by hand. Since this returns before
        // --dialog is looked at, --dialog has an effect only together with --shot or --pdf.
        if (!parser.isSet(shotOption) && !parser.isSet(pdfOption)) {
            return;
        }
        QTimer::singleShot(200, [&] {
            // Fetched again because the outer callback has long returned by now; capturing its
            // local frame variable by reference would leave a dangling reference.
            CMDIFrameWnd* frame = app.GetMainWnd();
            if (CView* view = frame->GetActiveView()) {
                view->UpdateWindow();
            }
            if (parser.isSet(pdfOption)) {
                // Format and file name are set before the command that prints, so that its output
                // goes to the file.
                app.Printer()->setOutputFormat(QPrinter::PdfFormat);
                app.Printer()->setOutputFileName(parser.value(pdfOption));
                frame->RouteCommand(res::ID_FILE_PRINT_DIRECT);
            }
            if (parser.isSet(dialogOption)) {
                const QString shot = parser.value(shotOption);
                // Scheduled before the command, because a modal dialog keeps RouteCommand from
                // returning until it closes. The wait runs the event loop for 300 ms so the dialog
                // can paint; closing it then lets the command return.
                test::OnNextModal([shot](QWidget* dialog) {
                    QTest::qWait(300);
                    dialog->grab().save(shot);
                    dialog->close();
                });
                const QString which = parser.value(dialogOption);
                // Any other value, "sim" or a misspelt one, falls through to ID_GENERATION_ROW.
                frame->RouteCommand(which == QLatin1String("hist")      ? ID_HISTOGRAM
                                    : which == QLatin1String("setup")   ? res::ID_FILE_PRINT_SETUP
                                    : which == QLatin1String("preview") ? res::ID_FILE_PRINT_PREVIEW
                                                                        : ID_GENERATION_ROW);
            } else if (parser.isSet(shotOption)) {
                frame->grab().save(parser.value(shotOption));
            }
            // Needed for the program to end: without it the event loop would go on after the files
            // are written.
            frame->close();
        });
    });
    const int status = app.Run(argc, argv);
    return status;
}
