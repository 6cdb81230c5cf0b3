#include "shell/framework/frames.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "resources/resource.h"
#include "shell/framework/doc_template.h"
#include "shell/framework/document.h"
#include "shell/framework/recent_files.h"
#include "shell/framework/resource_strings.h"
#include "shell/framework/view.h"
#include "shell/framework/win_app.h"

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
    if (m_nWindow > 0) {
        title += QStringLiteral(":%1").arg(m_nWindow);
    }
    setWindowTitle(title);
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
            }
        },
        hasWindows);
    MapCommand(
        res::ID_WINDOW_ARRANGE,
        [this] {
            // Minimised windows in a row along the bottom of the area.
            if (m_pMdiArea == nullptr) {
                return;
            }
            int x = 0;
            for (QMdiSubWindow* window : m_pMdiArea->subWindowList()) {
                if (window->isMinimized()) {
                    window->move(x, m_pMdiArea->viewport()->height() - window->height());
                    x += window->width();
                }
            }
        },
        hasWindows);
}

CMDIFrameWnd::~CMDIFrameWnd() {
    // The documents' windows go first, while this is still a whole frame.
    m_bDestroying = true;
    for (CMDIChildWnd* frame : ChildFrames()) {
        delete frame;
    }
}

int CMDIFrameWnd::LoadFrame(int resourceId, unsigned style, QWidget* /*parent*/,
                            void* /*context*/) {
    m_nIDHelp = resourceId;
    CREATESTRUCT cs;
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
    if (cs.cx > 0 && cs.cy > 0) {
        resize(cs.cx, cs.cy);
    }
    if (cs.x >= 0 && cs.y >= 0) {
        move(cs.x, cs.y);
    }
    if (OnCreate() == -1) {
        return 0;
    }
    UpdateMenus();
    return 1;
}

int CMDIFrameWnd::PreCreateWindow(CREATESTRUCT& /*cs*/) {
    return 1;
}

int CMDIFrameWnd::OnCreate() {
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

void CMDIFrameWnd::AddChildFrame(CMDIChildWnd* frame) {
    if (m_pMdiArea == nullptr || frame == nullptr) {
        return;
    }
    m_pMdiArea->addSubWindow(frame);
    connect(frame, &QMdiSubWindow::windowStateChanged, this, [this] { OnUpdateFrameTitle(); });
    // Closing a window changes which menus fit; the area tells only about activations.
    connect(frame, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, [this] { UpdateMenus(); }); });
}

QAction* CMDIFrameWnd::CommandAction(int id) {
    auto it = m_actions.find(id);
    if (it != m_actions.end()) {
        return it->second;
    }
    auto* action = new QAction(this);
    action->setObjectName(QStringLiteral("command%1").arg(id));
    action->setStatusTip(CommandPrompt(id));
    const QString tooltip = CommandTooltip(id);
    if (!tooltip.isEmpty()) {
        action->setToolTip(tooltip);
    }
    action->setEnabled(false);
    connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
    // On the window itself, so that the keys work whichever menus show.
    addAction(action);
    m_actions.emplace(id, action);
    return action;
}

QMenu* CMDIFrameWnd::AddMenu(const QString& title, MenuBar bar) {
    QMenu* menu = menuBar()->addMenu(title);
    QString name = title;
    name.remove(QLatin1Char('&'));
    name.remove(QLatin1Char(' '));
    const char* suffix = bar == MenuBar::NoDocument ? "Main"
                         : bar == MenuBar::Document ? "Document"
                                                    : "";
    menu->setObjectName(QStringLiteral("menu%1%2").arg(name, QLatin1String(suffix)));
    connect(menu, &QMenu::aboutToShow, this, [this] {
        UpdateRecentFileMenus();
        UpdateCommandUI();
    });
    m_menus.push_back(MenuEntry{menu, bar});
    UpdateMenus();
    return menu;
}

QAction* CMDIFrameWnd::AddMenuCommand(QMenu* menu, int id, const QString& text) {
    QAction* action = CommandAction(id);
    if (action->text().isEmpty()) {
        action->setText(text);
    }
    if (menu != nullptr) {
        menu->addAction(action);
    }
    return action;
}

void CMDIFrameWnd::AddRecentFileList(QMenu* menu) {
    if (menu == nullptr) {
        return;
    }
    auto* placeholder = new QAction(QStringLiteral("Recent File"), menu);
    placeholder->setObjectName(QStringLiteral("recentFilePlaceholder"));
    placeholder->setEnabled(false);
    menu->addAction(placeholder);
    m_recentSlots.push_back(RecentFileSlot{menu, placeholder, {}});
    UpdateRecentFileMenus();
}

void CMDIFrameWnd::UpdateRecentFileMenus() {
    CWinApp* app = AfxGetApp();
    const CRecentFileList* list = app != nullptr ? app->RecentFileList() : nullptr;
    const int count = list != nullptr ? list->Count() : 0;
    for (int i = 0; i < count; ++i) {
        QAction* action = CommandAction(res::ID_FILE_MRU_FIRST + i);
        action->setText(list->MenuText(i));
    }
    for (RecentFileSlot& slot : m_recentSlots) {
        if (!slot.menu) {
            continue;
        }
        for (QAction* entry : slot.entries) {
            slot.menu->removeAction(entry);
        }
        slot.entries.clear();
        for (int i = 0; i < count; ++i) {
            QAction* action = CommandAction(res::ID_FILE_MRU_FIRST + i);
            slot.menu->insertAction(slot.placeholder, action);
            slot.entries.push_back(action);
        }
        slot.placeholder->setVisible(count == 0);
    }
}

void CMDIFrameWnd::AddAccelerator(const QKeySequence& keys, int id) {
    QAction* action = CommandAction(id);
    QList<QKeySequence> shortcuts = action->shortcuts();
    if (!shortcuts.contains(keys)) {
        shortcuts.append(keys);
    }
    action->setShortcuts(shortcuts);
}

void CMDIFrameWnd::AddControlBarToggle(int id, QWidget* bar) {
    QPointer<QWidget> guarded(bar);
    QAction* action = CommandAction(id);
    action->setCheckable(true);
    MapCommand(
        id,
        [guarded] {
            if (guarded) {
                guarded->setVisible(guarded->isHidden());
            }
        },
        [guarded](CCmdUI* ui) {
            ui->Enable(!guarded.isNull());
            ui->SetCheck(guarded && !guarded->isHidden() ? 1 : 0);
        });
}

bool CMDIFrameWnd::RouteCommand(int id) {
    const CCmdUI state = QueryCommand(id);
    if (!state.m_bEnabled) {
        UpdateCommandUI();
        return false;
    }
    QPointer<CMDIFrameWnd> self(this);
    OnCmdMsg(id, nullptr);
    if (self) {
        UpdateCommandUI();
    }
    return true;
}

CCmdUI CMDIFrameWnd::QueryCommand(int id) {
    CCmdUI ui(id);
    OnCmdMsg(id, &ui);
    return ui;
}

void CMDIFrameWnd::UpdateCommandUI() {
    for (const auto& [id, action] : m_actions) {
        const CCmdUI ui = QueryCommand(id);
        action->setEnabled(ui.m_bEnabled);
        if (ui.m_nCheck >= 0) {
            action->setCheckable(true);
            action->setChecked(ui.m_nCheck == 1);
        }
    }
}

void CMDIFrameWnd::UpdateMenus() {
    if (m_bDestroying) {
        return;
    }
    const bool hasDocument = !ChildFrames().empty();
    // Only the menus of the fitting bar are on the menu bar: a menu that were merely hidden
    // would still hold its underlined letter, and "&File", "&View" and "&Help" of both bars
    // would then take Alt+F, Alt+V and Alt+H from each other, so that neither opens.
    QList<QAction*> fitting;
    for (const MenuEntry& entry : m_menus) {
        if (entry.bar == MenuBar::Both || (entry.bar == MenuBar::Document) == hasDocument) {
            fitting.append(entry.menu->menuAction());
        }
    }
    QMenuBar* bar = menuBar();
    if (bar->actions() != fitting) {
        for (QAction* action : bar->actions()) {
            bar->removeAction(action);
        }
        bar->addActions(fitting);
    }
    UpdateRecentFileMenus();
    OnUpdateFrameTitle();
    UpdateCommandUI();
}

void CMDIFrameWnd::OnUpdateFrameTitle() {
    if (m_bDestroying) {
        return;
    }
    QString title = m_strTitle;
    CMDIChildWnd* child = MDIGetActive();
    // A maximised sub-window adds " - [its title]" to the main window's title by itself.
    if (child != nullptr && child->GetActiveDocument() != nullptr && !child->isMaximized()) {
        title += QStringLiteral(" - ") + child->windowTitle();
    }
    setWindowTitle(title);
}

void CMDIFrameWnd::OnWindowNew() {
    CDocument* document = GetActiveDocument();
    if (document == nullptr || document->GetDocTemplate() == nullptr) {
        return;
    }
    CDocTemplate* tpl = document->GetDocTemplate();
    CMDIChildWnd* frame = tpl->CreateNewFrame(document);
    if (frame != nullptr) {
        tpl->InitialUpdateFrame(frame, document);
    }
}

bool CMDIFrameWnd::OnCmdMsg(int id, CCmdUI* ui) {
    if (CMDIChildWnd* child = MDIGetActive()) {
        if (child->OnCmdMsg(id, ui)) {
            return true;
        }
    }
    if (DispatchOwn(id, ui)) {
        return true;
    }
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(id, ui);
}

void CMDIFrameWnd::closeEvent(QCloseEvent* event) {
    CWinApp* app = AfxGetApp();
    if (app != nullptr) {
        if (!app->SaveAllModified()) {
            event->ignore();
            return;
        }
        app->CloseAllDocuments(false);
    }
    QMainWindow::closeEvent(event);
}

} // namespace zorvane
