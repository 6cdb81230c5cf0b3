// Command tables and the wait cursor.
//
// Every object that can take commands (application, frames, documents, views, dialogs) is a
// CCmdTarget with a table of handlers by command id. A frame routes an id through the active
// view, its document, the child frame, the main frame and the application; the first table that
// has the id handles it. An id that no table has shows disabled, and its keys do nothing.
#pragma once

#include <functional>
#include <map>

namespace zorvane {

/// The state of a command's menu items, buttons and keys, as the update handlers set it.
class CCmdUI {
public:
    explicit CCmdUI(int id) : m_nID(id) {}

    void Enable(bool on = true) { m_bEnabled = on; }
    /// 0 unchecked, 1 checked; a command that never calls this is not checkable.
    void SetCheck(int check = 1) { m_nCheck = check; }

    int m_nID;
    bool m_bHandled = false; // some table has the id
    bool m_bEnabled = false; // handled and enabled
    int m_nCheck = -1;       // -1 not checkable
};

class CCmdTarget {
public:
    using CommandHandler = std::function<void()>;
    using UpdateHandler = std::function<void(CCmdUI*)>;

    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    /// Adds an entry to this object's command table; a later entry for the same id replaces it.
    /// Without an update handler the command is always enabled.
    void MapCommand(int id, CommandHandler handler, UpdateHandler update = {});

    /// Routing step: looks the id up in this object's table (and, in derived classes, in the
    /// targets this one routes to). With ui == nullptr runs the handler if the command is
    /// enabled; otherwise fills *ui. Returns whether a table had the id.
    virtual bool OnCmdMsg(int id, CCmdUI* ui);

    /// Shows the wait cursor. Begins and ends nest across the whole program: the wait cursor
    /// shows while begins outnumber ends, and an end without a begin changes nothing.
    void BeginWaitCursor();
    void EndWaitCursor();
    /// Begins not yet ended.
    static int WaitCursorDepth();

protected:
    /// This object's own table only.
    bool DispatchOwn(int id, CCmdUI* ui);

private:
    struct Entry {
        CommandHandler handler;
        UpdateHandler update;
    };
    std::map<int, Entry> m_commands;
};

} // namespace zorvane
