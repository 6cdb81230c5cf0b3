// Takes the pictures of the program for the README and for looking at it under Xvfb:
//   zorvane-screenshots <folder> [--screen [--maximized] [--prefix NAME]]
// writes <folder>/row-mode.png and <folder>/histogram-mode.png from the program's own drawing of
// its main window; with --screen (under X, best with a window manager) also asks `import` for
// whole-screen shots, the windows at their default size (or both maximised): just after
// start-up, with the "Options and Actions" menu open, the About box, during and after a large
// sample study, during and after the carry-over of one (length 1050, sample volume 2006, seed
// 1), fitted to the window and at its actual size scrolled to its end, and the carry-over under
// the income / drawdown criterion (seed 5). The screen shots are named <folder>/<prefix>-<what>.png
// (prefix "screen").
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "document/zorvane_doc.h"
#include "resources/resource.h"
#include "shell/app/main_frame.h"
#include "shell/app/zorvane_app.h"
#include "shell/framework/view.h"

using namespace zorvane;

namespace {

void Settle(int ms) {
    QTest::qWait(ms);
}

void WaitForViews(CMainFrame* frame) {
    for (int i = 0; i < 2000; ++i) {
        bool drawn = true;
        for (CMDIChildWnd* child : frame->ChildFrames()) {
            if (child->GetActiveView() == nullptr || child->GetActiveView()->IsInvalid())
                drawn = false;
        }
        if (drawn)
            return;
        Settle(10);
    }
}

bool SaveWindow(QWidget* window, const QString& file) {
    return window->grab().toImage().convertToFormat(QImage::Format_RGB888).save(file, "PNG", 9);
}

void ScreenShot(const QString& file) {
    QProcess::execute("import", {"-window", "root", file});
}

// Waits (with the event loop running) until the carry-over on its worker has ended.
void WaitForCarryOver(CZorvaneDoc* doc) {
    for (int i = 0; i < 60000 && doc->m_bCarryComputing; ++i)
        Settle(10);
}

// Scrolls the active view to the end of its page, at its left edge.
void ScrollToEnd(CMainFrame* frame) {
    if (CView* view = frame->GetActiveView()) {
        view->UpdateWindow();
        view->horizontalScrollBar()->setValue(0);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    }
    Settle(500);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zorvane-screenshots <folder> [--screen]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool screen = false, maximized = false;
    QString prefix = QStringLiteral("screen");
    for (int i = 2; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--screen")
            screen = true;
        else if (arg == "--maximized")
            maximized = true;
        else if (arg == "--prefix" && i + 1 < argc)
            prefix = QString::fromLocal8Bit(argv[++i]);
    }
    const auto shot = [&](const char* what) {
        ScreenShot(folder + "/" + prefix + "-" + what + ".png");
    };
    int appArgc = 1;
    QApplication qapp(appArgc, argv);
    CZorvaneApp app;
    if (!app.InitInstance())
        return 1;
    CMainFrame* frame = app.MainFrame();
    // Small pictures for the README: just room for the drawing. The screen shots show the
    // windows as the program opens them (or both maximised).
    if (!screen) {
        frame->move(0, 0);
        frame->resize(720, 470);
        if (CMDIChildWnd* child = frame->MDIGetActive())
            child->showMaximized();
    } else if (maximized) {
        frame->showMaximized();
        if (CMDIChildWnd* child = frame->MDIGetActive())
            child->showMaximized();
    }
    Settle(screen ? 1500 : 300);
    WaitForViews(frame);
    Settle(300);
    bool ok = screen || SaveWindow(frame, folder + "/row-mode.png");
    if (screen) {
        shot("started");
        QMenu* options = frame->findChild<QMenu*>(QStringLiteral("menuOptionsandActionsDocument"));
        frame->menuBar()->setActiveAction(options->menuAction());
        Settle(500);
        shot("options-menu");
        options->hide();
        frame->menuBar()->setActiveAction(nullptr);
        Settle(200);

        QTimer::singleShot(500, [&shot] {
            shot("about");
            if (QWidget* about = QApplication::activeModalWidget())
                about->close();
        });
        frame->RouteCommand(res::ID_APP_ABOUT);
        Settle(200);

        // A large study: a shot is taken from outside while it runs.
        auto* doc = dynamic_cast<CZorvaneDoc*>(frame->GetActiveDocument());
        doc->m_simDlg.Params().m_nLength = 1050;
        doc->m_histDlg.Params().m_nSampleVolume = 2006;
        // Nothing is dispatched while the study runs: the shot is taken from the progress
        // signal, halfway, while the program waits.
        const QMetaObject::Connection halfway =
            QObject::connect(app.m_pProgress, &CProgressCtrl::positionSet, [&shot](int pos) {
                if (pos == 50)
                    shot("sample-study");
            });
        QElapsedTimer timer;
        timer.start();
        frame->RouteCommand(res::ID_NEW_HISTOGRAM);
        WaitForViews(frame);
        std::printf("sample study: %lld ms\n", static_cast<long long>(timer.elapsed()));
        QObject::disconnect(halfway);
        Settle(4000);
        shot("histogram");

        // The carry-over of the same parameters, with the seed of the batch tool's example.
        doc->m_histDlg.m_seed = 1;
        const QMetaObject::Connection carrying =
            QObject::connect(app.m_pProgress, &CProgressCtrl::positionSet, [&shot](int pos) {
                if (pos == 50)
                    shot("carry-over-running");
            });
        timer.restart();
        frame->RouteCommand(res::ID_CARRY_OVER);
        WaitForCarryOver(doc);
        WaitForViews(frame);
        std::printf("carry-over: %lld ms\n", static_cast<long long>(timer.elapsed()));
        QObject::disconnect(carrying);
        Settle(4000);
        shot("carry-over");
        // At its actual size, scrolled to the figures at its end.
        frame->RouteCommand(res::ID_VIEW_ACTUAL_SIZE);
        WaitForViews(frame);
        ScrollToEnd(frame);
        shot("carry-over-actual-end");
        frame->RouteCommand(res::ID_VIEW_FIT);

        // Under the income / drawdown criterion, with pairs that had no drawdown at some
        // setting: their cells hatched, the scale from the others (seed 5, default sizes).
        doc->m_simDlg.Params().m_nOptimType = 1;
        doc->m_simDlg.Params().m_nLength = 100;
        doc->m_histDlg.Params().m_nSampleVolume = 80;
        doc->m_histDlg.m_seed = 5;
        frame->RouteCommand(res::ID_NEW_HISTOGRAM);
        WaitForViews(frame);
        frame->RouteCommand(res::ID_CARRY_OVER);
        WaitForCarryOver(doc);
        WaitForViews(frame);
        Settle(1000);
        shot("carry-over-ratio");
        doc->m_simDlg.Params().m_nOptimType = 0;
        doc->m_histDlg.m_seed.reset();
        doc->m_simDlg.Params().m_nLength = 100;
        doc->m_histDlg.Params().m_nSampleVolume = 80;
    }
    if (!screen) {
        frame->RouteCommand(res::ID_NEW_HISTOGRAM);
        WaitForViews(frame);
        Settle(300);
        ok = SaveWindow(frame, folder + "/histogram-mode.png") && ok;
    }

    app.CloseAllDocuments(true);
    delete app.GetMainWnd();
    app.ExitInstance();
    return ok ? 0 : 1;
}
