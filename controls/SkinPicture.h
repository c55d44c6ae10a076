// The skin's pictures at the density of the screen. Every picture comes in two sizes,
// name.png and name@2x.png drawn at twice the size; a control shows the large one where
// the screen is scaled, so that labels drawn into the pictures stay as sharp as the
// text Qt draws itself. Controls keep their logical sizes whichever one they show.
#pragma once

#include <QImageReader>
#include <QPixmap>
#include <QString>

// The file to read for `fileName` on a screen of `devicePixelRatio`: above 1 (scaled to
// 125 %, 150 %, 200 % ...) the "@2x" file beside it, where there is one, else `fileName`
// itself. At fractional scales the large picture is drawn smaller, which keeps more
// detail than drawing the small one larger.
QString SkinPictureFile(const QString& fileName, qreal devicePixelRatio);

// The picture of `fileName` for the program's densest screen. A picture read from an
// "@2x" file has a device pixel ratio of 2, so its deviceIndependentSize() is that of the
// small one. Null when the file cannot be read.
QPixmap LoadSkinPicture(const QString& fileName);

// Sets `reader` up to read the skin picture `fileName` (as named: no "@2x" choice), for
// what LoadSkinPicture does not give, such as a picture's size from its header alone.
void OpenSkinPicture(QImageReader& reader, const QString& fileName);
