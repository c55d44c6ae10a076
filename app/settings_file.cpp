/*
 * Names the settings file and decides whether it may be used. Check looks at the path with lstat,
 * opens it without blocking and compares the two views, and Judge applies the same rules to both.
 * Only kind and size count; no content is read. Problem words a refusal for the user.
 */
#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings_file {

QString Path() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QString::fromLatin1(kSettingsDirectory) + QLatin1Char('/') +
                  QString::fromLatin1(kSettingsName) + QStringLiteral(".ini"));
}

namespace {

State Judge(const struct stat& info) {
    if (S_ISLNK(info.st_mode))
        return State::SymbolicLink;
    if (!S_ISREG(info.st_mode))
        return State::NotRegular;
    // Comes last because st_size is the length of the content only for a regular file. Exactly
    // kMaxBytes still passes.
    if (info.st_size > kMaxBytes)
        return State::TooLarge;
    return State::Usable;
}

}  // namespace

State Check(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat seen {};
    if (lstat(native.constData(), &seen) != 0)
        return errno == ENOENT ? State::Absent : State::Unreadable;
    if (const State state = Judge(seen); state != State::Usable)
        return state;
    // What lstat saw may have been swapped for something else since: the file that
    // opens must be the same one, and is judged again.
    const int fd = open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    // O_NOFOLLOW makes open fail with ELOOP when a link has taken the file's place since lstat.
    if (fd < 0)
        return errno == ELOOP ? State::SymbolicLink : State::Unreadable;
    struct stat opened {};
    // Device and inode together identify a file, so a differing pair means another one was opened.
    const bool same =
        fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino;
    close(fd);
    // Even the same file may have grown past the limit since lstat.
    return same ? Judge(opened) : State::Unreadable;
}

QString Problem(const QString& path, State state) {
    QString why;
    switch (state) {
        case State::Absent:
        case State::Usable:
            return QString();
        case State::SymbolicLink:
            why = QStringLiteral("it is a symbolic link");
            break;
        case State::NotRegular:
            why = QStringLiteral("it is not a regular file");
            break;
        case State::TooLarge:
            why = QStringLiteral("it is larger than %1 KiB").arg(kMaxBytes / 1024);
            break;
        case State::Unreadable:
            why = QStringLiteral("it cannot be read");
            break;
    }
    return QStringLiteral(
               "not reading the settings file %1: %2; starting with the default "
               "settings, and choices made now are not saved")
        .arg(path, why);
}

}  // namespace settings_file
