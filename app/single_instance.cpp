#include "single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString DefaultDirectory() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QString InDirectory(const QString& directory, const QString& file) {
    return QDir(directory.isEmpty() ? DefaultDirectory() : directory).filePath(file);
}

// The socket address of `path`; false when the path does not fit.
bool SocketAddress(const QString& path, sockaddr_un& address) {
    const QByteArray native = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || static_cast<size_t>(native.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    return true;
}

// Connecting is the whole request; true when a copy listens at `path`.
bool AskRunningCopy(const QString& path) {
    sockaddr_un address;
    if (!SocketAddress(path, address))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    close(fd);
    return rc == 0;
}

}  // namespace

SingleInstance::SingleInstance(const QString& name, const QString& directory)
    : lockPath_(InDirectory(directory, name + QStringLiteral(".lock"))),
      socketPath_(InDirectory(directory, name + QStringLiteral(".socket"))) {}

SingleInstance::~SingleInstance() {
    notifier_.reset();
    if (listenFd_ >= 0) {
        close(listenFd_);
        // Still holding the lock, the socket at the path is this copy's own.
        unlink(QFile::encodeName(socketPath_).constData());
    }
    // Closing releases the lock. The file stays: removing it could let two later
    // starts lock two different files.
    if (lockFd_ >= 0)
        close(lockFd_);
}

bool SingleInstance::Claim(std::function<void()> onActivate, int timeoutMs) {
    lockFd_ = open(QFile::encodeName(lockPath_).constData(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0)
        return true;

    // The running copy may hold the lock but not listen yet, or end meanwhile: try
    // both until the deadline.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            // Who holds it, as QLockFile writes it: copies that only read the file
            // (earlier versions) take a lock whose process is gone as stale.
            const QByteArray owner = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                                     QCoreApplication::applicationName().toUtf8() + '\n' +
                                     QSysInfo::machineHostName().toUtf8() + '\n';
            // Without the note the guard holds all the same.
            const bool noted = ftruncate(lockFd_, 0) == 0 &&
                               write(lockFd_, owner.constData(),
                                     static_cast<size_t>(owner.size())) == owner.size();
            Q_UNUSED(noted);
            onActivate_ = std::move(onActivate);
            Listen();
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return true;
        if (AskRunningCopy(socketPath_) || deadline.hasExpired())
            break;
        usleep(20000);
    }
    close(lockFd_);
    lockFd_ = -1;
    return false;
}

void SingleInstance::Listen() {
    // Without the socket later starts cannot reach this copy, but the lock alone
    // still keeps them from running beside it.
    sockaddr_un address;
    if (!SocketAddress(socketPath_, address))
        return;
    // Holding the lock, anything left at the path belongs to a copy that died.
    unlink(address.sun_path);
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0)
        return;
    if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(address.sun_path, 0600) != 0 || listen(listenFd_, 8) != 0) {
        close(listenFd_);
        listenFd_ = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { AcceptPending(); });
}

void SingleInstance::AcceptPending() {
    for (;;) {
        const int peer = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Only the same user may bring the window forward; the temporary directory,
        // the fallback, is open to everyone.
        ucred credentials{};
        socklen_t length = sizeof credentials;
        const bool sameUser =
            getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
            credentials.uid == getuid();
        close(peer);
        if (sameUser && onActivate_)
            onActivate_();
    }
}
