// One running copy of the program per user: the first start holds a lock on a file
// and listens on a local (AF_UNIX) socket beside it; a later start finds the lock
// taken, connects to the socket, which asks the running copy to show its window, and
// ends. The lock is the kernel's (flock), so it goes with the process that held it:
// a copy that died leaves nothing that keeps the next one from starting.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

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
    // start of the same user asks for the window. Also true when no lock can be made
    // at all (an unwritable directory): the program then runs unguarded rather than
    // not at all. False when another copy holds the lock; it has been asked to show
    // its window, if it answered within `timeoutMs`.
    bool Claim(std::function<void()> onActivate, int timeoutMs = 3000);

    QString lockPath() const { return lockPath_; }
    QString socketPath() const { return socketPath_; }

  private:
    void Listen();
    void AcceptPending();

    QString lockPath_;
    QString socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onActivate_;
};
