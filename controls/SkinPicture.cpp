#include "SkinPicture.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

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

namespace {

// The file for the program's densest screen; `large` when it is the "@2x" one.
struct PictureFile {
    QString file;
    bool large = false;
};

PictureFile ForScreen(const QString& fileName) {
    // The highest ratio of all screens: a window moved to a less dense screen then draws
    // the large picture smaller, which loses nothing.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QString file = SkinPictureFile(fileName, ratio);
    const bool large = file != fileName;
    return {std::move(file), large};
}

QImage ReadPicture(const PictureFile& picture) {
    QImageReader reader;
    OpenSkinPicture(reader, picture.file);
    QImage image = reader.read();
    if (!image.isNull() && picture.large)
        image.setDevicePixelRatio(2.0);
    return image;
}

// The planned pictures: `queued` not yet begun, `reading` (file name) being read by the
// reading thread, `read` done and not yet taken. All three under `mutex`.
struct ReadAhead {
    std::mutex mutex;
    std::condition_variable pictureRead;
    std::deque<PictureFile> queued;
    QString reading;
    std::map<QString, QImage> read;
};

ReadAhead& Ahead() {
    static ReadAhead ahead;
    return ahead;
}

// The picture of `file` if it was planned, read by the reading thread; nullopt when the
// caller is to read it itself.
std::optional<QImage> TakeReadAhead(const QString& file) {
    ReadAhead& ahead = Ahead();
    std::unique_lock lock(ahead.mutex);
    ahead.pictureRead.wait(lock, [&] { return ahead.reading != file; });
    if (const auto it = ahead.read.find(file); it != ahead.read.end()) {
        QImage image = std::move(it->second);
        ahead.read.erase(it);
        return image;
    }
    std::erase_if(ahead.queued, [&](const PictureFile& p) { return p.file == file; });
    return std::nullopt;
}

}  // namespace

void PlanSkinPictures(const QStringList& fileNames) {
    ReadAhead& ahead = Ahead();
    const std::lock_guard lock(ahead.mutex);
    for (const QString& fileName : fileNames)
        ahead.queued.push_back(ForScreen(fileName));
}

void ReadPlannedSkinPictures() {
    ReadAhead& ahead = Ahead();
    std::unique_lock lock(ahead.mutex);
    while (!ahead.queued.empty()) {
        const PictureFile picture = std::move(ahead.queued.front());
        ahead.queued.pop_front();
        ahead.reading = picture.file;
        lock.unlock();
        QImage image = ReadPicture(picture);
        lock.lock();
        ahead.read.insert_or_assign(picture.file, std::move(image));
        ahead.reading.clear();
        ahead.pictureRead.notify_all();
    }
}

int UntakenSkinPictures() {
    ReadAhead& ahead = Ahead();
    const std::lock_guard lock(ahead.mutex);
    return static_cast<int>(ahead.queued.size() + ahead.read.size()) +
           (ahead.reading.isEmpty() ? 0 : 1);
}

QPixmap LoadSkinPicture(const QString& fileName) {
    const PictureFile picture = ForScreen(fileName);
    std::optional<QImage> image = TakeReadAhead(picture.file);
    if (!image)
        image = ReadPicture(picture);
    if (image->isNull())
        return {};
    return QPixmap::fromImage(std::move(*image));
}
