/*
 * Assembles the main window from the resource tables when the framework calls OnCreate. Menus and
 * accelerators come first, then the toolbar and the status bar, and last the docking and the View
 * commands that toggle the two bars. A step that reports failure ends creation with -1. The bars
 * are members of the frame as well as its child widgets, so the destructor has to detach them.
 */
#include "shell/app/main_frame.h"

#include <QKeySequence>
#include <QMenu>
#include <array>

#include "resources/commands.h"
#include "resources/resource.h"

namespace zorvane {

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() {
    // The bars are members: take them out of the window before the window goes, so that only
    // their own destructors delete them.
    m_wndToolBar.setParent(nullptr);
    m_wndStatusBar.setParent(nullptr);
}

int CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    return CMDIFrameWnd::PreCreateWindow(cs);
}

int CMainFrame::OnCreate() {
    if (CMDIFrameWnd::OnCreate() == -1)
        return -1;
    BuildMenus();

    // The order inside the condition matters: LoadToolBar needs the frame that CreateEx stores,
    // and || skips it when CreateEx fails.
    if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT,
                               WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS |
                                   CBRS_FLYBY | CBRS_SIZE_DYNAMIC,
                               QMargins(0, 0, 0, 0), res::AFX_IDW_TOOLBAR) ||
        !m_wndToolBar.LoadToolBar(res::IDR_MAINFRAME))
        return -1;

    // The separator stands for the message pane; the three indicators follow to its right in this
    // order.
    static constexpr std::array kIndicators{res::ID_SEPARATOR, res::ID_INDICATOR_CAPS,
                                            res::ID_INDICATOR_NUM, res::ID_INDICATOR_SCRL};
    if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                               res::AFX_IDW_STATUS_BAR) ||
        !m_wndStatusBar.SetIndicators(kIndicators))
        return -1;

    // Allowed areas are set before the bar is placed in the top area.
    m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
    setDockOptions(dockOptions() | QMainWindow::AnimatedDocks);
    addToolBar(Qt::TopToolBarArea, &m_wndToolBar);
    AddControlBarToggle(res::ID_VIEW_TOOLBAR, &m_wndToolBar);
    AddControlBarToggle(res::ID_VIEW_STATUS_BAR, &m_wndStatusBar);
    return 0;
}

void CMainFrame::BuildMenus() {
    // Both bars are built once; the frame shows the menus of the one that fits.
    const struct {
        int resourceId;
        MenuBar bar;
    } bars[] = {{res::IDR_MAINFRAME, MenuBar::NoDocument},
                {res::IDR_ZORVANTYPE, MenuBar::Document}};
    // Two item ids are special: 0 becomes a separator, and ID_FILE_MRU_FIRST is a placeholder that
    // the recent-file list replaces. Other items become commands under their own id.
    for (const auto& [resourceId, bar] : bars) {
        for (const res::Menu& menu : res::MenuBar(resourceId)) {
            QMenu* qmenu = AddMenu(QString::fromLatin1(menu.title), bar);
            for (const res::MenuItem& item : menu.items) {
                if (item.id == res::ID_SEPARATOR)
                    qmenu->addSeparator();
                else if (item.id == res::ID_FILE_MRU_FIRST)
                    AddRecentFileList(qmenu);
                else
                    AddMenuCommand(qmenu, item.id, QString::fromLatin1(item.text));
            }
            // The Window menu ends with the list of open windows.
            if (QLatin1String(menu.title) == QLatin1String("&Window"))
                AddWindowList(qmenu);
        }
    }
    // Accelerators belong to the frame, not to one menu bar, so they are added once, after both
    // bars.
    for (const res::Accelerator& accelerator : res::Accelerators())
        AddAccelerator(QKeySequence(accelerator.keys), accelerator.id);
}

} // namespace zorvane
