// The skin's pictures at the density of the screen. Every picture comes in two sizes,
// name.png and name@2x.png drawn at twice the size; a control shows the large one where
// the screen is scaled, so that labels drawn into the pictures stay as sharp as the
// text Qt draws itself. Controls keep their logical sizes whichever one they show.
#pragma once

#include <QImageReader>
#include <QPixmap>
#include <QString>
#include <QStringList>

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

// Reading ahead. Decoding the pictures of a window's first frame costs the main thread
// milliseconds while another processor is idle: the program names those pictures at
// its start (main thread, after the application object, which knows the screens'
// density), and a thread of its own reads them. LoadSkinPicture then takes a picture
// already read, waits for one the other thread is reading, and reads one it has not
// begun itself, so it never waits for a thread that was not started.
void PlanSkinPictures(const QStringList& fileNames);
// Reads the planned pictures in their order, until none is left; any thread.
void ReadPlannedSkinPictures();
// How many planned pictures have not been taken by LoadSkinPicture.
int UntakenSkinPictures();
