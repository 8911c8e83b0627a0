#pragma once

#include <QIcon>
#include <QImage>

namespace stervan {

// The program's own icon, drawn in 16 colours at 16 by 16 and 32 by 32 pixels:
// a white grid sheet under a blue band, with a grey shadow and a small yellow
// spark. The pixels are XPM text in editor/icon.

// One size of it (16 or 32); a null image for any other size. Needs no
// application object.
QImage stervanIconImage(int size);

// The menu entry's icon at any size (48, 64, 128, 256 for the icon theme),
// drawn from one vector description of the same picture, each size at its own
// resolution, never one image scaled. Needs no application object.
QImage stervanMenuIconImage(int size);

// Both sizes as one icon, for the window. Needs a QGuiApplication.
QIcon stervanIcon();

}  // namespace stervan
