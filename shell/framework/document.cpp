/*
 * Carries a document through its life: emptying, loading, saving, tracking its views and closing.
 * Loading and saving both pass through a CArchive in memory, so Serialize itself does not touch
 * the disk. The view list and each view's m_pDocument change together. Closing starts from the
 * Close command or from the last view leaving, with m_bClosing keeping the two from overlapping,
 * and it may end with the template deleting the document, after which no member may be used.
 */
#include "shell/framework/document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

#include "io/write_file.h"
#include "resources/resource.h"
#include "shell/framework/doc_template.h"
#include "shell/framework/frames.h"
#include "shell/framework/view.h"
#include "shell/framework/win_app.h"

namespace zorvane {

namespace {
// Nothing the program writes comes near this; a larger file is refused before it is read.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

QString Quoted(const QString& fileName) {
    return QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(fileName));
}
} // namespace

CArchive::CArchive(Mode mode, std::string text) : m_mode(mode), m_text(std::move(text)) {}

// Keeps the first message, so a Serialize that goes on after a failure cannot replace the cause
// with a later error.
void CArchive::Fail(std::string message) {
    if (!m_bFailed) {
        m_bFailed = true;
        m_error = std::move(message);
    }
}

// No update handlers are given, so these three commands stay enabled even for an unmodified
// document.
CDocument::CDocument() {
    MapCommand(res::ID_FILE_CLOSE, [this] { OnFileClose(); });
    MapCommand(res::ID_FILE_SAVE, [this] { OnFileSave(); });
    MapCommand(res::ID_FILE_SAVE_AS, [this] { OnFileSaveAs(); });
}

// Views are detached, not deleted, so one that outlives the document holds no dangling pointer.
CDocument::~CDocument() {
    for (CView* view : m_views) {
        view->m_pDocument = nullptr;
    }
}

int CDocument::OnNewDocument() {
    DeleteContents();
    // With no path, the next Save asks for a name.
    m_strPathName.clear();
    SetModifiedFlag(0);
    return 1;
}

// The checks on the file and the read come before DeleteContents, so a refusal there leaves the
// present contents alone. The path name is not set here.
int CDocument::OnOpenDocument(const QString& fileName) {
    QFile file(fileName);
    const QFileInfo info(fileName);
    if (info.isDir()) {
        AfxMessageBox(QStringLiteral("Cannot open %1: it is a folder, not a document.")
                          .arg(Quoted(fileName)));
        return 0;
    }
    // Opening a FIFO waits for a writer, and a device never ends: only regular files are read.
    if (info.exists() && !info.isFile()) {
        AfxMessageBox(
            QStringLiteral("Cannot open %1: it is not a regular file.").arg(Quoted(fileName)));
        return 0;
    }
    // A missing file passes the check above, which requires that it exists, and is refused here
    // with the system's reason.
    if (!file.open(QIODevice::ReadOnly)) {
        // Both texts go in through one arg call; chained calls would put the error text into a
        // file name that contains %2.
        AfxMessageBox(
            QStringLiteral("Cannot open %1: %2.").arg(Quoted(fileName), file.errorString()));
        return 0;
    }
    // A size of exactly 16 * 1024 * 1024 = 16777216 bytes still passes.
    if (file.size() > kMaxFileBytes) {
        AfxMessageBox(QStringLiteral("Cannot open %1: the file is too large to be a document.")
                          .arg(Quoted(fileName)));
        return 0;
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    // An empty result could be an empty file or a failed read; only the error state tells them
    // apart.
    if (file.error() != QFileDevice::NoError) {
        AfxMessageBox(
            QStringLiteral("Cannot open %1: %2.").arg(Quoted(fileName), file.errorString()));
        return 0;
    }
    CArchive archive(CArchive::load, bytes.toStdString());
    DeleteContents();
    Serialize(archive);
    if (archive.Failed()) {
        AfxMessageBox(QStringLiteral("Cannot open %1:\n%2")
                          .arg(Quoted(fileName), QString::fromStdString(archive.Error())));
        return 0;
    }
    SetModifiedFlag(0);
    return 1;
}

// The whole text is built before the file is written, so a failure in Serialize leaves the old
// file alone. The modified flag is cleared only after the write succeeds.
int CDocument::OnSaveDocument(const QString& fileName) {
    CArchive archive(CArchive::store);
    Serialize(archive);
    if (archive.Failed()) {
        AfxMessageBox(QStringLiteral("Cannot save %1:\n%2")
                          .arg(Quoted(fileName), QString::fromStdString(archive.Error())));
        return 0;
    }
    // The one writer replaces the file whole (a failed save leaves the old file as it was),
    // keeps its mode and writes through a symlink; the name goes to it byte for byte.
    const Result<> written = WriteFile(QFile::encodeName(fileName).toStdString(), archive.Text());
    if (!written) {
        AfxMessageBox(QStringLiteral("Cannot save %1: %2.")
                          .arg(Quoted(fileName), QString::fromStdString(written.error())));
        return 0;
    }
    SetModifiedFlag(0);
    return 1;
}

// Does not ask about unsaved changes; OnFileClose calls SaveModified first.
void CDocument::OnCloseDocument() {
    if (m_bClosing) {
        return;
    }
    m_bClosing = true;
    // Delete the windows; their views leave this document as they go.
    std::vector<QPointer<CMDIChildWnd>> frames;
    // Frames are gathered before any is deleted, because deletion changes m_views. A frame holding
    // two views is listed twice; deleting it clears both QPointers, and the second delete acts on
    // null.
    for (CView* view : m_views) {
        if (CMDIChildWnd* frame = view->GetParentFrame()) {
            frames.emplace_back(frame);
        }
    }
    for (const auto& frame : frames) {
        delete frame.data();
    }
    for (CView* view : std::vector<CView*>(m_views)) {
        view->m_pDocument = nullptr;
    }
    m_views.clear();
    DeleteContents();
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->GetMainWnd() != nullptr) {
        app->GetMainWnd()->UpdateMenus();
    }
    // Reset before RemoveDocument, since the object may not exist afterwards; a document that
    // stays can be closed again.
    m_bClosing = false;
    if (m_bAutoDelete && m_pDocTemplate != nullptr) {
        m_pDocTemplate->RemoveDocument(this); // deletes this
    }
}

void CDocument::Serialize(CArchive& /*ar*/) {}

void CDocument::DeleteContents() {}

// Returns 1 to go ahead and 0 to stop. No goes ahead with the changes unsaved; Yes followed by a
// cancelled prompt or failed write stops the closing.
int CDocument::SaveModified() {
    if (IsModified() == 0) {
        return 1;
    }
    const QString name = m_strPathName.isEmpty() ? m_strTitle : m_strPathName;
    const auto answer = AfxMessageBox(QStringLiteral("Save changes to %1?").arg(Quoted(name)),
                                      QMessageBox::Question,
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) {
        return 0;
    }
    if (answer == QMessageBox::Yes) {
        return DoSave(m_strPathName);
    }
    return 1;
}

// Asks about changes only when no view lies outside this frame: of two windows, the first closes
// without a question.
int CDocument::CanCloseFrame(CMDIChildWnd* frame) {
    for (CView* view : m_views) {
        if (view->GetParentFrame() != frame) {
            return 1; // another window stays open on this document
        }
    }
    return SaveModified();
}

void CDocument::UpdateAllViews(CView* pSender, long lHint, void* pHint) {
    // Runs over a copy, so a view added or removed during OnUpdate does not upset the loop.
    for (CView* view : std::vector<CView*>(m_views)) {
        if (view != pSender) {
            view->OnUpdate(pSender, lHint, pHint);
        }
    }
}

void CDocument::AddView(CView* view) {
    if (view == nullptr || std::find(m_views.begin(), m_views.end(), view) != m_views.end()) {
        return;
    }
    // A view belongs to one document at a time; taking the last view of another document may close
    // that one.
    if (view->m_pDocument != nullptr && view->m_pDocument != this) {
        view->m_pDocument->RemoveView(view);
    }
    m_views.push_back(view);
    view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
    auto it = std::find(m_views.begin(), m_views.end(), view);
    if (it == m_views.end()) {
        return;
    }
    m_views.erase(it);
    view->m_pDocument = nullptr;
    // OnCloseDocument is already at work and does the rest itself.
    if (m_bClosing) {
        return;
    }
    UpdateFrameCounts();
    if (m_views.empty() && m_bAutoDelete && m_pDocTemplate != nullptr) {
        OnCloseDocument(); // may delete this: nothing may follow
    }
}

void CDocument::UpdateFrameCounts() {
    std::vector<CMDIChildWnd*> frames;
    for (CView* view : m_views) {
        CMDIChildWnd* frame = view->GetParentFrame();
        if (frame != nullptr && std::find(frames.begin(), frames.end(), frame) == frames.end()) {
            frames.push_back(frame);
        }
    }
    const int count = static_cast<int>(frames.size());
    for (int i = 0; i < count; ++i) {
        // A lone window gets 0; two get 1 and 2, in the order their views joined. When one of two
        // closes, the other returns to 0.
        frames[static_cast<std::size_t>(i)]->m_nWindow = count > 1 ? i + 1 : 0;
        frames[static_cast<std::size_t>(i)]->OnUpdateFrameTitle();
    }
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->GetMainWnd() != nullptr) {
        app->GetMainWnd()->OnUpdateFrameTitle();
    }
}

void CDocument::SetModifiedFlag(int bModified) {
    // Compares only zero against nonzero, so going from 1 to 2 refreshes no titles.
    const bool changed = (m_bModified != 0) != (bModified != 0);
    m_bModified = bModified;
    if (changed) {
        UpdateFrameCounts();
    }
}

void CDocument::SetTitle(const QString& title) {
    m_strTitle = title;
    UpdateFrameCounts();
}

void CDocument::SetPathName(const QString& path, bool addToRecentFiles) {
    const QFileInfo info(path);
    // canonicalFilePath is empty for a file that does not exist, hence the absolute path instead.
    // For a symlink, the path kept is the target's while the title is the link's own name.
    const QString canonical = info.canonicalFilePath();
    m_strPathName = QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    SetTitle(info.fileName());
    if (addToRecentFiles) {
        if (CWinApp* app = AfxGetApp()) {
            app->AddToRecentFileList(m_strPathName);
        }
    }
}

void CDocument::OnFileClose() {
    if (SaveModified() == 0) {
        return;
    }
    OnCloseDocument();
}

void CDocument::OnFileSave() {
    DoSave(m_strPathName);
}

void CDocument::OnFileSaveAs() {
    DoSave(QString());
}

int CDocument::DoSave(const QString& fileName, bool replace) {
    // A copy is needed: fileName may refer to m_strPathName itself, and the prompt changes the
    // name.
    QString name = fileName;
    if (name.isEmpty()) {
        CWinApp* app = AfxGetApp();
        name = m_strPathName.isEmpty() ? m_strTitle : m_strPathName;
        if (app == nullptr || !app->DoPromptFileName(name, QStringLiteral("Save As"), false)) {
            return 0;
        }
    }
    if (OnSaveDocument(name) == 0) {
        return 0;
    }
    // Runs only after a successful save, so a failure keeps the old path and title, and the file
    // exists when its canonical path is looked up.
    if (replace) {
        SetPathName(name);
    }
    return 1;
}

} // namespace zorvane
