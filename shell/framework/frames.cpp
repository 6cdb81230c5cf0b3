// The multiple-document frame: its making, its child frames, its title, the arranging of its
// minimised windows, a second window on a document, and closing.
#include "shell/framework/frames.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QTimer>
#include <algorithm>

#include "resources/resource.h"
#include "shell/framework/doc_template.h"
#include "shell/framework/document.h"
#include "shell/framework/resource_strings.h"
#include "shell/framework/win_app.h"

namespace zorvane {

// ---- CMDIFrameWnd ----

CMDIFrameWnd::CMDIFrameWnd() {
    setObjectName(QStringLiteral("mainFrame"));
    MapCommand(
        res::ID_WINDOW_NEW, [this] { OnWindowNew(); },
        [this](CCmdUI* ui) { ui->Enable(GetActiveDocument() != nullptr); });
    auto hasWindows = [this](CCmdUI* ui) { ui->Enable(!ChildFrames().empty()); };
    MapCommand(
        res::ID_WINDOW_CASCADE,
        [this] {
            if (m_pMdiArea != nullptr) {
                m_pMdiArea->cascadeSubWindows();
            }
        },
        hasWindows);
    MapCommand(
        res::ID_WINDOW_TILE_HORZ,
        [this] {
            if (m_pMdiArea != nullptr) {
                m_pMdiArea->tileSubWindows();
                ArrangeIconsBelowTiles();
            }
        },
        hasWindows);
    MapCommand(
        res::ID_WINDOW_ARRANGE,
        [this] {
            if (m_pMdiArea != nullptr) {
                ArrangeIcons();
            }
        },
        hasWindows);
    MapCommand(
        res::ID_WINDOW_NEXT,
        [this] {
            if (m_pMdiArea != nullptr) {
                m_pMdiArea->activateNextSubWindow();
            }
        },
        hasWindows);
    MapCommand(
        res::ID_WINDOW_PREVIOUS,
        [this] {
            if (m_pMdiArea != nullptr) {
                m_pMdiArea->activatePreviousSubWindow();
            }
        },
        hasWindows);
}

CMDIFrameWnd::~CMDIFrameWnd() {
    // The documents' windows go first, while this is still a whole frame.
    m_bDestroying = true;
    // ChildFrames returns its own vector, so deleting windows does not disturb the loop. Views
    // leaving their documents still cause title updates here, and m_bDestroying makes those return
    // at once.
    for (CMDIChildWnd* frame : ChildFrames()) {
        delete frame;
    }
}

// Returns 0 when PreCreateWindow refuses or OnCreate gives -1. PreCreateWindow runs before
// anything is read back from cs, so an override can change the title, size and position used
// below.
int CMDIFrameWnd::LoadFrame(int resourceId, unsigned style, QWidget* /*parent*/,
                            void* /*context*/) {
    m_nIDHelp = resourceId;
    CREATESTRUCT cs;
    // The title is the part before the first line break: "Editor\nDoc" gives "Editor".
    cs.lpszName = LoadResourceString(resourceId).section(QLatin1Char('\n'), 0, 0);
    cs.style = style;
    if (PreCreateWindow(cs) == 0) {
        return 0;
    }
    m_strTitle = cs.lpszName;
    setWindowTitle(m_strTitle);
    const QIcon icon = LoadResourceIcon(resourceId);
    if (!icon.isNull()) {
        setWindowIcon(icon);
    }
    // Size and position each count only as a pair: cx = 800 with cy = 0 resizes nothing. Zero is a
    // valid position but not a valid size.
    if (cs.cx > 0 && cs.cy > 0) {
        resize(cs.cx, cs.cy);
    }
    if (cs.x >= 0 && cs.y >= 0) {
        move(cs.x, cs.y);
    }
    if (OnCreate() == -1) {
        return 0;
    }
    // Menus added in an OnCreate override are in place by now, so they get their first state here.
    UpdateMenus();
    return 1;
}

// The base accepts cs unchanged; an override that returns 0 stops LoadFrame.
int CMDIFrameWnd::PreCreateWindow(CREATESTRUCT& /*cs*/) {
    return 1;
}

int CMDIFrameWnd::OnCreate() {
    // A second call keeps the existing area and does not connect the signal twice.
    if (m_pMdiArea == nullptr) {
        m_pMdiArea = new QMdiArea(this);
        m_pMdiArea->setObjectName(QStringLiteral("mdiArea"));
        setCentralWidget(m_pMdiArea);
        connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, [this] { UpdateMenus(); });
    }
    return 0;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const {
    if (m_pMdiArea == nullptr) {
        return nullptr;
    }
    // currentSubWindow, unlike activeSubWindow, still names the window while the application is
    // inactive, so commands keep their target.
    if (auto* child = qobject_cast<CMDIChildWnd*>(m_pMdiArea->currentSubWindow())) {
        return child;
    }
    // No window is current (none was activated yet): the last one made.
    const auto frames = ChildFrames();
    return frames.empty() ? nullptr : frames.back();
}

CView* CMDIFrameWnd::GetActiveView() const {
    CMDIChildWnd* child = MDIGetActive();
    return child != nullptr ? child->GetActiveView() : nullptr;
}

CDocument* CMDIFrameWnd::GetActiveDocument() const {
    CMDIChildWnd* child = MDIGetActive();
    return child != nullptr ? child->GetActiveDocument() : nullptr;
}

// Creation order keeps the Window menu's numbers steady when another window is activated, and
// makes back() the newest. Sub-windows of other types are left out.
std::vector<CMDIChildWnd*> CMDIFrameWnd::ChildFrames() const {
    std::vector<CMDIChildWnd*> frames;
    if (m_pMdiArea == nullptr) {
        return frames;
    }
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (auto* child = qobject_cast<CMDIChildWnd*>(window)) {
            frames.push_back(child);
        }
    }
    return frames;
}

// The area takes ownership of the frame. Its destroyed signal arrives in the middle of
// destruction, so the refresh waits on a zero timer until the frame has left the area's list.
void CMDIFrameWnd::AddChildFrame(CMDIChildWnd* frame) {
    if (m_pMdiArea == nullptr || frame == nullptr) {
        return;
    }
    m_pMdiArea->addSubWindow(frame);
    // Minimising or maximising changes the main title and may move the command target. The raw
    // pointer is valid because the frame itself sends the signal.
    connect(frame, &QMdiSubWindow::windowStateChanged, this, [this, frame] {
        OnUpdateFrameTitle();
        OnChildStateChanged(frame);
    });
    // Closing a window changes which menus fit; the area tells only about activations.
    connect(frame, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, [this] { UpdateMenus(); }); });
}

void CMDIFrameWnd::OnUpdateFrameTitle() {
    if (m_bDestroying) {
        return;
    }
    QString title = m_strTitle;
    CMDIChildWnd* child = MDIGetActive();
    // A maximised sub-window adds " - [its title]" to the main window's title by itself.
    CDocument* document = child != nullptr ? child->GetActiveDocument() : nullptr;
    if (document != nullptr && !child->isMaximized()) {
        title += QStringLiteral(" - ") + child->windowTitle();
    }
    setWindowTitle(title);
    // The maximised case gets the sub-window's title, placeholder and all, from the MDI area.
    if (windowTitle().contains(QStringLiteral("[*]"))) {
        setWindowModified(document != nullptr && document->IsModified() != 0);
    } else {
        setWindowModified(false);
    }
}

int CMDIFrameWnd::ArrangeIcons() {
    // Minimised windows in a row along the bottom of the area, above the other windows.
    int x = 0;
    int strip = 0;
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList()) {
        if (window->isMinimized()) {
            window->move(x, m_pMdiArea->viewport()->height() - window->height());
            window->raise();
            x += window->width();
            strip = std::max(strip, window->height());
        }
    }
    return strip;
}

void CMDIFrameWnd::ArrangeIconsBelowTiles() {
    const int strip = ArrangeIcons();
    const int height = m_pMdiArea->viewport()->height();
    if (strip <= 0 || strip >= height) {
        return;
    }
    // The tiles share what is left above the icons, in the same proportions.
    const double scale = static_cast<double>(height - strip) / height;
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList()) {
        if (window->isMinimized() || window->isMaximized() || !window->isVisible()) {
            continue;
        }
        const QRect tile = window->geometry();
        const int top = static_cast<int>(tile.top() * scale);
        const int bottom = static_cast<int>((tile.bottom() + 1) * scale);
        window->setGeometry(tile.left(), top, tile.width(), std::max(1, bottom - top));
    }
    ArrangeIcons();
}

void CMDIFrameWnd::OnWindowNew() {
    CDocument* document = GetActiveDocument();
    if (document == nullptr || document->GetDocTemplate() == nullptr) {
        return;
    }
    CDocTemplate* tpl = document->GetDocTemplate();
    // The new frame is made on the same document object, so the windows share its data.
    CMDIChildWnd* frame = tpl->CreateNewFrame(document);
    if (frame != nullptr) {
        tpl->InitialUpdateFrame(frame, document);
    }
}

void CMDIFrameWnd::closeEvent(QCloseEvent* event) {
    CWinApp* app = AfxGetApp();
    if (app != nullptr) {
        // Unsaved changes are settled before anything closes: if SaveAllModified returns false,
        // the event is ignored and no document has been closed.
        if (!app->SaveAllModified()) {
            event->ignore();
            return;
        }
        app->CloseAllDocuments(false);
    }
    QMainWindow::closeEvent(event);
}

} // namespace zorvane
