// The program's own pictures: the toolbar strip and the two icons, drawn by code so that every
// size comes out the same on every machine.
#pragma once

#include <QIcon>
#include <QImage>

namespace zorvane::res {

/// Toolbar bitmap 128: twelve 18 x 15 images side by side in sixteen colours, transparent
/// around the drawings.
QImage ToolbarStrip();
/// Image `index` (0 to 11) of the strip.
QImage ToolbarImage(int index);

/// Application icon 128 and document icon 129 as square images of `size` pixels.
QImage AppIconImage(int size);
QImage DocumentIconImage(int size);

/// The icons at the usual sizes; needs a QGuiApplication.
QIcon AppIcon();
QIcon DocumentIcon();

} // namespace zorvane::res
