// The child frame of a document's view, and the title a window shows.
#include "shell/framework/frames.h"

#include <QCloseEvent>
#include <QMdiArea>

#include "shell/framework/document.h"
#include "shell/framework/view.h"

namespace zorvane {

// ---- CMDIChildWnd ----

CMDIChildWnd::CMDIChildWnd() {
    setObjectName(QStringLiteral("childFrame"));
}

CMDIChildWnd::~CMDIChildWnd() = default;

int CMDIChildWnd::PreCreateWindow(CREATESTRUCT& /*cs*/) {
    return 1;
}

CView* CMDIChildWnd::GetActiveView() const {
    return m_pView.data();
}

CDocument* CMDIChildWnd::GetActiveDocument() const {
    CView* view = GetActiveView();
    return view != nullptr ? view->GetDocument() : nullptr;
}

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
    QMdiArea* area = mdiArea();
    return area != nullptr ? qobject_cast<CMDIFrameWnd*>(area->window()) : nullptr;
}

void CMDIChildWnd::OnUpdateFrameTitle() {
    CDocument* document = GetActiveDocument();
    if (document == nullptr) {
        return;
    }
    QString title = document->GetTitle();
    // A "[*]" in the document's own name stays text: Qt reads "[*][*]" as a literal "[*]".
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    if (m_nWindow > 0) {
        title += QStringLiteral(":%1").arg(m_nWindow);
    }
    setWindowTitle(title + QStringLiteral("[*]"));
    setWindowModified(document->IsModified() != 0);
}

QString ShownTitle(const QWidget* window) {
    QString title = window->windowTitle();
    const QString mark = window->isWindowModified() ? QStringLiteral("*") : QString();
    QString shown;
    for (qsizetype i = 0; i < title.size();) {
        if (title.mid(i, 6) == QLatin1String("[*][*]")) {
            shown += QStringLiteral("[*]");
            i += 6;
        } else if (title.mid(i, 3) == QLatin1String("[*]")) {
            shown += mark;
            i += 3;
        } else {
            shown += title[i];
            ++i;
        }
    }
    return shown;
}

bool CMDIChildWnd::OnCmdMsg(int id, CCmdUI* ui) {
    if (CView* view = GetActiveView()) {
        if (view->OnCmdMsg(id, ui)) {
            return true;
        }
    }
    return DispatchOwn(id, ui);
}

void CMDIChildWnd::closeEvent(QCloseEvent* event) {
    CDocument* document = GetActiveDocument();
    if (document != nullptr && document->CanCloseFrame(this) == 0) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
}

} // namespace zorvane
