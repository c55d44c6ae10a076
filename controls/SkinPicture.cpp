#include "SkinPicture.h"

#include <QFileInfo>
#include <QGuiApplication>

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

QPixmap LoadSkinPicture(const QString& fileName) {
    // The highest ratio of all screens: a window moved to a less dense screen then draws
    // the large picture smaller, which loses nothing.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    return QPixmap(SkinPictureFile(fileName, ratio));
}
