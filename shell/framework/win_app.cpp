/*
 * Carries the program from start to exit and holds what its windows share: document templates,
 * recent files, printer and settings. Run calls InitInstance, runs the event loop and then takes
 * everything down in a fixed order. The File commands, the command line and the recent-file
 * entries lead to OpenDocumentFile, which brings up a document that is already open or passes the
 * path to the first template. Other code reaches the object through g_app, which the constructor
 * sets, by way of AfxGetApp and AfxMessageBox.
 */
#include "shell/framework/win_app.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>

#include "io/write_file.h"
#include "render/qt/export.h"
#include "resources/resource.h"
#include "shell/framework/doc_template.h"
#include "shell/framework/document.h"
#include "shell/framework/recent_files.h"
#include "shell/framework/resource_strings.h"
#include "shell/framework/view.h"

namespace zorvane {

namespace {
CWinApp* g_app = nullptr;

QString CanonicalPath(const QString& fileName) {
    const QFileInfo info(fileName);
    // The canonical path is empty for a file that does not exist, hence the absolute path instead.
    // Resolving links and ".." lets OpenDocumentFile recognise one file under two spellings.
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}
} // namespace

CWinApp* AfxGetApp() {
    return g_app;
}

QMessageBox::StandardButton AfxMessageBox(const QString& text, QMessageBox::Icon icon,
                                          QMessageBox::StandardButtons buttons) {
    if (g_app != nullptr) {
        return g_app->MessageBox(text, icon, buttons);
    }
    QMessageBox box(icon, QCoreApplication::applicationName(), text, buttons);
    box.setObjectName(QStringLiteral("messageBox"));
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

CWinApp::CWinApp(const QString& appName) : m_strAppName(appName) {
    g_app = this;
    MapCommand(res::ID_APP_EXIT, [this] { OnAppExit(); });
    // The range includes both ends: ids running from 100 to 103 would map four commands, with i
    // from 0 to 3 as the index into the list.
    for (int i = 0; i <= res::ID_FILE_MRU_LAST - res::ID_FILE_MRU_FIRST; ++i) {
        MapCommand(
            res::ID_FILE_MRU_FIRST + i, [this, i] { OnOpenRecentFile(i); },
            [this, i](CCmdUI* ui) {
                // The commands are mapped before LoadStdProfileSettings makes the list, so a
                // missing list has to count as empty.
                ui->Enable(m_pRecentFileList != nullptr && i < m_pRecentFileList->Count());
            });
    }
}

CWinApp::~CWinApp() {
    // Clears the pointer only if it still means this object, as a later CWinApp would have
    // replaced it.
    if (g_app == this) {
        g_app = nullptr;
    }
}

int CWinApp::InitInstance() {
    // The application object, made by now, set the C library's locale from the environment.
    KeepNumbersInTheCLocale();
    return 1;
}

int CWinApp::ExitInstance() {
    if (m_pRecentFileList) {
        m_pRecentFileList->WriteList();
    }
    return 0;
}

int CWinApp::Run(int& argc, char** argv) {
    // A save past the file size limit fails with its reason instead of ending the program.
    IgnoreFileSizeSignal();
    std::unique_ptr<QApplication> ownApplication;
    // A QApplication that already exists is used and left alive. One made here keeps referring to
    // argc and argv, so both must outlive it, which is why argc comes by reference.
    if (qApp == nullptr) {
        ownApplication = std::make_unique<QApplication>(argc, argv);
    }
    const int started = InitInstance();
    if (started != 0) {
        QApplication::exec();
    }
    // The order matters: documents close while their windows and templates still exist, and the
    // main window and the printer go before the QApplication they depend on. This also runs when
    // InitInstance returned 0.
    CloseAllDocuments(true);
    delete m_pMainWnd.data();
    m_templates.clear();
    const int status = ExitInstance();
    m_pPrinter.reset();
    ownApplication.reset();
    // A refused start gives 1; otherwise the status is that of ExitInstance, not the event loop's.
    return started != 0 ? status : 1;
}

void CWinApp::SetRegistryKey(const QString& key) {
    m_strRegistryKey = key;
    // Qt's own application-wide names are set as well, so a QSettings made without arguments uses
    // the same store as Settings.
    QCoreApplication::setOrganizationName(key);
    QCoreApplication::setApplicationName(AppName());
}

// The name given to the constructor comes first, then the title from the resources, then the
// program file's base name. The name is part of the settings location, so a change of it leads to
// another store.
QString CWinApp::AppName() const {
    if (!m_strAppName.isEmpty()) {
        return m_strAppName;
    }
    const QString title = LoadResourceString(res::AFX_IDS_APP_TITLE);
    if (!title.isEmpty()) {
        return title;
    }
    return QFileInfo(QCoreApplication::applicationFilePath()).baseName();
}

// Each call opens the store anew and the caller owns it. The registry key is part of its location,
// so call SetRegistryKey before reading any settings.
std::unique_ptr<QSettings> CWinApp::Settings() const {
    return std::make_unique<QSettings>(m_strRegistryKey, AppName());
}

void CWinApp::LoadStdProfileSettings(int maxRecentFiles) {
    m_pRecentFileList = std::make_unique<CRecentFileList>(maxRecentFiles);
    m_pRecentFileList->ReadList();
}

// The order of calls counts: the first template added serves File New and every path that is not
// open yet.
void CWinApp::AddDocTemplate(CDocTemplate* pTemplate) {
    if (pTemplate != nullptr) {
        m_templates.emplace_back(pTemplate);
    }
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
    // Whatever the caller had set in info is discarded; without a file argument its defaults
    // decide the command.
    info = CCommandLineInfo{};
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Options are skipped, but not their values: "-x a.dat b.dat" opens a.dat, the first
        // argument without a dash.
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) {
            continue;
        }
        info.m_nShellCommand = CCommandLineInfo::FileOpen;
        info.m_strFileName = argument;
        break;
    }
}

int CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        if (m_templates.empty()) {
            return 0;
        }
        return m_templates.front()->OpenDocumentFile(QString()) != nullptr ? 1 : 0;
    case CCommandLineInfo::FileOpen:
        return OpenDocumentFile(info.m_strFileName) != nullptr ? 1 : 0;
    case CCommandLineInfo::FileNothing:
        return 1;
    }
    return 0;
}

void CWinApp::OnFileNew() {
    if (!m_templates.empty()) {
        m_templates.front()->OpenDocumentFile(QString());
    }
}

void CWinApp::OnFileOpen() {
    QString fileName;
    if (DoPromptFileName(fileName, QStringLiteral("Open"), true)) {
        OpenDocumentFile(fileName);
    }
}

void CWinApp::OnFilePrintSetup() {
    // The print dialog chooses the printer (or a PDF file) and its page; Qt's page set-up dialog
    // works only on native printers, and without a print system there are none.
    QPrintDialog dialog(Printer(), m_pMainWnd);
    dialog.setObjectName(QStringLiteral("printSetupDialog"));
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    // The dialog only sets up the printer here, so its button should say OK. Where no such button
    // box is found, the dialog keeps its own wording.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) {
            ok->setText(QStringLiteral("OK"));
        }
    }
    dialog.exec();
}

void CWinApp::OnAppExit() {
    // Exit goes through the main window's close, so the window can still refuse it.
    if (m_pMainWnd) {
        m_pMainWnd->close();
    }
}

CDocument* CWinApp::OpenDocumentFile(const QString& fileName) {
    if (m_templates.empty() || fileName.isEmpty()) {
        return nullptr;
    }
    const QString path = CanonicalPath(fileName);
    for (const auto& tpl : m_templates) {
        for (CDocument* document : tpl->Documents()) {
            // A document that was never saved has no path and cannot match.
            if (!document->GetPathName().isEmpty() &&
                CanonicalPath(document->GetPathName()) == path) {
                // Activating the window is an extra: the open document is returned even when it
                // has no view or frame.
                if (!document->Views().empty()) {
                    if (CMDIChildWnd* frame = document->Views().front()->GetParentFrame()) {
                        if (QMdiArea* area = frame->mdiArea()) {
                            area->setActiveSubWindow(frame);
                        }
                    }
                }
                return document;
            }
        }
    }
    return m_templates.front()->OpenDocumentFile(path);
}

void CWinApp::AddToRecentFileList(const QString& fileName) {
    if (m_pRecentFileList) {
        m_pRecentFileList->Add(fileName);
        m_pRecentFileList->WriteList();
    }
    if (m_pMainWnd) {
        m_pMainWnd->UpdateMenus();
    }
}

void CWinApp::OnOpenRecentFile(int index) {
    if (!m_pRecentFileList || index < 0 || index >= m_pRecentFileList->Count()) {
        return;
    }
    // The name is copied, so it stays valid if opening the file changes the list.
    const QString fileName = m_pRecentFileList->Files().at(index);
    if (OpenDocumentFile(fileName) == nullptr) {
        // The entry no longer opens: drop it, as the user was told why.
        m_pRecentFileList->Remove(index);
        m_pRecentFileList->WriteList();
        if (m_pMainWnd) {
            m_pMainWnd->UpdateMenus();
        }
    }
}

bool CWinApp::DoPromptFileName(QString& fileName, const QString& title, bool open,
                               const QStringList& filters) {
    if (filters.isEmpty()) {
        // These branches leave fileName untouched on Cancel; it changes only when true is
        // returned.
        const QString chosen = open ? QFileDialog::getOpenFileName(m_pMainWnd, title, fileName)
                                    : QFileDialog::getSaveFileName(m_pMainWnd, title, fileName);
        if (chosen.isEmpty()) {
            return false;
        }
        fileName = chosen;
        return true;
    }
    QFileDialog dialog(m_pMainWnd, title);
    dialog.setObjectName(QStringLiteral("fileDialog"));
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    const QString first = PictureNameForFilter(fileName, filters.front());
    dialog.selectNameFilter(filters.front());
    dialog.selectFile(first);
    // Another filter puts its extension on the name in the field.
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
            const QStringList selected = dialog.selectedFiles();
            if (!selected.isEmpty()) {
                // Only the bare name is put back, so the dialog stays in the directory it is
                // showing.
                dialog.selectFile(
                    QFileInfo(PictureNameForFilter(selected.front(), filter)).fileName());
            }
        });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    // The chosen filter has the last word: "plan" typed under the SVG filter becomes "plan.svg",
    // and so does "plan.png".
    fileName = PictureNameForFilter(dialog.selectedFiles().front(), dialog.selectedNameFilter());
    return true;
}

// Stops at the first template that reports false; the remaining ones are not asked.
bool CWinApp::SaveAllModified() {
    for (const auto& tpl : m_templates) {
        if (!tpl->SaveAllModified()) {
            return false;
        }
    }
    return true;
}

void CWinApp::CloseAllDocuments(bool endSession) {
    for (const auto& tpl : m_templates) {
        tpl->CloseAllDocuments(endSession);
    }
}

QPrinter* CWinApp::Printer() {
    // Made on first use, because a QPrinter needs the QApplication, which may not exist yet when
    // this object is constructed. Keeping it lets the choices from Print Setup apply to later
    // jobs.
    if (!m_pPrinter) {
        m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    return m_pPrinter.get();
}

QMessageBox::StandardButton CWinApp::MessageBox(const QString& text, QMessageBox::Icon icon,
                                                QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, AppName(), text, buttons, m_pMainWnd);
    box.setObjectName(QStringLiteral("messageBox"));
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// The search ends with the application's own table; false means that the command is not mapped
// here.
bool CWinApp::OnCmdMsg(int id, CCmdUI* ui) {
    return DispatchOwn(id, ui);
}

} // namespace zorvane
