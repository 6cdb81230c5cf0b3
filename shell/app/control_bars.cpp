/*
 * Fills the frame's toolbar and status bar from the resource tables and keeps the indicators
 * current. The toolbar must be created before it is loaded, because creation stores the frame
 * whose command actions become the buttons. Once the status bar has its panes, an event filter on
 * the application object makes it read the lock keys again and rewrite the pane texts. The toolbar
 * uses a filter of its own, on single buttons, to suppress tooltips.
 */
#include "shell/app/control_bars.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QToolButton>
#include <algorithm>

#include "resources/commands.h"
#include "resources/images.h"
#include "resources/resource.h"
#include "shell/app/lock_keys.h"
#include "shell/framework/frames.h"

namespace zorvane {

namespace {

// Each bit is tested by itself, so left and top together allow both sides, while 0 gives an empty
// set.
Qt::ToolBarAreas AreasOf(unsigned alignments) {
    Qt::ToolBarAreas areas;
    if (alignments & CBRS_ALIGN_LEFT)
        areas |= Qt::LeftToolBarArea;
    if (alignments & CBRS_ALIGN_TOP)
        areas |= Qt::TopToolBarArea;
    if (alignments & CBRS_ALIGN_RIGHT)
        areas |= Qt::RightToolBarArea;
    if (alignments & CBRS_ALIGN_BOTTOM)
        areas |= Qt::BottomToolBarArea;
    return areas;
}

// An id without a lock key gives no value, which UpdateIndicators treats like a key of unknown
// state: its text shows dimmed.
std::optional<LockKey> LockKeyOf(int id) {
    switch (id) {
    case res::ID_INDICATOR_CAPS:
        return LockKey::Caps;
    case res::ID_INDICATOR_NUM:
        return LockKey::Num;
    case res::ID_INDICATOR_SCRL:
        return LockKey::Scroll;
    default:
        return std::nullopt;
    }
}

} // namespace

CToolBar::CToolBar() = default;

bool CToolBar::CreateEx(CMDIFrameWnd* parent, unsigned controlStyle, unsigned style,
                        const QMargins& borders, int id) {
    if (parent == nullptr)
        return false;
    (void)controlStyle; // Qt's tool buttons are flat already
    // LoadToolBar and ButtonOf give up while this is null, so it must be set before either is
    // called.
    m_pFrame = parent;
    setParent(parent);
    setObjectName(QStringLiteral("bar%1").arg(id));
    setWindowTitle(QStringLiteral("Toolbar"));
    setContentsMargins(borders);
    setIconSize(QSize(res::kToolbarImageWidth, res::kToolbarImageHeight));
    setMovable((style & CBRS_GRIPPER) != 0);
    setFloatable((style & CBRS_SIZE_DYNAMIC) != 0);
    m_bToolTips = (style & CBRS_TOOLTIPS) != 0;
    setVisible((style & WS_VISIBLE) != 0);
    return true;
}

bool CToolBar::LoadToolBar(int resourceId) {
    if (m_pFrame == nullptr || resourceId != res::IDR_MAINFRAME)
        return false;
    const QImage strip = res::ToolbarStrip();
    int image = 0;
    for (int id : res::ToolbarButtons()) {
        // A separator uses up no picture, so image counts buttons only. With images 18 pixels wide
        // the third button copies from x = 36, however many separators come before it.
        if (id == res::ID_SEPARATOR) {
            addSeparator();
            continue;
        }
        QAction* action = m_pFrame->CommandAction(id);
        action->setIcon(QIcon(
            QPixmap::fromImage(strip.copy(image++ * res::kToolbarImageWidth, 0,
                                          res::kToolbarImageWidth, res::kToolbarImageHeight))));
        // The menus show text only.
        action->setIconVisibleInMenu(false);
        addAction(action);
        // A tool button shows its action's text when the action has no tooltip of its own; the
        // program's own commands have none and must stay silent.
        QWidget* button = widgetForAction(action);
        // Without the tooltip style every button lands in the silent list, whatever its command's
        // prompt holds.
        if (button != nullptr && (!m_bToolTips || res::Tooltip(id).isEmpty())) {
            button->installEventFilter(this);
            m_silentButtons.push_back(button);
        }
    }
    // The button table and the strip must agree in number. On a mismatch the call fails, but the
    // buttons already added stay on the bar.
    return image == res::kToolbarImageCount;
}

void CToolBar::EnableDocking(unsigned alignments) {
    setAllowedAreas(AreasOf(alignments));
}

QWidget* CToolBar::ButtonOf(int id) const {
    if (m_pFrame == nullptr)
        return nullptr;
    // An action that is not on this bar has no widget here, which gives nullptr.
    return widgetForAction(m_pFrame->CommandAction(id));
}

bool CToolBar::eventFilter(QObject* watched, QEvent* event) {
    // Returning true ends the tooltip event before the button can act on it; other events take the
    // normal way.
    if (event->type() == QEvent::ToolTip &&
        std::find(m_silentButtons.begin(), m_silentButtons.end(), watched) != m_silentButtons.end())
        return true;
    return QToolBar::eventFilter(watched, event);
}

CStatusBar::CStatusBar() = default;

CStatusBar::~CStatusBar() {
    // qApp is null once the application object is gone, and a bar may outlive it.
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

bool CStatusBar::Create(CMDIFrameWnd* parent, unsigned style, int id) {
    if (parent == nullptr)
        return false;
    setObjectName(QStringLiteral("bar%1").arg(id));
    parent->setStatusBar(this);
    setVisible((style & WS_VISIBLE) != 0);
    return true;
}

bool CStatusBar::SetIndicators(std::span<const int> ids) {
    for (int id : ids) {
        if (id == res::ID_SEPARATOR) {
            // A repeated 0 adds no second message pane.
            if (m_pIdle == nullptr) {
                // Shown while no prompt is: a temporary message hides it, clearing brings it back.
                m_pIdle = new QLabel(res::LoadString(res::AFX_IDS_IDLEMESSAGE), this);
                m_pIdle->setObjectName(QStringLiteral("idleMessage"));
                // Stretch 1 gives the message pane the spare width, while the indicators keep to
                // the right as permanent widgets that a temporary message does not cover.
                addWidget(m_pIdle, 1);
            }
            continue;
        }
        const QString text = res::LoadString(id);
        // Panes added before the failing id remain, but the event filter is not installed.
        if (text.isEmpty())
            return false;
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("indicator%1").arg(id));
        label->setAlignment(Qt::AlignCenter);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The pane keeps its width whether its text shows or not.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(text) + 12);
        addPermanentWidget(label);
        m_panes.push_back({id, label, text});
    }
    // Filtering the application object lets the bar notice keys pressed in other widgets too. A
    // repeated call does not install the filter twice.
    if (qApp != nullptr)
        qApp->installEventFilter(this);
    UpdateIndicators();
    return true;
}

QString CStatusBar::MessageText() const {
    const QString message = currentMessage();
    if (!message.isEmpty() || m_pIdle == nullptr)
        return message;
    return m_pIdle->text();
}

QLabel* CStatusBar::Indicator(int id) const {
    for (const Pane& pane : m_panes) {
        if (pane.id == id)
            return pane.label;
    }
    return nullptr;
}

void CStatusBar::UpdateIndicators() {
    for (Pane& pane : m_panes) {
        const std::optional<LockKey> key = LockKeyOf(pane.id);
        const std::optional<bool> on = key ? LockKeyState(*key) : std::nullopt;
        // Three cases: on shows the text, off clears it but leaves the label enabled, and no value
        // falls back to true here, then dims the label below.
        pane.label->setText(on.value_or(true) ? pane.text : QString());
        pane.label->setEnabled(on.has_value());
    }
}

bool CStatusBar::eventFilter(QObject* watched, QEvent* event) {
    // The filter only watches: after a refresh the event still goes to the base class and on to
    // its receiver. Key events count from any object, window activation only from the bar's own
    // window.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ApplicationActivate:
    case QEvent::WindowActivate:
        // The lock keys can change while the program is in the background as well.
        if (watched == window() || event->type() != QEvent::WindowActivate)
            UpdateIndicators();
        break;
    default:
        break;
    }
    return QStatusBar::eventFilter(watched, event);
}

} // namespace zorvane
