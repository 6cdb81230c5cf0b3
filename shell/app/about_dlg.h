// The About box: the application icon, "Zorvane Version 1.0" and OK.
#pragma once

#include "shell/framework/dialog.h"

namespace zorvane {

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace zorvane
