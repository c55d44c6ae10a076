#include "single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace single_instance {

DirectoryState CheckDirectory(const QString& path, uid_t uid) {
    struct stat info {};
    if (path.isEmpty() || lstat(QFile::encodeName(path).constData(), &info) != 0)
        return DirectoryState::Missing;
    if (!S_ISDIR(info.st_mode))
        return DirectoryState::NotADirectory;
    if (info.st_uid != uid)
        return DirectoryState::OtherOwner;
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return DirectoryState::OpenToOthers;
    return DirectoryState::Private;
}

DirectoryState MakePrivateDirectory(const QString& path, uid_t uid) {
    // mkdir fails on anything already there, a symbolic link included; the check that
    // follows judges what that is.
    if (!path.isEmpty())
        mkdir(QFile::encodeName(path).constData(), 0700);
    return CheckDirectory(path, uid);
}

QString DefaultDirectory(const QString& appDirectory, const QString& runtimeDirectory,
                         DirectoryState runtimeState, const QString& tempDirectory, uid_t uid) {
    if (!runtimeDirectory.isEmpty() && runtimeState == DirectoryState::Private)
        return QDir(runtimeDirectory).filePath(appDirectory);
    return QDir(tempDirectory).filePath(appDirectory + QLatin1Char('-') + QString::number(uid));
}

QString DirectoryProblem(const QString& path, DirectoryState state) {
    switch (state) {
        case DirectoryState::Private:
            break;
        case DirectoryState::Missing:
            return QStringLiteral("%1 cannot be made").arg(path);
        case DirectoryState::NotADirectory:
            return QStringLiteral("%1 is not a directory").arg(path);
        case DirectoryState::OtherOwner:
            return QStringLiteral("%1 belongs to another user").arg(path);
        case DirectoryState::OpenToOthers:
            return QStringLiteral("%1 may be written to by other users").arg(path);
    }
    return QString();
}

}  // namespace single_instance

namespace {

// A request is a word; anything longer is cut, and then matches none.
constexpr qsizetype kMaxRequest = 64;
// Connections taken from the listening socket per wake-up: the rest wait for the next
// turn of the event loop rather than hold this one.
constexpr int kAcceptsPerWake = 16;

using single_instance::DirectoryState;

QString ChosenDirectory(const QString& directory) {
    if (!directory.isEmpty())
        return directory;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return single_instance::DefaultDirectory(
        QString::fromLatin1(SingleInstance::kAppDirectory), runtime,
        single_instance::CheckDirectory(runtime, getuid()), QDir::tempPath(), getuid());
}

void Say(const QString& text) {
    std::fprintf(stderr, "bralo: %s\n", text.toLocal8Bit().constData());
}

void SayUnguarded(const QString& why) {
    Say(why + QStringLiteral(": starting without the check for a running copy"));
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

// The user the process at the other end of `fd` ran as when it connected or listened.
bool PeerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == getuid();
}

enum class Answer { None, RunningCopy, OtherUser };

// Connecting asks for the window, once the listener is known to be this user's; `request`,
// when there is one, follows at once on the connection.
Answer AskRunningCopy(const QString& path, const QByteArray& request) {
    sockaddr_un address;
    if (!SocketAddress(path, address))
        return Answer::None;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Answer::None;
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    Answer answer = Answer::None;
    if (rc == 0)
        answer = PeerIsThisUser(fd) ? Answer::RunningCopy : Answer::OtherUser;
    if (answer == Answer::RunningCopy && !request.isEmpty())
        send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
    close(fd);
    return answer;
}

}  // namespace

SingleInstance::SingleInstance(const QString& name, const QString& directory)
    : directory_(ChosenDirectory(directory)),
      lockPath_(QDir(directory_).filePath(name + QStringLiteral(".lock"))),
      socketPath_(QDir(directory_).filePath(name + QStringLiteral(".socket"))) {}

// A connection of this user's whose request has not come yet: read once each time it is
// readable, never waited on.
struct SingleInstance::Pending {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    QByteArray request;
    QDeadlineTimer deadline;

    ~Pending() {
        // Disabled before its descriptor closes, and deleted once its signal has
        // returned: a pending connection ends from inside its own notifier's signal.
        if (notifier) {
            notifier->setEnabled(false);
            notifier.release()->deleteLater();
        }
        if (fd >= 0)
            close(fd);
    }

    // One read of what has come. False once the request is whole: the peer closed (a
    // start writes its request and closes at once; an earlier version only closes), its
    // connection failed, or the request is longer than any.
    bool Read() {
        char text[kMaxRequest];
        const ssize_t got =
            recv(fd, text, static_cast<size_t>(kMaxRequest - request.size()), MSG_DONTWAIT);
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        request.append(text, got);
        return got > 0 && request.size() < kMaxRequest;
    }
};

SingleInstance::~SingleInstance() {
    pending_.clear();
    idleTimer_.reset();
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
    if (const DirectoryState state = single_instance::MakePrivateDirectory(directory_, getuid());
        state != DirectoryState::Private) {
        SayUnguarded(single_instance::DirectoryProblem(directory_, state));
        return true;
    }
    lockFd_ = open(QFile::encodeName(lockPath_).constData(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (lockFd_ < 0) {
        SayUnguarded(lockPath_ + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
        return true;
    }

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
        const Answer answer = AskRunningCopy(socketPath_, request_);
        if (answer == Answer::RunningCopy)
            break;
        if (answer == Answer::OtherUser) {
            // Only the superuser can have put it in a private directory; it is no copy
            // of this user's to hand the start to.
            close(lockFd_);
            lockFd_ = -1;
            SayUnguarded(socketPath_ + QStringLiteral(" belongs to another user"));
            return true;
        }
        if (deadline.hasExpired()) {
            Say(QStringLiteral("a running copy holds %1 but does not answer on %2")
                    .arg(lockPath_, socketPath_));
            break;
        }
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
    for (int taken = 0; taken < kAcceptsPerWake; ++taken) {
        const int peer = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Only the same user may bring the window forward, should the socket ever be
        // reachable by others.
        if (!PeerIsThisUser(peer)) {
            close(peer);
            continue;
        }
        auto pending = std::make_unique<Pending>();
        pending->fd = peer;
        pending->deadline = QDeadlineTimer(requestWait_);
        // A start has mostly written and closed before it is accepted.
        if (!pending->Read()) {
            const QByteArray request = pending->request;
            pending.reset();
            ActOn(request);
            continue;
        }
        if (pending_.size() >= kMaxPending)
            pending_.erase(pending_.begin());
        Pending* const raw = pending.get();
        pending->notifier = std::make_unique<QSocketNotifier>(peer, QSocketNotifier::Read);
        QObject::connect(pending->notifier.get(), &QSocketNotifier::activated,
                         pending->notifier.get(), [this, raw] { ReadPending(raw); });
        pending_.push_back(std::move(pending));
        if (!idleTimer_) {
            idleTimer_ = std::make_unique<QTimer>();
            idleTimer_->setSingleShot(true);
            QObject::connect(idleTimer_.get(), &QTimer::timeout, idleTimer_.get(),
                             [this] { CloseIdle(); });
        }
        if (!idleTimer_->isActive())
            idleTimer_->start(static_cast<int>(pending_.front()->deadline.remainingTime()));
    }
    // More may wait: they are taken on a later turn, the notifier still being ready.
}

void SingleInstance::ReadPending(Pending* pending) {
    if (pending->Read())
        return;
    const auto found = std::find_if(pending_.begin(), pending_.end(),
                                    [pending](const auto& p) { return p.get() == pending; });
    if (found == pending_.end())
        return;
    const QByteArray request = pending->request;
    pending_.erase(found);
    ActOn(request);
}

void SingleInstance::CloseIdle() {
    // Silent past its wait: not a start, whose request comes at once.
    while (!pending_.empty() && pending_.front()->deadline.hasExpired())
        pending_.erase(pending_.begin());
    if (!pending_.empty())
        idleTimer_->start(static_cast<int>(pending_.front()->deadline.remainingTime()));
}

void SingleInstance::ActOn(const QByteArray& request) {
    if (onActivate_)
        onActivate_();
    if (!request.isEmpty() && onRequest_)
        onRequest_(request);
}
