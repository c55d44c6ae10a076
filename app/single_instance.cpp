#include "single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace {

QString DefaultDirectory() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QString InDirectory(const QString& directory, const QString& file) {
    return QDir(directory.isEmpty() ? DefaultDirectory() : directory).filePath(file);
}

}  // namespace

SingleInstance::SingleInstance(const QString& name, const QString& directory)
    : lockPath_(InDirectory(directory, name + QStringLiteral(".lock"))),
      socketPath_(InDirectory(directory, name + QStringLiteral(".socket"))),
      lock_(lockPath_) {
    // The program runs for hours: only a lock whose process is gone counts as stale,
    // never one that is merely old.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
}

bool SingleInstance::Claim(std::function<void()> onActivate, int timeoutMs) {
    if (lock_.tryLock(0)) {
        // Holding the lock, any socket left at the path belongs to a copy that died.
        QLocalServer::removeServer(socketPath_);
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer* const server = server_.get();
        QObject::connect(server, &QLocalServer::newConnection, server, [server, onActivate] {
            while (QLocalSocket* peer = server->nextPendingConnection()) {
                QObject::connect(peer, &QLocalSocket::disconnected, peer,
                                 &QLocalSocket::deleteLater);
                peer->disconnectFromServer();
                if (onActivate)
                    onActivate();
            }
        });
        // Without the socket later starts cannot reach this copy, but the lock alone
        // still keeps them from running beside it.
        server_->listen(socketPath_);
        return true;
    }

    // The running copy may hold the lock but not listen yet: try until the deadline.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(
                static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
            socket.write("activate\n");
            socket.waitForBytesWritten(
                static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
            socket.disconnectFromServer();
            return false;
        }
        QThread::msleep(20);
    }
    return false;
}
