// Takes the pictures of the program for the README and for looking at it under Xvfb:
//   zorvane-screenshots <folder> [--screen]
// writes <folder>/row-mode.png and <folder>/histogram-mode.png from the program's own drawing of
// its main window; with --screen (under X) also asks `import` for whole-screen shots just after
// start-up, with the "Options and Actions" menu open, during and after a large sample study and
// during and after the carry-over of one (length 1050, sample volume 2006, seed 1).
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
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

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zorvane-screenshots <folder> [--screen]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool screen = argc > 2 && QByteArray(argv[2]) == "--screen";
    int appArgc = 1;
    QApplication qapp(appArgc, argv);
    CZorvaneApp app;
    if (!app.InitInstance())
        return 1;
    CMainFrame* frame = app.MainFrame();
    // Small pictures for the README: just room for the drawing; the screen shots show more.
    frame->move(0, 0);
    frame->resize(screen ? 1000 : 720, screen ? 1000 : 470);
    if (CMDIChildWnd* child = frame->MDIGetActive())
        child->showMaximized();
    Settle(300);
    WaitForViews(frame);
    Settle(300);
    bool ok = SaveWindow(frame, folder + "/row-mode.png");
    if (screen) {
        ScreenShot(folder + "/screen-started.png");
        QMenu* options = frame->findChild<QMenu*>(QStringLiteral("menuOptionsandActionsDocument"));
        frame->menuBar()->setActiveAction(options->menuAction());
        Settle(500);
        ScreenShot(folder + "/screen-options-menu.png");
        options->hide();
        frame->menuBar()->setActiveAction(nullptr);
        Settle(200);

        QTimer::singleShot(500, [&folder] {
            ScreenShot(folder + "/screen-about.png");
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
            QObject::connect(app.m_pProgress, &CProgressCtrl::positionSet, [&folder](int pos) {
                if (pos == 50)
                    ScreenShot(folder + "/screen-sample-study.png");
            });
        QElapsedTimer timer;
        timer.start();
        frame->RouteCommand(res::ID_NEW_HISTOGRAM);
        WaitForViews(frame);
        std::printf("sample study: %lld ms\n", static_cast<long long>(timer.elapsed()));
        QObject::disconnect(halfway);
        Settle(4000);
        ScreenShot(folder + "/screen-histogram.png");

        // The carry-over of the same parameters, with the seed of the batch tool's example.
        doc->m_histDlg.m_seed = 1;
        const QMetaObject::Connection carrying =
            QObject::connect(app.m_pProgress, &CProgressCtrl::positionSet, [&folder](int pos) {
                if (pos == 50)
                    ScreenShot(folder + "/screen-carry-over-running.png");
            });
        timer.restart();
        frame->RouteCommand(res::ID_CARRY_OVER);
        WaitForViews(frame);
        std::printf("carry-over: %lld ms\n", static_cast<long long>(timer.elapsed()));
        QObject::disconnect(carrying);
        Settle(4000);
        ScreenShot(folder + "/screen-carry-over.png");
        doc->m_histDlg.m_seed.reset();
        doc->m_simDlg.Params().m_nLength = 100;
        doc->m_histDlg.Params().m_nSampleVolume = 80;
    }
    frame->RouteCommand(res::ID_NEW_HISTOGRAM);
    WaitForViews(frame);
    Settle(300);
    ok = SaveWindow(frame, folder + "/histogram-mode.png") && ok;

    app.CloseAllDocuments(true);
    delete app.GetMainWnd();
    app.ExitInstance();
    return ok ? 0 : 1;
}
