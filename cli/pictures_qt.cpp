// Pictures through the Qt export, on the offscreen platform when there is no display.
#include "cli/pictures.h"

#include <QtGlobal>

#include "render/qt/export.h"

namespace zorvane::cli {
namespace {

QtMessageHandler previousHandler = nullptr;

// The offscreen platform warns that it has no runtime folder, which a batch tool does not
// need: that warning is dropped, every other message goes on as before.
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

bool PicturesAvailable() {
    return true;
}

std::vector<std::string> WritePictures(const PictureOptions& options,
                                       const std::function<void(Surface&)>& draw) {
    std::vector<std::string> failures;
    const auto files = options.Files();
    if (files.empty()) {
        return failures;
    }
    previousHandler = qInstallMessageHandler(QuietHandler);
    {
        GuiApplicationScope application;
        for (const auto& [option, path] : files) {
            const PictureFormat format = option == "--png"   ? PictureFormat::Png
                                         : option == "--svg" ? PictureFormat::Svg
                                                             : PictureFormat::Pdf;
            std::string error;
            if (!ExportPicture(format, path, draw, &error)) {
                failures.push_back(option + ": " + error);
            }
        }
    }
    qInstallMessageHandler(previousHandler);
    return failures;
}

} // namespace zorvane::cli
