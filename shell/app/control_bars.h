// The main frame's control bars: the toolbar with the program's own button images, and the status
// bar with its message pane and the CAP, NUM and SCRL indicators.
#pragma once

#include <QLabel>
#include <QMargins>
#include <QStatusBar>
#include <QToolBar>
#include <span>
#include <vector>

#include "shell/app/styles.h"

class QAction;
class QEvent;

namespace zorvane {

class CMDIFrameWnd;

class CToolBar : public QToolBar {
    Q_OBJECT
public:
    CToolBar();

    /// Makes the bar a child of the frame with this id (object name "bar<id>"). The gripper
    /// style makes it movable; without tooltips styles no button shows a tooltip.
    bool CreateEx(CMDIFrameWnd* parent, unsigned controlStyle, unsigned style,
                  const QMargins& borders, int id);
    /// Fills the bar from toolbar resource resourceId: the frame's command actions with the
    /// images of the strip. A button shows a tooltip only when its command's prompt has one.
    bool LoadToolBar(int resourceId);
    /// Where the bar may be docked (CBRS_ALIGN_* bits).
    void EnableDocking(unsigned alignments);

    /// The button of a command, or nullptr.
    QWidget* ButtonOf(int id) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CMDIFrameWnd* m_pFrame = nullptr;
    bool m_bToolTips = false;
    std::vector<QWidget*> m_silentButtons; // buttons whose command has no tooltip
};

class CStatusBar : public QStatusBar {
    Q_OBJECT
public:
    CStatusBar();
    ~CStatusBar() override;

    /// Makes this the frame's status bar, with this id (object name "bar<id>").
    bool Create(CMDIFrameWnd* parent, unsigned style, int id);
    /// One pane per id: 0 is the message pane (the idle message "Ready"), any other id an
    /// indicator showing its string. Fails when an indicator has no string.
    bool SetIndicators(std::span<const int> ids);

    /// The text the message pane shows now: the prompt of a pointed-at command, else "Ready".
    QString MessageText() const;
    /// The indicator pane of this id, or nullptr.
    QLabel* Indicator(int id) const;
    /// Reads the lock keys again: an indicator shows its text while its key is on, nothing while
    /// it is off, and its text dimmed when the window system cannot tell.
    void UpdateIndicators();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_pIdle = nullptr;
    struct Pane {
        int id;
        QLabel* label;
        QString text;
    };
    std::vector<Pane> m_panes;
};

} // namespace zorvane
