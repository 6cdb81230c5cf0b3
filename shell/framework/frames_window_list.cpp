// The Window menu's list of open windows, the "More Windows..." chooser, and the active
// child when one is minimised.
#include "shell/framework/frames.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace zorvane {

// Call this when the rest of the menu is complete: UpdateWindowList appends its entries at the
// end, so an item added later would end up between the separator and the list after the next
// rebuild.
void CMDIFrameWnd::AddWindowList(QMenu* menu) {
    if (menu == nullptr) {
        return;
    }
    QAction* separator = menu->addSeparator();
    m_windowSlots.push_back(WindowListSlot{menu, separator, {}});
    UpdateWindowList();
}

// Rebuilds the list from scratch in each registered menu that still exists. Unlike the recent-file
// entries, these actions are made here, so the old ones are deleted as well as removed.
void CMDIFrameWnd::UpdateWindowList() {
    constexpr std::size_t kListed = 9;
    const std::vector<CMDIChildWnd*> frames = ChildFrames();
    CMDIChildWnd* active = MDIGetActive();
    for (WindowListSlot& slot : m_windowSlots) {
        if (!slot.menu) {
            continue;
        }
        for (QAction* entry : slot.entries) {
            slot.menu->removeAction(entry);
            entry->deleteLater(); // it may be the one being triggered
        }
        slot.entries.clear();
        slot.separator->setVisible(!frames.empty());
        for (std::size_t i = 0; i < frames.size() && i < kListed; ++i) {
            // The menu entry can outlive the window, so the handler holds a guarded pointer and
            // does nothing once the window is gone.
            QPointer<CMDIChildWnd> frame(frames[i]);
            // The ampersand before the number makes the digit the access key, and those in the
            // title are doubled so that they show as text: window 2 titled "A&B" becomes "&2
            // A&&B". The title is filled in last, so a percent sign in it is not taken for a place
            // marker.
            auto* entry =
                new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(
                                ShownTitle(frame).replace(QLatin1Char('&'), QStringLiteral("&&"))),
                            slot.menu);
            entry->setObjectName(QStringLiteral("window%1").arg(i + 1));
            entry->setStatusTip(QStringLiteral("Activate this window"));
            entry->setCheckable(true);
            entry->setChecked(frames[i] == active);
            connect(entry, &QAction::triggered, this, [this, frame] {
                if (frame) {
                    ActivateChild(frame);
                }
            });
            slot.menu->addAction(entry);
            slot.entries.push_back(entry);
        }
        if (frames.size() > kListed) {
            auto* more = new QAction(QStringLiteral("&More Windows..."), slot.menu);
            more->setObjectName(QStringLiteral("moreWindows"));
            more->setStatusTip(QStringLiteral("Select a window from all open windows"));
            // The active window is not among the nine listed: the check goes here.
            more->setCheckable(true);
            // With twelve windows and the tenth active, the search of the first nine ends at begin
            // + 9 and the check is set; with the third active it stops earlier and the check stays
            // off.
            more->setChecked(std::find(frames.begin(), frames.begin() + kListed, active) ==
                             frames.begin() + kListed);
            connect(more, &QAction::triggered, this, [this] { OnWindowMore(); });
            slot.menu->addAction(more);
            slot.entries.push_back(more);
        }
    }
}

void CMDIFrameWnd::OnWindowMore() {
    const std::vector<CMDIChildWnd*> frames = ChildFrames();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("selectWindowDialog"));
    dialog.setWindowTitle(QStringLiteral("Select Window"));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("windowList"));
    CMDIChildWnd* active = MDIGetActive();
    for (CMDIChildWnd* frame : frames) {
        list->addItem(ShownTitle(frame));
        if (frame == active) {
            list->setCurrentRow(list->count() - 1);
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    // exec runs its own event loop, in which a window may be destroyed. The guarded copies turn
    // null then, while their positions still match the rows of the list.
    std::vector<QPointer<CMDIChildWnd>> guarded(frames.begin(), frames.end());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The row is -1 when nothing is selected, for example when no window was active and the user
    // chose none.
    const int row = list->currentRow();
    if (row >= 0 && static_cast<std::size_t>(row) < guarded.size() && guarded[row]) {
        ActivateChild(guarded[row]);
    }
}

void CMDIFrameWnd::ActivateChild(CMDIChildWnd* frame) {
    if (m_pMdiArea == nullptr || frame == nullptr) {
        return;
    }
    // A minimised window is restored before it is activated, so that the user sees its contents
    // and not just an active title bar.
    if (frame->isMinimized()) {
        frame->showNormal();
    }
    m_pMdiArea->setActiveSubWindow(frame);
}

// Acts only when the active child has just been minimised; other state changes leave the
// activation alone. The frame must not be null.
void CMDIFrameWnd::OnChildStateChanged(CMDIChildWnd* frame) {
    if (m_pMdiArea == nullptr || !frame->isMinimized() || MDIGetActive() != frame) {
        return;
    }
    // As a multiple-document frame does: the next window that is not minimised becomes the
    // target of commands; with none, the minimised one stays active.
    const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList(QMdiArea::CreationOrder);
    const qsizetype at = windows.indexOf(frame);
    for (qsizetype step = 1; step < windows.size(); ++step) {
        // The search wraps round in creation order and does not come back to the frame itself:
        // with four windows and number 2 minimised, steps 1 to 3 try 3, 0 and 1.
        QMdiSubWindow* next = windows.at((at + step) % windows.size());
        if (!next->isMinimized() && !next->isHidden()) {
            m_pMdiArea->setActiveSubWindow(next);
            return;
        }
    }
}

} // namespace zorvane
