#include "shell/framework/frames.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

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
    connect(frame, &QMdiSubWindow::windowStateChanged, this, [this, frame] {
        OnUpdateFrameTitle();
        OnChildStateChanged(frame);
    });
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
        UpdateWindowList();
        UpdateCommandUI();
    });
    menu->installEventFilter(this);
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

void CMDIFrameWnd::AddWindowList(QMenu* menu) {
    if (menu == nullptr) {
        return;
    }
    QAction* separator = menu->addSeparator();
    m_windowSlots.push_back(WindowListSlot{menu, separator, {}});
    UpdateWindowList();
}

void CMDIFrameWnd::UpdateWindowList() {
    constexpr std::size_t kListed = 9;
    const std::vector<CMDIChildWnd*> frames = ChildFrames();
    CMDIChildWnd* active = MDIGetActive();
    for (WindowListSlot& slot : m_windowSlots) {
        if (!slot.menu) {
            continue;
        }
        for (QAction* entry : slot.entries) {
            slot.menu->removeAction(entry);
            entry->deleteLater(); // it may be the one being triggered
        }
        slot.entries.clear();
        slot.separator->setVisible(!frames.empty());
        for (std::size_t i = 0; i < frames.size() && i < kListed; ++i) {
            QPointer<CMDIChildWnd> frame(frames[i]);
            auto* entry =
                new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(
                                ShownTitle(frame).replace(QLatin1Char('&'), QStringLiteral("&&"))),
                            slot.menu);
            entry->setObjectName(QStringLiteral("window%1").arg(i + 1));
            entry->setStatusTip(QStringLiteral("Activate this window"));
            entry->setCheckable(true);
            entry->setChecked(frames[i] == active);
            connect(entry, &QAction::triggered, this, [this, frame] {
                if (frame) {
                    ActivateChild(frame);
                }
            });
            slot.menu->addAction(entry);
            slot.entries.push_back(entry);
        }
        if (frames.size() > kListed) {
            auto* more = new QAction(QStringLiteral("&More Windows..."), slot.menu);
            more->setObjectName(QStringLiteral("moreWindows"));
            more->setStatusTip(QStringLiteral("Select a window from all open windows"));
            // The active window is not among the nine listed: the check goes here.
            more->setCheckable(true);
            more->setChecked(std::find(frames.begin(), frames.begin() + kListed, active) ==
                             frames.begin() + kListed);
            connect(more, &QAction::triggered, this, [this] { OnWindowMore(); });
            slot.menu->addAction(more);
            slot.entries.push_back(more);
        }
    }
}

void CMDIFrameWnd::OnWindowMore() {
    const std::vector<CMDIChildWnd*> frames = ChildFrames();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("selectWindowDialog"));
    dialog.setWindowTitle(QStringLiteral("Select Window"));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("windowList"));
    CMDIChildWnd* active = MDIGetActive();
    for (CMDIChildWnd* frame : frames) {
        list->addItem(ShownTitle(frame));
        if (frame == active) {
            list->setCurrentRow(list->count() - 1);
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    std::vector<QPointer<CMDIChildWnd>> guarded(frames.begin(), frames.end());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const int row = list->currentRow();
    if (row >= 0 && static_cast<std::size_t>(row) < guarded.size() && guarded[row]) {
        ActivateChild(guarded[row]);
    }
}

void CMDIFrameWnd::ActivateChild(CMDIChildWnd* frame) {
    if (m_pMdiArea == nullptr || frame == nullptr) {
        return;
    }
    if (frame->isMinimized()) {
        frame->showNormal();
    }
    m_pMdiArea->setActiveSubWindow(frame);
}

void CMDIFrameWnd::OnChildStateChanged(CMDIChildWnd* frame) {
    if (m_pMdiArea == nullptr || !frame->isMinimized() || MDIGetActive() != frame) {
        return;
    }
    // As a multiple-document frame does: the next window that is not minimised becomes the
    // target of commands; with none, the minimised one stays active.
    const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList(QMdiArea::CreationOrder);
    const qsizetype at = windows.indexOf(frame);
    for (qsizetype step = 1; step < windows.size(); ++step) {
        QMdiSubWindow* next = windows.at((at + step) % windows.size());
        if (!next->isMinimized() && !next->isHidden()) {
            m_pMdiArea->setActiveSubWindow(next);
            return;
        }
    }
}

bool CMDIFrameWnd::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            const auto* move = static_cast<QMouseEvent*>(event);
            QAction* action = menu->actionAt(move->position().toPoint());
            if (action != nullptr && !action->isEnabled() && !action->isSeparator() &&
                !action->statusTip().isEmpty()) {
                // After the menu's own handling, which clears the prompt on a disabled item.
                QPointer<CMDIFrameWnd> self(this);
                const QString prompt = action->statusTip();
                QTimer::singleShot(0, this, [self, prompt] {
                    if (self) {
                        QStatusTipEvent tip(prompt);
                        QCoreApplication::sendEvent(self, &tip);
                    }
                });
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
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
    UpdateWindowList();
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
