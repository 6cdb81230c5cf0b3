// The application object: start-up, the document templates, the command line, the settings
// store with its recent-file list, the shared printer, and the File New / Open / Print Setup /
// Exit handlers.
//
// Exactly one CWinApp exists; AfxGetApp() returns it. Run() creates the QApplication when none
// exists yet, calls InitInstance (a zero result ends the program with status 1), runs the event
// loop, then deletes the main window and every document before ExitInstance, so that no widget
// outlives the QApplication.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "shell/framework/cmd_target.h"
#include "shell/framework/frames.h"

class QPrinter;
class QSettings;

namespace zorvane {

class CDocTemplate;
class CDocument;
class CRecentFileList;

/// What the command line asks for: a new document, a file to open, or nothing.
class CCommandLineInfo {
public:
    enum Shell { FileNew, FileOpen, FileNothing };
    Shell m_nShellCommand = FileNew;
    QString m_strFileName;
};

class CWinApp : public CCmdTarget {
public:
    /// appName: the application's name in the settings store; empty: the executable's name.
    explicit CWinApp(const QString& appName = {});
    ~CWinApp() override;

    /// Start-up; returns nonzero to go on. The base puts the number format back to the C locale
    /// (see KeepNumbersInTheCLocale) and returns 1.
    virtual int InitInstance();
    /// Runs after the event loop ends, the windows and documents already deleted; returns the
    /// exit status. The base saves the recent-file list and returns 0.
    virtual int ExitInstance();
    /// The whole program: see the file comment. Returns the process exit status.
    int Run(int& argc, char** argv);

    /// Opens the settings store under this key (the organisation name of QSettings).
    void SetRegistryKey(const QString& key);
    /// Loads the recent-file list with room for this many entries (at most 16).
    void LoadStdProfileSettings(int maxRecentFiles = 4);
    /// The settings store: QSettings(key, application name).
    std::unique_ptr<QSettings> Settings() const;
    /// The application name given to the constructor, else string AFX_IDS_APP_TITLE, else the
    /// executable name.
    QString AppName() const;

    /// Registers a template; the application owns it from now on.
    void AddDocTemplate(CDocTemplate* pTemplate);
    const std::vector<std::unique_ptr<CDocTemplate>>& DocTemplates() const { return m_templates; }

    /// Reads QCoreApplication::arguments(): the first argument that is not an option names a
    /// file to open; without one a new document is asked for.
    void ParseCommandLine(CCommandLineInfo& info);
    /// Carries out the command line: returns 0 when the new document or the file could not be
    /// made (the reason already shown to the user).
    int ProcessShellCommand(CCommandLineInfo& info);

    /// The main window, or nullptr.
    CMDIFrameWnd* GetMainWnd() const { return m_pMainWnd; }
    /// Set by InitInstance: the main window. The application deletes it at the end of Run.
    QPointer<CMDIFrameWnd> m_pMainWnd;

    /// Command handlers that a derived application maps to ID_FILE_NEW, ID_FILE_OPEN and
    /// ID_FILE_PRINT_SETUP. Exit and the recent-file entries are mapped by the base.
    void OnFileNew();
    void OnFileOpen();
    void OnFilePrintSetup();
    void OnAppExit();

    /// Opens the file as a document of the first template (or activates its window when it is
    /// open already). On failure the user is told why, and nullptr is returned.
    virtual CDocument* OpenDocumentFile(const QString& fileName);
    /// Puts the file at the top of the recent-file list.
    virtual void AddToRecentFileList(const QString& fileName);
    CRecentFileList* RecentFileList() const { return m_pRecentFileList.get(); }

    /// Asks for a file name to open (open = true) or to save as. Returns false on Cancel.
    /// With `filters` ("PNG picture (*.png)", ...) the dialog offers them, the first one chosen;
    /// choosing one gives the name that filter's extension (PictureNameForFilter).
    /// The file dialog; tests override it.
    virtual bool DoPromptFileName(QString& fileName, const QString& title, bool open,
                                  const QStringList& filters = {});

    /// Asks every document to close (saving modified ones first); returns false if one refused.
    bool SaveAllModified();
    void CloseAllDocuments(bool endSession);

    /// The printer that Print Setup configures and that printing and preview use.
    QPrinter* Printer();

    /// Shows a message box over the main window and returns the button pressed.
    virtual QMessageBox::StandardButton
    MessageBox(const QString& text, QMessageBox::Icon icon = QMessageBox::Warning,
               QMessageBox::StandardButtons buttons = QMessageBox::Ok);

    /// The main window routes to the application last.
    bool OnCmdMsg(int id, CCmdUI* ui) override;

private:
    void OnOpenRecentFile(int index);

    QString m_strAppName;
    QString m_strRegistryKey;
    std::vector<std::unique_ptr<CDocTemplate>> m_templates;
    std::unique_ptr<CRecentFileList> m_pRecentFileList;
    std::unique_ptr<QPrinter> m_pPrinter;
};

/// The one application object, or nullptr before it is constructed and after it is destroyed.
CWinApp* AfxGetApp();
/// Message box of the application (plain QMessageBox when there is none).
QMessageBox::StandardButton AfxMessageBox(const QString& text,
                                          QMessageBox::Icon icon = QMessageBox::Warning,
                                          QMessageBox::StandardButtons buttons = QMessageBox::Ok);

} // namespace zorvane
