// The main frame: menu bars 128 and 129, the accelerator table, the toolbar and the status bar
// around the document windows.
#pragma once

#include "shell/app/control_bars.h"
#include "shell/framework/frames.h"

namespace zorvane {

class CMainFrame : public CMDIFrameWnd {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    /// Passes the creation parameters on unchanged.
    int PreCreateWindow(CREATESTRUCT& cs) override;
    /// The frame's contents: menus and accelerators, then toolbar and status bar. -1 on failure.
    int OnCreate() override;

    CStatusBar m_wndStatusBar;
    CToolBar m_wndToolBar;

private:
    void BuildMenus();
};

} // namespace zorvane
