// The frame's menus: adding menus and commands, the prompts of disabled items, and the menu
// bar that fits whether a document is open.
#include "shell/framework/frames.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusTipEvent>
#include <QTimer>

namespace zorvane {

QMenu* CMDIFrameWnd::AddMenu(const QString& title, MenuBar bar) {
    QMenu* menu = menuBar()->addMenu(title);
    QString name = title;
    name.remove(QLatin1Char('&'));
    name.remove(QLatin1Char(' '));
    const char* suffix = bar == MenuBar::NoDocument ? "Main"
                         : bar == MenuBar::Document ? "Document"
                                                    : "";
    menu->setObjectName(QStringLiteral("menu%1%2").arg(name, QLatin1String(suffix)));
    connect(menu, &QMenu::aboutToShow, this, [this] {
        UpdateRecentFileMenus();
        UpdateWindowList();
        UpdateCommandUI();
    });
    menu->installEventFilter(this);
    m_menus.push_back(MenuEntry{menu, bar});
    UpdateMenus();
    return menu;
}

QAction* CMDIFrameWnd::AddMenuCommand(QMenu* menu, int id, const QString& text) {
    QAction* action = CommandAction(id);
    if (action->text().isEmpty()) {
        action->setText(text);
    }
    if (menu != nullptr) {
        menu->addAction(action);
    }
    return action;
}

bool CMDIFrameWnd::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            const auto* move = static_cast<QMouseEvent*>(event);
            QAction* action = menu->actionAt(move->position().toPoint());
            if (action != nullptr && !action->isEnabled() && !action->isSeparator() &&
                !action->statusTip().isEmpty()) {
                // After the menu's own handling, which clears the prompt on a disabled item.
                QPointer<CMDIFrameWnd> self(this);
                const QString prompt = action->statusTip();
                QTimer::singleShot(0, this, [self, prompt] {
                    if (self) {
                        QStatusTipEvent tip(prompt);
                        QCoreApplication::sendEvent(self, &tip);
                    }
                });
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMDIFrameWnd::UpdateMenus() {
    if (m_bDestroying) {
        return;
    }
    const bool hasDocument = !ChildFrames().empty();
    // Only the menus of the fitting bar are on the menu bar: a menu that were merely hidden
    // would still hold its underlined letter, and "&File", "&View" and "&Help" of both bars
    // would then take Alt+F, Alt+V and Alt+H from each other, so that neither opens.
    QList<QAction*> fitting;
    for (const MenuEntry& entry : m_menus) {
        if (entry.bar == MenuBar::Both || (entry.bar == MenuBar::Document) == hasDocument) {
            fitting.append(entry.menu->menuAction());
        }
    }
    QMenuBar* bar = menuBar();
    if (bar->actions() != fitting) {
        for (QAction* action : bar->actions()) {
            bar->removeAction(action);
        }
        bar->addActions(fitting);
    }
    UpdateRecentFileMenus();
    UpdateWindowList();
    OnUpdateFrameTitle();
    UpdateCommandUI();
}

} // namespace zorvane
