// The frame's command routing: the action of each command, its keys, the control bars'
// toggles, and a command sent to the active child, its view, the frame and the application.
#include "shell/framework/frames.h"

#include "shell/framework/resource_strings.h"
#include "shell/framework/win_app.h"

namespace zorvane {

QAction* CMDIFrameWnd::CommandAction(int id) {
    auto it = m_actions.find(id);
    if (it != m_actions.end()) {
        return it->second;
    }
    auto* action = new QAction(this);
    action->setObjectName(QStringLiteral("command%1").arg(id));
    action->setStatusTip(CommandPrompt(id));
    const QString tooltip = CommandTooltip(id);
    if (!tooltip.isEmpty()) {
        action->setToolTip(tooltip);
    }
    action->setEnabled(false);
    connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
    // On the window itself, so that the keys work whichever menus show.
    addAction(action);
    m_actions.emplace(id, action);
    return action;
}

void CMDIFrameWnd::AddAccelerator(const QKeySequence& keys, int id) {
    QAction* action = CommandAction(id);
    QList<QKeySequence> shortcuts = action->shortcuts();
    if (!shortcuts.contains(keys)) {
        shortcuts.append(keys);
    }
    action->setShortcuts(shortcuts);
}

void CMDIFrameWnd::AddControlBarToggle(int id, QWidget* bar) {
    QPointer<QWidget> guarded(bar);
    QAction* action = CommandAction(id);
    action->setCheckable(true);
    MapCommand(
        id,
        [guarded] {
            if (guarded) {
                guarded->setVisible(guarded->isHidden());
            }
        },
        [guarded](CCmdUI* ui) {
            ui->Enable(!guarded.isNull());
            ui->SetCheck(guarded && !guarded->isHidden() ? 1 : 0);
        });
}

bool CMDIFrameWnd::RouteCommand(int id) {
    const CCmdUI state = QueryCommand(id);
    if (!state.m_bEnabled) {
        UpdateCommandUI();
        return false;
    }
    QPointer<CMDIFrameWnd> self(this);
    OnCmdMsg(id, nullptr);
    if (self) {
        UpdateCommandUI();
    }
    return true;
}

CCmdUI CMDIFrameWnd::QueryCommand(int id) {
    CCmdUI ui(id);
    OnCmdMsg(id, &ui);
    return ui;
}

void CMDIFrameWnd::UpdateCommandUI() {
    for (const auto& [id, action] : m_actions) {
        const CCmdUI ui = QueryCommand(id);
        action->setEnabled(ui.m_bEnabled);
        if (ui.m_nCheck >= 0) {
            action->setCheckable(true);
            action->setChecked(ui.m_nCheck == 1);
        }
    }
}

bool CMDIFrameWnd::OnCmdMsg(int id, CCmdUI* ui) {
    if (CMDIChildWnd* child = MDIGetActive()) {
        if (child->OnCmdMsg(id, ui)) {
            return true;
        }
    }
    if (DispatchOwn(id, ui)) {
        return true;
    }
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(id, ui);
}

} // namespace zorvane
