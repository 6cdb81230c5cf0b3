/*
 * Creates documents with their frames and views from three factories, and owns the documents.
 * OpenDocumentFile fills a document first, then stores it, builds its window through
 * CreateNewFrame and shows it through InitialUpdateFrame. Frames and views pass to Qt's ownership,
 * while documents stay in m_documents until RemoveDocument or CloseAllDocuments deletes them.
 */
#include "shell/framework/doc_template.h"

#include <QMdiArea>
#include <QStringList>
#include <algorithm>

#include "shell/framework/document.h"
#include "shell/framework/frames.h"
#include "shell/framework/resource_strings.h"
#include "shell/framework/view.h"
#include "shell/framework/win_app.h"

namespace zorvane {

CDocTemplate::CDocTemplate(int resourceId, QString docString, DocumentFactory document,
                           FrameFactory frame, ViewFactory view)
    : m_nIDResource(resourceId), m_strDocStrings(std::move(docString)),
      m_makeDocument(std::move(document)), m_makeFrame(std::move(frame)),
      m_makeView(std::move(view)) {}

CDocTemplate::~CDocTemplate() {
    CloseAllDocuments(true);
}

QString CDocTemplate::GetDocString(DocStringIndex index) const {
    const QStringList parts = m_strDocStrings.split(QLatin1Char('\n'));
    // Indexes count from 0, so in "\nZorvane\nZorvane" windowTitle is empty and docName is
    // "Zorvane". A string with too few parts gives an empty result.
    return index < parts.size() ? parts.at(index) : QString();
}

QString CDocTemplate::NextUntitledTitle() {
    QString name = GetDocString(docName);
    if (name.isEmpty()) {
        name = QStringLiteral("Untitled");
    }
    // The counter only grows, so closing a document does not free its number.
    return name + QString::number(++m_nUntitledCount);
}

CDocument* CDocTemplate::OpenDocumentFile(const QString& fileName, bool makeVisible) {
    if (!m_makeDocument) {
        return nullptr;
    }
    std::unique_ptr<CDocument> document(m_makeDocument());
    if (!document) {
        return nullptr;
    }
    // Set before the document is filled, so its OnNewDocument or OnOpenDocument can already reach
    // the template.
    document->m_pDocTemplate = this;
    if (fileName.isEmpty()) {
        if (document->OnNewDocument() == 0) {
            return nullptr;
        }
        // The title is taken only after OnNewDocument succeeds, so a refused document uses up no
        // number.
        document->SetTitle(NextUntitledTitle());
    } else {
        // The file is read into the fresh document before any window exists, so a file that
        // cannot be read leaves nothing behind.
        if (document->OnOpenDocument(fileName) == 0) {
            return nullptr;
        }
        document->SetPathName(fileName);
    }
    CDocument* raw = document.get();
    m_documents.push_back(std::move(document));
    CMDIChildWnd* frame = CreateNewFrame(raw);
    if (frame == nullptr) {
        // The document is already in the list, so it has to be removed here; the earlier failures
        // are cleaned up by the unique_ptr.
        RemoveDocument(raw);
        return nullptr;
    }
    InitialUpdateFrame(frame, raw, makeVisible);
    return raw;
}

// Until both PreCreateWindow calls have accepted, frame and view are held by unique_ptr and the
// document is untouched, so each early return frees what was made.
CMDIChildWnd* CDocTemplate::CreateNewFrame(CDocument* document) {
    if (!m_makeFrame || !m_makeView || document == nullptr) {
        return nullptr;
    }
    std::unique_ptr<CMDIChildWnd> frame(m_makeFrame());
    if (!frame) {
        return nullptr;
    }
    CREATESTRUCT frameCs;
    if (frame->PreCreateWindow(frameCs) == 0) {
        return nullptr;
    }
    std::unique_ptr<CView> view(m_makeView());
    if (!view) {
        return nullptr;
    }
    CREATESTRUCT viewCs;
    if (view->PreCreateWindow(viewCs) == 0) {
        return nullptr;
    }
    // The frame deletes itself when closed, which is why its pointer is released below and not
    // kept.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setWindowIcon(LoadResourceIcon(m_nIDResource));
    CView* rawView = view.release();
    frame->setWidget(rawView);
    frame->m_pView = rawView;
    document->AddView(rawView);
    // The requested size counts only if both sides are positive; otherwise the frame keeps its
    // default.
    if (frameCs.cx > 0 && frameCs.cy > 0) {
        frame->resize(frameCs.cx, frameCs.cy);
    }
    CMDIChildWnd* raw = frame.release();
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->GetMainWnd() != nullptr) {
        app->GetMainWnd()->AddChildFrame(raw);
    }
    document->UpdateFrameCounts();
    return raw;
}

void CDocTemplate::InitialUpdateFrame(CMDIChildWnd* frame, CDocument* document, bool makeVisible) {
    if (frame == nullptr) {
        return;
    }
    if (CView* view = frame->GetActiveView()) {
        // Called before the frame is shown, so the view is initialised by its first paint.
        view->OnInitialUpdate();
    }
    if (makeVisible) {
        frame->show();
        if (QMdiArea* area = frame->mdiArea()) {
            area->setActiveSubWindow(frame);
        }
    }
    if (document != nullptr) {
        document->UpdateFrameCounts();
    }
    if (CMDIFrameWnd* main = frame->GetMDIFrame()) {
        main->UpdateMenus();
    }
}

// Returns a copy of the list with non-owning pointers, so callers can loop over it while documents
// are removed from m_documents.
std::vector<CDocument*> CDocTemplate::Documents() const {
    std::vector<CDocument*> documents;
    documents.reserve(m_documents.size());
    for (const auto& document : m_documents) {
        documents.push_back(document.get());
    }
    return documents;
}

void CDocTemplate::RemoveDocument(CDocument* document) {
    auto it = std::find_if(m_documents.begin(), m_documents.end(),
                           [document](const auto& owned) { return owned.get() == document; });
    if (it == m_documents.end()) {
        return;
    }
    // The document leaves the list and loses its template pointer before it is destroyed, so its
    // destructor cannot find itself here or come back to this template.
    std::unique_ptr<CDocument> owned = std::move(*it);
    m_documents.erase(it);
    owned->m_pDocTemplate = nullptr;
    owned.reset();
}

bool CDocTemplate::SaveAllModified() {
    for (CDocument* document : Documents()) {
        // Stops at the first document that returns 0; those before it have already been handled
        // and are not rolled back.
        if (document->SaveModified() == 0) {
            return false;
        }
    }
    return true;
}

void CDocTemplate::CloseAllDocuments(bool /*endSession*/) {
    for (CDocument* document : Documents()) {
        document->OnCloseDocument();
    }
    // Deletes the documents that OnCloseDocument left in the list.
    m_documents.clear();
}

} // namespace zorvane
