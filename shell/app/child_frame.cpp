/*
 * Defines a document window that leaves creation entirely to its base class CMDIChildWnd.
 */
#include "shell/app/child_frame.h"

namespace zorvane {

CChildFrame::CChildFrame() = default;
CChildFrame::~CChildFrame() = default;

int CChildFrame::PreCreateWindow(CREATESTRUCT& cs) {
    return CMDIChildWnd::PreCreateWindow(cs);
}

} // namespace zorvane
