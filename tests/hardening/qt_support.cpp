/*
 * Carries a window test binary from start to teardown and gives its tests their access to the
 * running application. RunWindowTests owns the application object and publishes it through g_app.
 * App, Frame and the helpers built on them dereference that pointer unchecked, so they may be
 * called only while it is set.
 */
#include "tests/hardening/qt_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <malloc.h>

#include "document/zorvane_doc.h"
#include "resources/resource.h"
#include "shell/app/main_frame.h"
#include "view/zorvane_view.h"

namespace zorvane::hardening {
namespace {

HardeningApp* g_app = nullptr;

} // namespace

// Returns Ok at once whatever buttons the caller offered, so no test waits for an answer.
QMessageBox::StandardButton HardeningApp::MessageBox(const QString& text, QMessageBox::Icon,
                                                     QMessageBox::StandardButtons) {
    messages << text;
    return QMessageBox::Ok;
}

int RunWindowTests(int argc, char** argv, const std::function<void()>& beforeApplication,
                   const std::function<int()>& child) {
    // Must precede the QApplication constructor, which picks the platform; a value already in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // A variable that is set but empty counts as unset, so a parent must pass a non-empty value.
    const bool isChild = !qEnvironmentVariableIsEmpty("ZORVANE_HARDENING_CHILD");
    if (!isChild) {
        testing::InitGoogleTest(&argc, argv);
        if (beforeApplication) {
            beforeApplication();
        }
    }
    // The program name only: the application reads its command line from QApplication.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    auto app = std::make_unique<HardeningApp>();
    g_app = app.get();
    if (isChild) {
        // Not started: a child only needs the message boxes recorded.
        return child ? child() : 2;
    }
    if (app->InitInstance() == 0) {
        std::fprintf(stderr, "the application did not start\n");
        return 1;
    }
    const int status = RUN_ALL_TESTS();
    app->CloseAllDocuments(true);
    delete app->GetMainWnd();
    // No event loop runs here, so deferred deletions are delivered by hand while the application
    // object still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app->ExitInstance();
    g_app = nullptr;
    app.reset();
    return status;
}

HardeningApp& App() {
    return *g_app;
}

CMainFrame& Frame() {
    return *g_app->MainFrame();
}

bool Command(int id) {
    return Frame().RouteCommand(id);
}

CZorvaneDoc* NewDocument() {
    if (!Command(res::ID_FILE_NEW)) {
        return nullptr;
    }
    DrawPending();
    return dynamic_cast<CZorvaneDoc*>(Frame().GetActiveDocument());
}

// Null for a null document, for one without views, or when the first view is of another type, so
// NewDocument's result can be passed in unchecked.
CZorvaneView* FirstView(CZorvaneDoc* doc) {
    return doc == nullptr || doc->Views().empty() ? nullptr
                                                  : dynamic_cast<CZorvaneView*>(doc->Views()[0]);
}

void DrawPending() {
    QCoreApplication::processEvents();
    for (CMDIChildWnd* frame : Frame().ChildFrames()) {
        if (CView* view = frame->GetActiveView()) {
            view->UpdateWindow();
        }
    }
    // processEvents leaves deferred deletions queued, so they are sent explicitly, after the
    // drawing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

long ResidentKilobytes() {
    ::malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // Skips the six characters of the label; strtol passes the blanks and stops at the
            // unit, so "VmRSS:   5120 kB" gives 5120.
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    // The status file could not be read or has no such line.
    return -1;
}

// The __has_feature test is nested because a preprocessor without it could not parse the call in
// the same condition.
bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

} // namespace zorvane::hardening
