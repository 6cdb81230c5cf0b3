// A document window: one view of a document inside the main frame.
#pragma once

#include "shell/framework/frames.h"

namespace zorvane {

class CChildFrame : public CMDIChildWnd {
    Q_OBJECT
public:
    CChildFrame();
    ~CChildFrame() override;

    /// Passes the creation parameters on unchanged.
    int PreCreateWindow(CREATESTRUCT& cs) override;
};

} // namespace zorvane
