#include "render/qt/heatmap_painter.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSaveFile>
#include <QString>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

namespace zorvane {

namespace {

// Layout in pixels.
constexpr int kCellWidth = 44;
constexpr int kCellHeight = 52;
constexpr int kPanelWidth = kLevelCount * kCellWidth;
constexpr int kPanelHeight = kWindowCount * kCellHeight;
constexpr int kPanelTop = 124;
constexpr int kLeftPanel = 104;
constexpr int kPanelGap = 100;
constexpr int kRightPanel = kLeftPanel + kPanelWidth + kPanelGap;
constexpr int kBarLeft = kRightPanel + kPanelWidth + 40;
constexpr int kBarWidth = 26;

const QColor kInk(33, 33, 33);
const QColor kFrame(90, 90, 90);

QFont LabelFont(int pixels, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QColor ToQColor(Rgb rgb) {
    return QColor(rgb.r, rgb.g, rgb.b);
}

// Black or white text, whichever reads better on the background.
QColor TextOn(const QColor& background) {
    const double luminance =
        0.2126 * background.redF() + 0.7152 * background.greenF() + 0.0722 * background.blueF();
    return luminance < 0.45 ? QColor(Qt::white) : kInk;
}

void RotatedText(QPainter& painter, QPointF centre, const QString& text) {
    painter.save();
    painter.translate(centre);
    painter.rotate(-90);
    painter.drawText(QRectF(-200, -12, 400, 24), Qt::AlignCenter, text);
    painter.restore();
}

void PaintPanel(QPainter& painter, int left, const QString& title,
                const SettingTable<double>& values, const SettingTable<int>& counts, double limit) {
    painter.setPen(kInk);
    painter.setFont(LabelFont(18, true));
    painter.drawText(QRect(left, kPanelTop - 34, kPanelWidth, 26), Qt::AlignCenter, title);

    QFont countFont = LabelFont(14);
    for (int row = 0; row < kWindowCount; ++row) {
        for (int j = 0; j < kLevelCount; ++j) {
            const QRect cell(left + j * kCellWidth, kPanelTop + row * kCellHeight, kCellWidth,
                             kCellHeight);
            const QColor fill = ToQColor(DivergingColour(values[row][j], limit));
            painter.fillRect(cell, fill);
            const int count = counts[row][j];
            if (count > 0) {
                painter.setPen(TextOn(fill));
                painter.setFont(countFont);
                painter.drawText(cell, Qt::AlignCenter, QString::number(count));
            }
        }
    }
    // Thin white separators keep neighbouring cells of near-equal colour apart.
    painter.setPen(QPen(QColor(255, 255, 255), 1));
    for (int j = 1; j < kLevelCount; ++j) {
        const int x = left + j * kCellWidth;
        painter.drawLine(x, kPanelTop, x, kPanelTop + kPanelHeight);
    }
    for (int row = 1; row < kWindowCount; ++row) {
        const int y = kPanelTop + row * kCellHeight;
        painter.drawLine(left, y, left + kPanelWidth, y);
    }
    painter.setPen(QPen(kFrame, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(left - 0.5, kPanelTop - 0.5, kPanelWidth + 1, kPanelHeight + 1));

    // Axes: window m down the left, level p along the bottom.
    painter.setPen(kInk);
    painter.setFont(LabelFont(15));
    for (int row = 0; row < kWindowCount; ++row) {
        painter.drawText(QRect(left - 40, kPanelTop + row * kCellHeight, 32, kCellHeight),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(kMinWindow + row));
    }
    painter.setFont(LabelFont(13));
    const int labelTop = kPanelTop + kPanelHeight + 6;
    for (int j = 0; j < kLevelCount; ++j) {
        painter.drawText(QRect(left + j * kCellWidth - 6, labelTop, kCellWidth + 12, 18),
                         Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(LevelLabel(j)));
    }
    painter.setFont(LabelFont(15));
    painter.drawText(QRect(left, labelTop + 24, kPanelWidth, 22), Qt::AlignCenter,
                     QStringLiteral("significance level p"));
    RotatedText(painter, QPointF(left - 62, kPanelTop + kPanelHeight / 2.0),
                QStringLiteral("window m"));
}

void PaintColourBar(QPainter& painter, const ColourScale& scale, const QString& label) {
    const int top = kPanelTop;
    const int bottom = kPanelTop + kPanelHeight;
    // One gradient, +limit at the top, with a stop at every step of the palette (between them
    // the colours mix linearly, as DivergingColour does), so that SVG shows no bands.
    QLinearGradient gradient(QPointF(0, top), QPointF(0, bottom));
    constexpr int kStops = 20;
    for (int k = 0; k <= kStops; ++k) {
        const double t = 1.0 - 2.0 * k / kStops;
        gradient.setColorAt(static_cast<double>(k) / kStops,
                            ToQColor(DivergingColour(t * scale.limit, scale.limit)));
    }
    painter.fillRect(QRect(kBarLeft, top, kBarWidth, kPanelHeight), QBrush(gradient));
    painter.setPen(QPen(kFrame, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(kBarLeft - 0.5, top - 0.5, kBarWidth + 1, kPanelHeight + 1));

    const QFont tickFont = LabelFont(13);
    painter.setFont(tickFont);
    const QFontMetrics metrics(tickFont);
    const double step = scale.ticks.size() > 1 ? scale.ticks[1] - scale.ticks[0] : scale.limit;
    int widest = 0;
    for (double tick : scale.ticks) {
        widest = std::max(widest,
                          metrics.horizontalAdvance(QString::fromStdString(TickLabel(tick, step))));
    }
    for (double tick : scale.ticks) {
        const double y = top + (scale.limit - tick) / (2 * scale.limit) * kPanelHeight;
        painter.setPen(QPen(kFrame, 1));
        painter.drawLine(QPointF(kBarLeft + kBarWidth, y), QPointF(kBarLeft + kBarWidth + 5, y));
        painter.setPen(kInk);
        painter.drawText(QRectF(kBarLeft + kBarWidth + 8, y - 10, 80, 20),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(TickLabel(tick, step)));
    }
    painter.setFont(LabelFont(15));
    // Beside the widest tick label, kept inside the picture.
    const double labelX =
        std::min<double>(kBarLeft + kBarWidth + 8 + widest + 20, kHeatmapWidth - 14);
    RotatedText(painter, QPointF(labelX, top + kPanelHeight / 2.0), label);
}

} // namespace

void PaintHeatmap(QPainter& painter, const HeatmapData& data) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(QRect(0, 0, kHeatmapWidth, kHeatmapHeight), Qt::white);

    painter.setPen(kInk);
    painter.setFont(LabelFont(22, true));
    painter.drawText(QRect(0, 14, kHeatmapWidth, 30), Qt::AlignCenter,
                     QString::fromStdString(data.title));
    painter.setFont(LabelFont(14));
    painter.setPen(QColor(80, 80, 80));
    painter.drawText(QRect(0, 48, kHeatmapWidth, 22), Qt::AlignCenter,
                     QString::fromStdString(data.subtitle));

    const ColourScale scale = MakeColourScale(data);
    PaintPanel(painter, kLeftPanel, QStringLiteral("Base series (in sample)"), data.base,
               data.counts, scale.limit);
    PaintPanel(painter, kRightPanel, QStringLiteral("Test series (out of sample)"), data.test,
               data.counts, scale.limit);
    PaintColourBar(painter, scale, QString::fromStdString(data.scaleLabel));
    painter.setFont(LabelFont(14));
    painter.setPen(kInk);
    painter.drawText(QRect(0, kHeatmapHeight - 40, kHeatmapWidth, 24), Qt::AlignCenter,
                     QString::fromStdString(data.footnote));
    painter.restore();
}

std::string WriteHeatmap(const HeatmapData& data, const std::string& path, HeatmapFormat format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == HeatmapFormat::Png) {
        QImage image(kHeatmapWidth, kHeatmapHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            PaintHeatmap(painter, data);
        }
        if (!image.save(&buffer, "PNG")) {
            return "the PNG image could not be encoded";
        }
    } else {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(kHeatmapWidth, kHeatmapHeight));
        generator.setViewBox(QRect(0, 0, kHeatmapWidth, kHeatmapHeight));
        generator.setResolution(96);
        generator.setTitle(QString::fromStdString(data.title));
        generator.setDescription(QString::fromStdString(data.subtitle));
        QPainter painter;
        if (!painter.begin(&generator)) {
            return "the SVG drawing could not be started";
        }
        PaintHeatmap(painter, data);
        painter.end();
    }
    buffer.close();

    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString().toStdString();
    }
    // commit() does not check the last flush of the buffer: a write that fails there would put
    // a cut file in place of the old one, so the buffer is flushed and checked first.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit()) {
        return file.errorString().toStdString();
    }
    return {};
}

} // namespace zorvane
