#include "cli/quiet_gui.h"

#include <QString>
#include <QtGlobal>

namespace zorvane::cli {
namespace {

QtMessageHandler previousHandler = nullptr;

void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg &&
        message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR"))) {
        return;
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

} // namespace

// The handler is in place before the application starts and until it has ended.
QuietGuiScope::QuietGuiScope() {
    // The tool draws on its own offscreen platform whatever QT_QPA_PLATFORM says: a platform
    // that needs a display (or does not exist) would abort it, and "minimal" draws no letters.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    previousHandler = qInstallMessageHandler(QuietHandler);
    application_ = std::make_unique<GuiApplicationScope>();
}

QuietGuiScope::~QuietGuiScope() {
    application_.reset();
    qInstallMessageHandler(previousHandler);
}

} // namespace zorvane::cli
