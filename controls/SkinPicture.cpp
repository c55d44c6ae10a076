#include "SkinPicture.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

QString SkinPictureFile(const QString& fileName, qreal devicePixelRatio) {
    if (devicePixelRatio <= 1.0)
        return fileName;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (dot <= slash + 1)
        return fileName;
    const QString large = fileName.left(dot) + QStringLiteral("@2x") + fileName.mid(dot);
    return QFileInfo::exists(large) ? large : fileName;
}

void OpenSkinPicture(QImageReader& reader, const QString& fileName) {
    // Every picture of the skin is a PNG. Told so and kept from guessing, the reader goes
    // straight to Qt's own PNG decoder; left to guess, it first loads every image format
    // plugin installed (GIF, ICO, JPEG, ...) to ask each of them whether it reads PNG,
    // which costs the program's start several milliseconds.
    reader.setFileName(fileName);
    reader.setFormat(QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
}

QPixmap LoadSkinPicture(const QString& fileName) {
    // The highest ratio of all screens: a window moved to a less dense screen then draws
    // the large picture smaller, which loses nothing.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QString file = SkinPictureFile(fileName, ratio);
    QImageReader reader;
    OpenSkinPicture(reader, file);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (file != fileName)
        image.setDevicePixelRatio(2.0);
    return QPixmap::fromImage(std::move(image));
}
