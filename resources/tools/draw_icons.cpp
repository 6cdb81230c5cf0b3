// Writes the application icon as PNG files for the desktop's icon theme:
//   zorvane-draw-icons <output folder>  ->  <folder>/<size>x<size>/apps/zorvane.png
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>

#include "resources/images.h"

// Returns 2 for a wrong argument count, 1 at the first size that cannot be written, leaving the
// smaller ones on disk, and 0 after the last.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorvane-draw-icons <output folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // The second arg fills both %2 marks, so size 16 gives "16x16/apps" below the root.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        const QString file = folder + QStringLiteral("/zorvane.png");
        if (!QDir().mkpath(folder) || !zorvane::res::AppIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "zorvane-draw-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
