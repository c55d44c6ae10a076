// A small client of systemd-logind (org.freedesktop.login1) on the system bus: the
// power-off, reboot and log-off requests and the sleep inhibitor.
//
// Every call opens its own connection to the system bus (DBUS_SYSTEM_BUS_ADDRESS, or
// the standard socket) and closes it afterwards, so a bus restarted during a long run
// does not leave the program holding a dead connection. Calls are synchronous and run
// on the caller's thread; without a bus or without logind they fail at once.
#pragma once

#include <QString>

namespace logind {

// Asks logind to power the machine off; polkit may ask the user to authenticate.
// Returns true when logind accepted the request.
bool PowerOff();

// Asks logind to restart the machine, as PowerOff.
bool Reboot();

// Asks logind to end the caller's login session. Returns true when accepted.
bool LogOff();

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

}  // namespace logind
