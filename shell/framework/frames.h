// The frames: the main window (a QMainWindow around a QMdiArea) and the document child windows
// (QMdiSubWindow, one view each).
//
// The main frame owns one QAction per command id (CommandAction). Menus, toolbar buttons and
// accelerators all use that action; triggering it routes the command: active view, its
// document, the active child frame, the main frame, the application. UpdateCommandUI refreshes
// every action from the same routing, so an id that nothing handles shows disabled and its keys
// do nothing. Menus of both menu bars are built once; UpdateMenus puts the menus of the bar that
// fits (with or without an active document) on the menu bar and takes the others off it.
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>
#include <map>
#include <vector>

#include "shell/framework/cmd_target.h"

class QMdiArea;
class QMenu;

namespace zorvane {

class CDocument;
class CView;
class CMDIFrameWnd;

/// Creation parameters that PreCreateWindow may change before the window is made.
struct CREATESTRUCT {
    QString lpszName;     // window title
    unsigned style = 0;   // window style bits, kept for the program's own use
    int x = -1, y = -1;   // position, -1: the default
    int cx = -1, cy = -1; // size, -1: the default
};

/// WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE: a main window whose title shows the active document.
inline constexpr unsigned kDefaultFrameStyle = 0x00CF8000u;

/// The title as the window shows it: the "[*]" placeholder becomes "*" while the window is
/// modified and goes otherwise.
QString ShownTitle(const QWidget* window);

/// A document window: a sub-window of the main frame's MDI area that holds one view.
class CMDIChildWnd : public QMdiSubWindow, public CCmdTarget {
    Q_OBJECT
public:
    CMDIChildWnd();
    ~CMDIChildWnd() override;

    /// May change the creation parameters; returns nonzero to go on. The base changes nothing.
    virtual int PreCreateWindow(CREATESTRUCT& cs);

    CView* GetActiveView() const;
    CDocument* GetActiveDocument() const;
    CMDIFrameWnd* GetMDIFrame() const;

    /// Title from the document: its title, plus ":n" when the document has several windows, and
    /// the modified mark ("[*]", shown as "*" while the document is modified).
    void OnUpdateFrameTitle();
    /// Routing: the view (and through it the document), then this frame's own table.
    bool OnCmdMsg(int id, CCmdUI* ui) override;

    /// Number among the document's windows (1, 2, ...), 0 when it has only this one.
    int m_nWindow = 0;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class CDocTemplate;
    QPointer<CView> m_pView;
};

class CMDIFrameWnd : public QMainWindow, public CCmdTarget {
    Q_OBJECT
public:
    /// Which menu bar a menu belongs to: no document open, a document active, or both.
    enum class MenuBar { NoDocument, Document, Both };

    CMDIFrameWnd();
    ~CMDIFrameWnd() override;

    /// Makes the window: the title is the first line of string resourceId and the icon is icon
    /// resourceId; calls PreCreateWindow, creates the MDI area, then OnCreate. Returns 0 when
    /// either fails. parent and context are accepted for the program's own use and ignored.
    int LoadFrame(int resourceId, unsigned style = kDefaultFrameStyle, QWidget* parent = nullptr,
                  void* context = nullptr);
    /// May change the creation parameters; returns nonzero to go on. The base changes nothing.
    virtual int PreCreateWindow(CREATESTRUCT& cs);
    /// Creates the window's contents; returns 0 to go on, -1 to fail. The base creates the MDI
    /// area; a derived frame calls it first, then adds its bars.
    virtual int OnCreate();

    /// The active (or, while the main window is inactive, the current) child frame.
    CMDIChildWnd* MDIGetActive() const;
    CView* GetActiveView() const;
    CDocument* GetActiveDocument() const;
    /// Every child frame, in creation order.
    std::vector<CMDIChildWnd*> ChildFrames() const;
    /// Adds a child frame to the MDI area and shows it.
    void AddChildFrame(CMDIChildWnd* frame);

    /// The one action of this id, made on first use: object name "command<id>", status tip the
    /// command's prompt, tooltip the text after the prompt's line break (when there is one).
    /// Triggering it routes the command.
    QAction* CommandAction(int id);
    /// Adds a menu to the menu bar; menus show in the order they were added.
    QMenu* AddMenu(const QString& title, MenuBar bar);
    /// Adds the command's action to the menu with this text ("&New\tCtrl+N").
    QAction* AddMenuCommand(QMenu* menu, int id, const QString& text);
    /// Adds the recent-file list at the end of the menu: the grayed placeholder "Recent File"
    /// while the list is empty, its entries otherwise.
    void AddRecentFileList(QMenu* menu);
    /// Adds the list of open windows at the end of the menu, after a separator: "&1 title" to
    /// "&9 title" in creation order, the active one checked, then "&More Windows..." when there
    /// are more than nine. Rebuilt whenever the menu opens.
    void AddWindowList(QMenu* menu);
    /// The "Select Window" dialog of "More Windows...": every window; OK activates the one
    /// chosen.
    void OnWindowMore();
    /// Activates a child frame, restoring it when it is minimised.
    void ActivateChild(CMDIChildWnd* frame);
    /// Adds a key to the command's action; keys work whichever menus show.
    void AddAccelerator(const QKeySequence& keys, int id);
    /// A bar that ID_VIEW_TOOLBAR / ID_VIEW_STATUS_BAR style commands show and hide: the frame
    /// handles the id, checked while the bar is visible.
    void AddControlBarToggle(int id, QWidget* bar);

    /// Runs the command if something handles it and it is enabled; returns whether it ran.
    bool RouteCommand(int id);
    /// The command's state from the routing.
    CCmdUI QueryCommand(int id);
    /// Refreshes the enabled and checked state of every action.
    void UpdateCommandUI();
    /// Puts the menus of the fitting menu bar on the bar, and updates the title and the command
    /// states.
    void UpdateMenus();
    /// "Zorvane" or, with a document active, "Zorvane - Zorvane1" (with the active document's
    /// modified mark: "Zorvane - Zorvane1*").
    void OnUpdateFrameTitle();

    /// Window menu handlers (mapped by the base): a new window on the active document,
    /// cascade, tile, arrange icons.
    void OnWindowNew();

    /// Routing: active child frame (view, document, frame), this frame's table, application.
    bool OnCmdMsg(int id, CCmdUI* ui) override;

    /// The first line of the title string.
    QString m_strTitle;
    int m_nIDHelp = 0; // resource id given to LoadFrame

protected:
    void closeEvent(QCloseEvent* event) override;
    /// Shows the prompt of a disabled menu item under the pointer, which the menus leave out.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateRecentFileMenus();
    /// Arrange Icons: minimised windows in a row along the bottom, on top of the others;
    /// returns the row's height (0 without any).
    int ArrangeIcons();
    /// After Tile: the tiles squeezed into the space above the row of icons.
    void ArrangeIconsBelowTiles();
    void UpdateWindowList();
    /// A minimised active window gives way to the next one that is not minimised.
    void OnChildStateChanged(CMDIChildWnd* frame);

    QMdiArea* m_pMdiArea = nullptr;
    bool m_bDestroying = false;
    std::map<int, QAction*> m_actions;
    struct MenuEntry {
        QMenu* menu;
        MenuBar bar;
    };
    std::vector<MenuEntry> m_menus;
    struct RecentFileSlot {
        QPointer<QMenu> menu;
        QAction* placeholder;
        std::vector<QAction*> entries;
    };
    std::vector<RecentFileSlot> m_recentSlots;
    struct WindowListSlot {
        QPointer<QMenu> menu;
        QAction* separator;
        std::vector<QAction*> entries;
    };
    std::vector<WindowListSlot> m_windowSlots;
};

} // namespace zorvane
