// The application object: start-up, the document template, the main frame and the About box.
#pragma once

#include "shell/app/progress_app.h"

namespace zorvane {

class CMainFrame;

/// Does nothing: Qt's widgets need no registration before the first one is made.
void InitCommonControls();

class CZorvaneApp : public CProgressApp {
public:
    /// Maps About, New, Open and Print Setup.
    CZorvaneApp();

    /// Start-up, step by step; 0 ends the program quietly.
    int InitInstance() override;
    /// The main frame's status bar: the progress bar covers it.
    QWidget* GetProgressParent() override;

    void OnAppAbout();

    /// The main window as the program's frame, or nullptr.
    CMainFrame* MainFrame() const;
};

} // namespace zorvane
