#include "shell/app/progress_app.h"

#include <QPaintEvent>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace zorvane {

CProgressCtrl::CProgressCtrl() {
    // A plain smooth bar: no text, so that nothing but the bar's length changes.
    setTextVisible(false);
    setRange(0, 100);
}

bool CProgressCtrl::Create(unsigned style, const QRect& rect, QWidget* parent, int id) {
    if (parent == nullptr)
        return false;
    setParent(parent);
    setObjectName(QStringLiteral("progress%1").arg(id));
    setGeometry(rect);
    // Only WS_VISIBLE would show it at once; every caller creates it hidden.
    setVisible(false);
    (void)style;
    return true;
}

void CProgressCtrl::SetRange(int lower, int upper) {
    setRange(lower, upper);
}

void CProgressCtrl::SetPos(int pos) {
    setValue(pos);
    // QProgressBar skips the repaint when the change is narrower than a chunk; a position is
    // shown anyway, since no event loop runs to paint it later.
    if (isVisible() && m_nPaintedPos != value())
        repaint();
    emit positionSet(pos);
}

void CProgressCtrl::paintEvent(QPaintEvent* event) {
    m_nPaintedPos = value();
    QProgressBar::paintEvent(event);
}

CProgressApp::CProgressApp() : m_bProgressEnabled(1), m_bProgressLocked(0) {}

CProgressApp::~CProgressApp() {
    delete m_pProgress.data();
}

int CProgressApp::InitInstance() {
    CreateProgress();
    return CWinApp::InitInstance();
}

void CProgressApp::CreateProgress() {
    delete m_pProgress.data();
    m_pProgress = new CProgressCtrl();
    // Without a host the control would become a window of its own: leave the indicator out.
    if (!m_pProgress->Create(WS_CHILD | PBS_SMOOTH, QRect(0, 0, 0, 0), GetProgressParent(), 1)) {
        delete m_pProgress.data();
        m_pProgress = nullptr;
        return;
    }
    m_pProgress->SetStep(1);
    m_pProgress->SetRange(0, 100);
    PlaceProgress();
    if (m_pProgress && m_bProgressEnabled && !m_bProgressLocked) {
        m_pProgress->hide();
        WaitCursorOwner()->EndWaitCursor();
    }
}

QRect CProgressApp::GetProgressRect() {
    QWidget* parent = GetProgressParent();
    if (parent == nullptr)
        return {};
    const QRect window = parent->frameGeometry();
    return QRect(0, 0, window.width(), window.height());
}

QWidget* CProgressApp::GetProgressParent() {
    return GetMainWnd();
}

void CProgressApp::PlaceProgress() {
    if (!Usable())
        return;
    m_pProgress->setGeometry(GetProgressRect());
}

void CProgressApp::ShowProgress(int bShow) {
    if (!Usable() || m_bProgressLocked)
        return;
    if (bShow) {
        PlaceProgress();
        m_pProgress->raise();
        m_pProgress->show();
        // Paint it now: the task that follows dispatches no events.
        m_pProgress->repaint();
        WaitCursorOwner()->BeginWaitCursor();
    } else {
        m_pProgress->hide();
        WaitCursorOwner()->EndWaitCursor();
    }
}

void CProgressApp::BeginProgress(int from, int to) {
    if (!Usable() || m_bProgressLocked)
        return;
    m_nProgressPercent = 0;
    m_nProgressCount = 0;
    const std::int64_t total = std::int64_t{to} - from;
    m_nProgressTotal = static_cast<int>(std::clamp<std::int64_t>(
        total, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    m_pProgress->SetPos(0);
}

void CProgressApp::StepProgress() {
    if (!Usable() || m_nProgressTotal <= 0)
        return;
    if (m_nProgressCount < std::numeric_limits<int>::max())
        ++m_nProgressCount;
    // Steps past the total stay at 100, where the control's range ends anyway.
    const auto percent = static_cast<int>(
        std::min<std::int64_t>(std::int64_t{m_nProgressCount} * 100 / m_nProgressTotal, 100));
    if (percent > m_nProgressPercent) {
        m_nProgressPercent = percent;
        m_pProgress->SetPos(percent);
    }
}

CCmdTarget* CProgressApp::WaitCursorOwner() {
    auto* host = dynamic_cast<CCmdTarget*>(GetProgressParent());
    return host != nullptr ? host : this;
}

} // namespace zorvane
