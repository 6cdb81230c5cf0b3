// The heatmap of --heatmap, painted with Qt on the offscreen platform when there is no display.
#include <QString>
#include <QtGlobal>

#include "cli/report.h"
#include "render/heatmap.h"
#include "render/qt/export.h"
#include "render/qt/heatmap_painter.h"

namespace zorvane::cli {
namespace {

QtMessageHandler previousHandler = nullptr;

// The offscreen platform warns that it has no runtime folder, which a batch tool does not need.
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

std::string WriteHeatmapFile(const CarryOver& carryOver, const std::string& details,
                             const std::string& path) {
    const auto format = HeatmapFormatOf(path);
    if (!format) {
        return "the file name must end in .png or .svg";
    }
    previousHandler = qInstallMessageHandler(QuietHandler);
    std::string reason;
    {
        GuiApplicationScope application;
        reason = WriteHeatmap(MakeHeatmapData(carryOver, details), path, *format);
    }
    qInstallMessageHandler(previousHandler);
    return reason;
}

} // namespace zorvane::cli
