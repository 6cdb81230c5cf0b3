/*
 * Runs the application object for one test: arguments are set before InitInstance, and the
 * destructor closes documents, deletes the main window, calls ExitInstance, then clears the
 * arguments.
 */
#include "test_app.h"

#include "shell/app/main_frame.h"
#include "shell/app/zorvane_app.h"
#include "test_main.h"

namespace zorvane::test {

RunningApp::RunningApp(const QStringList& arguments) : m_app(std::make_unique<CZorvaneApp>()) {
    SetProgramArguments(arguments);
    m_nStarted = m_app->InitInstance();
}

RunningApp::~RunningApp() {
    m_app->CloseAllDocuments(true);
    delete m_app->GetMainWnd();
    m_app->ExitInstance();
    m_app.reset();
    SetProgramArguments({});
}

CMainFrame* RunningApp::Frame() const {
    return m_app->MainFrame();
}

} // namespace zorvane::test
