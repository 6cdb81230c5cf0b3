// What the window tests share: the real application object, started on the offscreen platform
// as the program starts it, with its message boxes recorded instead of shown; commands routed
// through the main frame; drawing what is pending; resident memory.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

#include "shell/app/zorvane_app.h"

namespace zorvane {
class CMainFrame;
class CZorvaneDoc;
class CZorvaneView;
} // namespace zorvane

namespace zorvane::hardening {

class HardeningApp : public CZorvaneApp {
public:
    QMessageBox::StandardButton MessageBox(const QString& text, QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons) override;
    /// Every message shown so far, in order.
    QStringList messages;
};

/// main() of a window test: `beforeApplication` (may be empty) runs first, while the process
/// has one thread; then a QApplication on the offscreen platform, the application object
/// started, the tests, and the teardown in the order the framework's Run keeps.
/// A test binary started with ZORVANE_HARDENING_CHILD set runs `child` instead of the tests
/// and returns its status.
int RunWindowTests(int argc, char** argv, const std::function<void()>& beforeApplication = {},
                   const std::function<int()>& child = {});

HardeningApp& App();
CMainFrame& Frame();

/// Routes the command through the main frame as a menu item would; returns whether it ran.
bool Command(int id);
/// File New: the new document, its first view drawn.
CZorvaneDoc* NewDocument();
/// The document's first view.
CZorvaneView* FirstView(CZorvaneDoc* doc);
/// Runs every pending OnDraw and every deferred deletion.
void DrawPending();

/// Resident memory of this process in kilobytes (VmRSS), after handing freed memory back.
long ResidentKilobytes();

/// Whether this build runs under AddressSanitizer (resident memory then says nothing).
bool UnderAddressSanitizer();

} // namespace zorvane::hardening
