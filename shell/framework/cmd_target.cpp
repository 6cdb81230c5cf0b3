/*
 * Looks up a command id in an object's own table and either runs its handler or reports its state.
 * Both paths compute the state the same way, so a command that shows disabled does not run either.
 * The wait cursor depth is one counter shared by all targets.
 */
#include "shell/framework/cmd_target.h"

#include <QApplication>
#include <QCursor>

namespace zorvane {

namespace {
int g_waitCursorDepth = 0;
}

void CCmdTarget::MapCommand(int id, CommandHandler handler, UpdateHandler update) {
    m_commands[id] = Entry{std::move(handler), std::move(update)};
}

bool CCmdTarget::OnCmdMsg(int id, CCmdUI* ui) {
    return DispatchOwn(id, ui);
}

bool CCmdTarget::DispatchOwn(int id, CCmdUI* ui) {
    auto it = m_commands.find(id);
    if (it == m_commands.end()) {
        return false;
    }
    // Copies, so that a handler may change this table (or delete this object) while it runs.
    CommandHandler handler = it->second.handler;
    UpdateHandler update = it->second.update;
    CCmdUI state(id);
    state.m_bHandled = true;
    state.m_bEnabled = static_cast<bool>(handler);
    if (update) {
        update(&state);
    }
    if (ui != nullptr) {
        *ui = state;
        return true;
    }
    // A disabled command does not run, yet the result is still true, so routing stops at this
    // table. The handler is tested again because update may enable an entry whose handler is
    // empty, and calling an empty std::function throws.
    if (state.m_bEnabled && handler) {
        handler();
    }
    return true;
}

void CCmdTarget::BeginWaitCursor() {
    if (g_waitCursorDepth++ == 0 && qApp != nullptr) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
}

void CCmdTarget::EndWaitCursor() {
    if (g_waitCursorDepth == 0) {
        return;
    }
    if (--g_waitCursorDepth == 0 && qApp != nullptr) {
        QApplication::restoreOverrideCursor();
    }
}

int CCmdTarget::WaitCursorDepth() {
    return g_waitCursorDepth;
}

} // namespace zorvane
