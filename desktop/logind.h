// A small client of systemd-logind (org.freedesktop.login1) on the system bus: the
// power-off, reboot and log-off requests, whether they would be allowed, and the sleep
// inhibitor.
//
// Every call opens its own connection to the system bus (DBUS_SYSTEM_BUS_ADDRESS, or
// the standard socket) and closes it afterwards, so a bus restarted during a long run
// does not leave the program holding a dead connection. Without a bus or without logind
// they fail at once.
//
// Each request comes in two forms. The plain one is synchronous and runs on the caller's
// thread, for programs without an event loop. The ...Async one sends the request and
// returns at once, for a window that must keep answering while logind or polkit takes
// its time (a password prompt can stand open for minutes).
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace logind {

// What logind says of an end action before it is asked for.
enum class Capability {
    kYes,        // allowed
    kNo,         // refused to this user (or, for log-off, the caller has no session)
    kNa,         // not available on this system at all
    kChallenge,  // allowed once polkit has asked the user for a password
    kUnknown,    // logind could not be reached, did not answer in time, or said
                 // something else
};

enum class Action { kPowerOff, kReboot, kLogOff };

// How long Can waits for logind's answer.
inline constexpr int kCanTimeoutMs = 3000;

// Asks logind whether the caller may carry out `action` now: its CanPowerOff or CanReboot
// ("yes", "no", "na", "challenge"); for kLogOff whether the caller has a login session to
// end (kYes) or none (kNo). Nothing is carried out and polkit asks nothing. `why`, when
// given, gets what logind or the bus said for kNo and kUnknown (empty otherwise).
//
// Synchronous, on the caller's thread; needs a QCoreApplication but no running event
// loop. It blocks at most `timeoutMs` for logind's answer, plus the system bus's own
// connection handshake (a local socket; without a bus it fails at once).
Capability Can(Action action, int timeoutMs = kCanTimeoutMs, QString* why = nullptr);

// Called with Can's answer and its `why`.
using CanAnswered = std::function<void(Capability can, const QString& why)>;

// Asynchronous Can, for a window: asks and returns at once. `answered` runs once, later,
// from the event loop of `context`'s thread, with what Can would have returned (kUnknown
// at once, from that event loop, without a bus; kUnknown after `timeoutMs` without an
// answer); it does not run when `context` is destroyed first.
void CanAsync(Action action, QObject* context, CanAnswered answered, int timeoutMs = kCanTimeoutMs);

// Asks logind to power the machine off; polkit may ask the user to authenticate.
// Returns true when logind accepted the request.
bool PowerOff();

// Asks logind to restart the machine, as PowerOff.
bool Reboot();

// Asks logind to end the caller's login session. Returns true when accepted.
bool LogOff();

// Called with logind's answer: true when it accepted the request.
using Answered = std::function<void(bool accepted)>;

// Asynchronous PowerOff, Reboot and LogOff. Each returns whether its request could be
// sent (a bus was there). `answered`, when given, runs once, later, from the event loop
// of `context`'s thread, with logind's answer (false when nothing was sent); it does not
// run when `context` is destroyed first. Call them on a thread with an event loop.
bool PowerOffAsync(QObject* context, Answered answered = {});
bool RebootAsync(QObject* context, Answered answered = {});
bool LogOffAsync(QObject* context, Answered answered = {});

// An inhibitor lock: logind holds back what it inhibits as long as the descriptor it
// handed out stays open. Closing it (Release, or the destructor) lifts the lock.
class InhibitorLock {
  public:
    InhibitorLock() = default;
    explicit InhibitorLock(int fd) : fd_(fd) {}
    ~InhibitorLock() { Release(); }
    InhibitorLock(InhibitorLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    InhibitorLock& operator=(InhibitorLock&& other) noexcept;
    InhibitorLock(const InhibitorLock&) = delete;
    InhibitorLock& operator=(const InhibitorLock&) = delete;

    bool held() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void Release();

  private:
    int fd_ = -1;
};

// Takes an inhibitor lock. The defaults keep the machine from sleeping or idling while
// a break-in run plays. Returns a lock that is not held when logind cannot be reached or
// refuses.
InhibitorLock Inhibit(const QString& what = QStringLiteral("sleep:idle"),
                      const QString& who = QStringLiteral("Corvane Speaker Tool"),
                      const QString& why = QStringLiteral("Speaker break-in run in progress"),
                      const QString& mode = QStringLiteral("block"));

// Called with the lock logind handed out, or with a lock that is not held.
using LockArrived = std::function<void(InhibitorLock lock)>;

// Asynchronous Inhibit: asks for the lock and returns at once. `arrived` runs once, later,
// from the event loop of `context`'s thread, with the lock (not held when the request
// failed). When `context` is destroyed first, `arrived` does not run and a lock that
// comes is closed at once, so nothing keeps the machine awake for an owner that is gone.
void InhibitAsync(QObject* context, LockArrived arrived,
                  const QString& what = QStringLiteral("sleep:idle"),
                  const QString& who = QStringLiteral("Corvane Speaker Tool"),
                  const QString& why = QStringLiteral("Speaker break-in run in progress"),
                  const QString& mode = QStringLiteral("block"));

}  // namespace logind
