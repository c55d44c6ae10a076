// One running copy of the program per user: the first start holds a lock on a file
// and listens on a local (AF_UNIX) socket beside it; a later start finds the lock
// taken, connects to the socket, which asks the running copy to show its window, and
// ends. The lock is the kernel's (flock), so it goes with the process that held it:
// a copy that died leaves nothing that keeps the next one from starting.
//
// Both live in a directory of the user's own that nobody else may write to: anyone who
// could hold the lock or listen on the socket could keep the program from starting, or
// pass for the running copy. Each side of the socket also checks that the other runs
// as the same user.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace single_instance {

// What a directory for the lock and the socket was found to be.
enum class DirectoryState {
    Private,        // a directory of this user that no one else may write to
    Missing,        // absent, or not reachable at all
    NotADirectory,  // a file, or a symbolic link (never followed)
    OtherOwner,     // belongs to another user
    OpenToOthers,   // its group or everyone may write to it
};

// lstat of `path`, judged for the user `uid`.
DirectoryState CheckDirectory(const QString& path, uid_t uid);

// Creates `path` (its last component only) with mode 0700 when it is absent, then
// checks it as CheckDirectory does. An existing directory is never changed.
DirectoryState MakePrivateDirectory(const QString& path, uid_t uid);

// The directory a start uses when none is given: `appDirectory` in the user's runtime
// directory when `runtimeDirectory` ($XDG_RUNTIME_DIR) is set and private, else
// "<appDirectory>-<uid>" in `tempDirectory`, where every user has one of their own.
QString DefaultDirectory(const QString& appDirectory, const QString& runtimeDirectory,
                         DirectoryState runtimeState, const QString& tempDirectory, uid_t uid);

// Why the directory `path` in `state` cannot hold the lock, for the terminal.
QString DirectoryProblem(const QString& path, DirectoryState state);

}  // namespace single_instance

class SingleInstance {
  public:
    // The directory of the program's lock and socket in the user's runtime or temporary
    // directory (single_instance::DefaultDirectory).
    static constexpr const char* kAppDirectory = "corvane-speaker-tool";

    // `name` names the lock file and the socket; they live in `directory`, by default
    // the one DefaultDirectory chooses from $XDG_RUNTIME_DIR and the temporary directory.
    explicit SingleInstance(const QString& name, const QString& directory = QString());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when no other copy runs: this one keeps the lock until it is destroyed and
    // calls `onActivate` (on the caller's thread, from its event loop) whenever a later
    // start of the same user asks for the window. Also true, after a line on stderr,
    // when the directory cannot be made or is not private, or when the copy holding the
    // lock is answered for by another user's socket: the program then runs unguarded
    // rather than not at all. False when another copy of this user holds the lock; it
    // has been asked to show its window if it answered within `timeoutMs` (if it did
    // not, stderr says so).
    bool Claim(std::function<void()> onActivate, int timeoutMs = 3000);

    // What this start asks the running copy for beyond showing its window, sent once
    // connected (bralo --measure sends "measure"); call before Claim.
    void setRequest(const QByteArray& request) { request_ = request; }
    // Called after onActivate with what a later start asked for, when it asked for more.
    void setOnRequest(std::function<void(const QByteArray&)> onRequest) {
        onRequest_ = std::move(onRequest);
    }

    // Connections the running copy holds while their request has not come; a newer one
    // past these closes the oldest, so that a flood of silent connections costs neither
    // descriptors nor the chance of a real start to be heard.
    static constexpr size_t kMaxPending = 32;
    // How long a connection may stay silent before it is closed unanswered: a start
    // writes its request and closes at once. Tests change it before Claim.
    void setRequestWait(std::chrono::milliseconds wait) { requestWait_ = wait; }

    QString directory() const { return directory_; }
    QString lockPath() const { return lockPath_; }
    QString socketPath() const { return socketPath_; }

  private:
    struct Pending;
    void Listen();
    void AcceptPending();
    void ReadPending(Pending* pending);
    void CloseIdle();
    void ActOn(const QByteArray& request);

    QString directory_;
    QString lockPath_;
    QString socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Oldest first; every one has the same wait, so the first is the next to time out.
    std::vector<std::unique_ptr<Pending>> pending_;
    std::unique_ptr<QTimer> idleTimer_;
    std::chrono::milliseconds requestWait_{1000};
    std::function<void()> onActivate_;
    std::function<void(const QByteArray&)> onRequest_;
    QByteArray request_;
};
