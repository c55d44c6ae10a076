/*
 * Sends logind its requests as blocking D-Bus calls and reduces each answer to a bool or a held
 * lock. Each request makes a local Bus, gives up if that has no connection, and passes its calls
 * through Bus::Call. PowerOff and Reboot need only a yes or no, so they share ManagerRequest;
 * LogOff and Inhibit keep their own Bus because they use what the replies contain.
 */
#include "logind.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAtomicInteger>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

namespace logind {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

// The system bus where libdbus looks for it: DBUS_SYSTEM_BUS_ADDRESS, else the standard
// socket.
QString SystemBusAddress() {
    // An unset variable and an empty one both read as empty here, so either selects the socket.
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QStringLiteral("unix:path=/run/dbus/system_bus_socket") : address;
}

// A connection to the system bus for one request, closed when it goes out of scope.
class Bus {
  public:
    // Qt hands back the existing connection when a name is already in use, so the counter gives
    // each Bus a new one: corvane-logind-0, then corvane-logind-1. name_ must stay declared before
    // connection_, which is initialized from it.
    Bus()
        : name_(QStringLiteral("corvane-logind-%1").arg(counter_.fetchAndAddRelaxed(1))),
          connection_(QDBusConnection::connectToBus(SystemBusAddress(), name_)) {}
    // This drops only Qt's named reference; the connection closes once connection_ is destroyed
    // too, right after this body.
    ~Bus() { QDBusConnection::disconnectFromBus(name_); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool connected() const { return connection_.isConnected(); }

    QDBusMessage Call(const QString& path, const QString& interface, const QString& method,
                      const QList<QVariant>& args) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
        call.setArguments(args);
        // Lets polkit ask the user for a password instead of refusing outright.
        call.setInteractiveAuthorizationAllowed(true);
        return connection_.call(call);
    }

  private:
    static inline QAtomicInteger<int> counter_{0};
    QString name_;
    QDBusConnection connection_;
};

// A failed call comes back as an error message, not an exception, so the type check covers
// refusals and timeouts alike.
bool Accepted(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool ManagerRequest(const QString& method, const QList<QVariant>& args) {
    Bus bus;
    if (!bus.connected())
        return false;
    return Accepted(bus.Call(kManagerPath, kManager, method, args));
}

}  // namespace

bool PowerOff() {
    return ManagerRequest(QStringLiteral("PowerOff"), {true});
}

bool Reboot() {
    return ManagerRequest(QStringLiteral("Reboot"), {true});
}

bool LogOff() {
    Bus bus;
    if (!bus.connected())
        return false;
    // PID 0 lets logind find the session from the caller's own bus credentials.
    const QDBusReply<QDBusObjectPath> session = bus.Call(
        kManagerPath, kManager, QStringLiteral("GetSessionByPID"), {QVariant::fromValue(0u)});
    if (!session.isValid())
        return false;
    // TerminateSession takes the session's id, not its object path, so the id is read from the
    // session object first.
    const QDBusReply<QDBusVariant> id =
        bus.Call(session.value().path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"),
                 {QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Id")});
    if (!id.isValid())
        return false;
    const QString sessionId = id.value().variant().toString();
    if (sessionId.isEmpty())
        return false;
    return Accepted(
        bus.Call(kManagerPath, kManager, QStringLiteral("TerminateSession"), {sessionId}));
}

InhibitorLock& InhibitorLock::operator=(InhibitorLock&& other) noexcept {
    // Without this check, assigning a lock to itself would close the descriptor it should keep.
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// Resetting to -1 makes a repeated call, such as the destructor's, do nothing; descriptor 0 counts
// as held.
void InhibitorLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

InhibitorLock Inhibit(const QString& what, const QString& who, const QString& why,
                      const QString& mode) {
    Bus bus;
    if (!bus.connected())
        return {};
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        bus.Call(kManagerPath, kManager, QStringLiteral("Inhibit"), {what, who, why, mode});
    if (!reply.isValid() || !reply.value().isValid())
        return {};
    // The reply closes its own copy; the lock keeps a private one, not inherited by
    // programs started later.
    const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    // If duplication failed, fd is -1 and the caller gets a lock that is not held.
    return fd >= 0 ? InhibitorLock(fd) : InhibitorLock();
}

}  // namespace logind
