// The recent-file lists of the File menus.
#include "shell/framework/frames.h"

#include <QMenu>

#include "resources/resource.h"
#include "shell/framework/recent_files.h"
#include "shell/framework/win_app.h"

namespace zorvane {

// The disabled placeholder stays in the menu for good: it marks the place where entries go in and
// is shown when there are none.
void CMDIFrameWnd::AddRecentFileList(QMenu* menu) {
    if (menu == nullptr) {
        return;
    }
    auto* placeholder = new QAction(QStringLiteral("Recent File"), menu);
    placeholder->setObjectName(QStringLiteral("recentFilePlaceholder"));
    placeholder->setEnabled(false);
    menu->addAction(placeholder);
    m_recentSlots.push_back(RecentFileSlot{menu, placeholder, {}});
    UpdateRecentFileMenus();
}

void CMDIFrameWnd::UpdateRecentFileMenus() {
    CWinApp* app = AfxGetApp();
    const CRecentFileList* list = app != nullptr ? app->RecentFileList() : nullptr;
    const int count = list != nullptr ? list->Count() : 0;
    for (int i = 0; i < count; ++i) {
        // Each MRU command has one action, so the text set here appears in every menu that the
        // loop below puts it in.
        QAction* action = CommandAction(res::ID_FILE_MRU_FIRST + i);
        action->setText(list->MenuText(i));
    }
    for (RecentFileSlot& slot : m_recentSlots) {
        if (!slot.menu) {
            continue;
        }
        // Entries are only taken out of the menu, not deleted, because they are the commands' own
        // actions and are inserted again below.
        for (QAction* entry : slot.entries) {
            slot.menu->removeAction(entry);
        }
        slot.entries.clear();
        for (int i = 0; i < count; ++i) {
            QAction* action = CommandAction(res::ID_FILE_MRU_FIRST + i);
            // Each entry goes in just above the placeholder, so entry 0 stays on top.
            slot.menu->insertAction(slot.placeholder, action);
            slot.entries.push_back(action);
        }
        slot.placeholder->setVisible(count == 0);
    }
}

} // namespace zorvane
