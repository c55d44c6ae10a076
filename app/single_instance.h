// One running copy of the program per user: the first start holds a lock file and
// listens on a local socket beside it; a later start finds the lock taken, asks the
// running copy through the socket to show its window, and ends.
#pragma once

#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

class SingleInstance {
  public:
    // `name` names the lock file and the socket; they live in `directory`, by default
    // the user's runtime directory ($XDG_RUNTIME_DIR), else the temporary directory.
    explicit SingleInstance(const QString& name, const QString& directory = QString());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when no other copy runs: this one keeps the lock until it is destroyed and
    // calls `onActivate` (on the caller's thread, from its event loop) whenever a later
    // start asks for the window. False when another copy holds the lock; it has been
    // asked to show its window, if it answered within `timeoutMs`.
    bool Claim(std::function<void()> onActivate, int timeoutMs = 3000);

    QString lockPath() const { return lockPath_; }
    QString socketPath() const { return socketPath_; }

  private:
    QString lockPath_;
    QString socketPath_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};
