/*
 * Starts the program and answers its application-level commands. The constructor ties command ids
 * to handlers; InitInstance then hooks up the resources, registers the document template, creates
 * the main frame, carries out the command line and hands over to the base class. The order
 * matters: the template and the frame are in place before the command line is processed, and the
 * window is shown only once that has succeeded.
 */
#include "shell/app/zorvane_app.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "document/zorvane_doc.h"
#include "resources/commands.h"
#include "resources/images.h"
#include "resources/resource.h"
#include "shell/app/about_dlg.h"
#include "shell/app/child_frame.h"
#include "shell/app/main_frame.h"
#include "shell/framework/doc_template.h"
#include "shell/framework/resource_strings.h"
#include "view/zorvane_view.h"

namespace zorvane {

namespace {

QIcon ResourceIcon(int id) {
    if (id == res::IDR_MAINFRAME)
        return res::AppIcon();
    if (id == res::IDR_ZORVANTYPE)
        return res::DocumentIcon();
    return {};
}

} // namespace

void InitCommonControls() {}

CZorvaneApp::CZorvaneApp() {
    MapCommand(res::ID_APP_ABOUT, [this] { OnAppAbout(); });
    MapCommand(res::ID_FILE_NEW, [this] { OnFileNew(); });
    MapCommand(res::ID_FILE_OPEN, [this] { OnFileOpen(); });
    MapCommand(res::ID_FILE_PRINT_SETUP, [this] { OnFilePrintSetup(); });
}

int CZorvaneApp::InitInstance() {
    // The program's resources, for the framework's titles, prompts and icons.
    SetStringProvider(&res::LoadString);
    SetIconProvider(&ResourceIcon);
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zorvane"));

    InitCommonControls();
    CWinApp::InitInstance();
    SetRegistryKey(QStringLiteral("Local AppWizard-Generated Applications"));
    LoadStdProfileSettings(4);

    auto* pDocTemplate = new CMultiDocTemplate(
        res::IDR_ZORVANTYPE, res::LoadString(res::IDR_ZORVANTYPE), RuntimeClass<CZorvaneDoc>(),
        RuntimeClass<CChildFrame>(), RuntimeClass<CZorvaneView>());
    AddDocTemplate(pDocTemplate);

    auto* pMainFrame = new CMainFrame();
    // Until LoadFrame succeeds this function owns the frame, so a failure deletes it here and
    // m_pMainWnd never points at it.
    if (!pMainFrame->LoadFrame(res::IDR_MAINFRAME, kDefaultFrameStyle)) {
        delete pMainFrame;
        return 0;
    }
    // Set before the shell command runs, so MainFrame() finds the frame from here on.
    m_pMainWnd = pMainFrame;

    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    if (!ProcessShellCommand(cmdInfo))
        return 0;

    pMainFrame->show();
    pMainFrame->update();
    pMainFrame->UpdateMenus();

    return CProgressApp::InitInstance();
}

QWidget* CZorvaneApp::GetProgressParent() {
    // nullptr until InitInstance has set the main window, or when that window is of another class;
    // the caller then gets no parent.
    CMainFrame* frame = MainFrame();
    return frame != nullptr ? &frame->m_wndStatusBar : nullptr;
}

void CZorvaneApp::OnAppAbout() {
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}

CMainFrame* CZorvaneApp::MainFrame() const {
    return qobject_cast<CMainFrame*>(GetMainWnd());
}

} // namespace zorvane
