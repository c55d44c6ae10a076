#include "logind.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAtomicInteger>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QObject>

#include <memory>
#include <utility>

namespace logind {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

// The system bus where libdbus looks for it: DBUS_SYSTEM_BUS_ADDRESS, else the standard
// socket.
QString SystemBusAddress() {
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QStringLiteral("unix:path=/run/dbus/system_bus_socket") : address;
}

// Each connection gets a name of its own, so that closing it touches no other.
QString NextConnectionName() {
    static QAtomicInteger<int> counter{0};
    return QStringLiteral("corvane-logind-%1").arg(counter.fetchAndAddRelaxed(1));
}

QDBusMessage Request(const QString& path, const QString& interface, const QString& method,
                     const QList<QVariant>& args, bool interactive = true) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
    call.setArguments(args);
    // Lets polkit ask the user for a password instead of refusing outright.
    call.setInteractiveAuthorizationAllowed(interactive);
    return call;
}

// A connection to the system bus for one request, closed when it goes out of scope.
class Bus {
  public:
    Bus()
        : name_(NextConnectionName()),
          connection_(QDBusConnection::connectToBus(SystemBusAddress(), name_)) {}
    ~Bus() { QDBusConnection::disconnectFromBus(name_); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool connected() const { return connection_.isConnected(); }

    QDBusMessage Call(const QString& path, const QString& interface, const QString& method,
                      const QList<QVariant>& args) {
        return connection_.call(Request(path, interface, method, args));
    }

    // A question, not a request: nothing for polkit to ask, and a bound on the wait.
    QDBusMessage Ask(const QString& method, const QList<QVariant>& args, int timeoutMs) {
        return connection_.call(Request(kManagerPath, kManager, method, args, false), QDBus::Block,
                                timeoutMs);
    }

    QString error() const { return connection_.lastError().message(); }

  private:
    QString name_;
    QDBusConnection connection_;
};

// A connection for one asynchronous exchange, shared by its steps: it is closed once the
// last answer that needs it has been handled, whether or not anyone still waits for it.
class AsyncBus : public std::enable_shared_from_this<AsyncBus> {
  public:
    using Then = std::function<void(const QDBusMessage& reply)>;

    // Null when the bus cannot be reached.
    static std::shared_ptr<AsyncBus> Open(QString* error = nullptr) {
        std::shared_ptr<AsyncBus> bus(new AsyncBus);
        if (bus->connection_.isConnected())
            return bus;
        if (error)
            *error = bus->connection_.lastError().message();
        return nullptr;
    }
    ~AsyncBus() { QDBusConnection::disconnectFromBus(name_); }
    AsyncBus(const AsyncBus&) = delete;
    AsyncBus& operator=(const AsyncBus&) = delete;

    // Sends the call; `then` gets the answer from `context`'s event loop, unless
    // `context` is gone by then.
    // A question (`interactive` false) gives polkit nothing to ask and waits `timeoutMs`
    // at most; -1 is the bus's own limit.
    void Call(const QString& path, const QString& interface, const QString& method,
              const QList<QVariant>& args, QObject* context, Then then, bool interactive = true,
              int timeoutMs = -1) {
        auto* watcher = new QDBusPendingCallWatcher(
            connection_.asyncCall(Request(path, interface, method, args, interactive), timeoutMs));
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, context,
            [then = std::move(then)](QDBusPendingCallWatcher* w) { then(w->reply()); });
        // Connected second, this runs after `then`, which may send a next step over the
        // same connection. Deleting the watcher drops the answer, and with it a lock
        // descriptor nobody took.
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, watcher,
            [self = shared_from_this()](QDBusPendingCallWatcher* w) { w->deleteLater(); });
    }

  private:
    AsyncBus()
        : name_(NextConnectionName()),
          connection_(QDBusConnection::connectToBus(SystemBusAddress(), name_)) {}

    QString name_;
    QDBusConnection connection_;
};

// Tells `answered` of `accepted` from `context`'s event loop, never from inside the call
// that asked.
void AnswerLater(QObject* context, Answered answered, bool accepted) {
    if (!answered)
        return;
    QMetaObject::invokeMethod(
        context, [answered = std::move(answered), accepted] { answered(accepted); },
        Qt::QueuedConnection);
}

bool Accepted(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool ManagerRequest(const QString& method, const QList<QVariant>& args) {
    Bus bus;
    if (!bus.connected())
        return false;
    return Accepted(bus.Call(kManagerPath, kManager, method, args));
}

void Tell(const Answered& answered, bool accepted) {
    if (answered)
        answered(accepted);
}

// Sends a Manager request over `bus` and tells `answered` whether logind accepted it.
void ManagerCall(const std::shared_ptr<AsyncBus>& bus, const QString& method,
                 const QList<QVariant>& args, QObject* context, Answered answered) {
    bus->Call(kManagerPath, kManager, method, args, context,
              [answered = std::move(answered)](const QDBusMessage& reply) {
                  Tell(answered, Accepted(reply));
              });
}

bool ManagerRequestAsync(const QString& method, const QList<QVariant>& args, QObject* context,
                         Answered answered) {
    const std::shared_ptr<AsyncBus> bus = AsyncBus::Open();
    if (!bus) {
        AnswerLater(context, std::move(answered), false);
        return false;
    }
    ManagerCall(bus, method, args, context, std::move(answered));
    return true;
}

// The log-off's steps: find the caller's session, read its id, ask for its end.
// PID 0 lets logind find the session from the caller's own bus credentials.
const QList<QVariant> kOwnSession = {QVariant::fromValue(0u)};
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QList<QVariant> kSessionId = {QStringLiteral("org.freedesktop.login1.Session"),
                                    QStringLiteral("Id")};

// The session's object path, empty when logind did not name one.
QString SessionPath(const QDBusMessage& reply) {
    const QDBusReply<QDBusObjectPath> session = reply;
    return session.isValid() ? session.value().path() : QString();
}

// The session's id, empty when logind did not tell it.
QString SessionId(const QDBusMessage& reply) {
    const QDBusReply<QDBusVariant> id = reply;
    return id.isValid() ? id.value().variant().toString() : QString();
}

void TerminateSessionAsync(const std::shared_ptr<AsyncBus>& bus, const QString& sessionPath,
                           QObject* context, Answered answered) {
    bus->Call(sessionPath, kProperties, QStringLiteral("Get"), kSessionId, context,
              [bus, context, answered = std::move(answered)](const QDBusMessage& reply) {
                  const QString id = SessionId(reply);
                  if (id.isEmpty())
                      return Tell(answered, false);
                  ManagerCall(bus, QStringLiteral("TerminateSession"), {id}, context, answered);
              });
}

// What a D-Bus error said, for the user.
QString ErrorText(const QDBusMessage& reply) {
    return reply.errorMessage().isEmpty()
               ? reply.errorName()
               : reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

InhibitorLock LockFromReply(const QDBusMessage& message) {
    const QDBusReply<QDBusUnixFileDescriptor> reply = message;
    if (!reply.isValid() || !reply.value().isValid())
        return {};
    // The reply closes its own copy; the lock keeps a private one, not inherited by
    // programs started later.
    const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    return fd >= 0 ? InhibitorLock(fd) : InhibitorLock();
}

// The Manager method that asks whether `action` may be carried out, and its arguments.
QString QuestionOf(Action action) {
    switch (action) {
        case Action::kPowerOff:
            return QStringLiteral("CanPowerOff");
        case Action::kReboot:
            return QStringLiteral("CanReboot");
        case Action::kLogOff:
            break;
    }
    return QStringLiteral("GetSessionByPID");
}

QList<QVariant> QuestionArguments(Action action) {
    return action == Action::kLogOff ? kOwnSession : QList<QVariant>{};
}

// What logind's answer to QuestionOf(action) says; `reason` gets what it or the bus said
// for kNo and kUnknown.
Capability CapabilityOf(Action action, const QDBusMessage& reply, QString& reason) {
    reason.clear();
    if (action == Action::kLogOff) {
        if (!SessionPath(reply).isEmpty())
            return Capability::kYes;
        reason = ErrorText(reply);
        return reply.errorName() == QStringLiteral("org.freedesktop.login1.NoSessionForPID")
                   ? Capability::kNo
                   : Capability::kUnknown;
    }
    const QDBusReply<QString> answer = reply;
    if (!answer.isValid()) {
        reason = ErrorText(reply);
        return Capability::kUnknown;
    }
    const QString text = answer.value();
    if (text == QStringLiteral("yes"))
        return Capability::kYes;
    if (text == QStringLiteral("no"))
        return Capability::kNo;
    if (text == QStringLiteral("na"))
        return Capability::kNa;
    if (text == QStringLiteral("challenge"))
        return Capability::kChallenge;
    reason = QStringLiteral("logind answered \"%1\"").arg(text);
    return Capability::kUnknown;
}

}  // namespace

Capability Can(Action action, int timeoutMs, QString* why) {
    QString ignored;
    QString& reason = why ? *why : ignored;
    reason.clear();
    Bus bus;
    if (!bus.connected()) {
        reason = bus.error();
        return Capability::kUnknown;
    }
    return CapabilityOf(action, bus.Ask(QuestionOf(action), QuestionArguments(action), timeoutMs),
                        reason);
}

void CanAsync(Action action, QObject* context, CanAnswered answered, int timeoutMs) {
    QString error;
    const std::shared_ptr<AsyncBus> bus = AsyncBus::Open(&error);
    if (!bus) {
        QMetaObject::invokeMethod(
            context,
            [answered = std::move(answered), error] { answered(Capability::kUnknown, error); },
            Qt::QueuedConnection);
        return;
    }
    bus->Call(
        kManagerPath, kManager, QuestionOf(action), QuestionArguments(action), context,
        [action, answered = std::move(answered)](const QDBusMessage& reply) {
            QString why;
            const Capability can = CapabilityOf(action, reply, why);
            answered(can, why);
        },
        false, timeoutMs);
}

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
    const QString sessionPath = SessionPath(
        bus.Call(kManagerPath, kManager, QStringLiteral("GetSessionByPID"), kOwnSession));
    if (sessionPath.isEmpty())
        return false;
    const QString sessionId =
        SessionId(bus.Call(sessionPath, kProperties, QStringLiteral("Get"), kSessionId));
    if (sessionId.isEmpty())
        return false;
    return Accepted(
        bus.Call(kManagerPath, kManager, QStringLiteral("TerminateSession"), {sessionId}));
}

bool PowerOffAsync(QObject* context, Answered answered) {
    return ManagerRequestAsync(QStringLiteral("PowerOff"), {true}, context, std::move(answered));
}

bool RebootAsync(QObject* context, Answered answered) {
    return ManagerRequestAsync(QStringLiteral("Reboot"), {true}, context, std::move(answered));
}

bool LogOffAsync(QObject* context, Answered answered) {
    const std::shared_ptr<AsyncBus> bus = AsyncBus::Open();
    if (!bus) {
        AnswerLater(context, std::move(answered), false);
        return false;
    }
    bus->Call(kManagerPath, kManager, QStringLiteral("GetSessionByPID"), kOwnSession, context,
              [bus, context, answered = std::move(answered)](const QDBusMessage& reply) {
                  const QString path = SessionPath(reply);
                  if (path.isEmpty())
                      return Tell(answered, false);
                  TerminateSessionAsync(bus, path, context, answered);
              });
    return true;
}

InhibitorLock& InhibitorLock::operator=(InhibitorLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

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
    return LockFromReply(
        bus.Call(kManagerPath, kManager, QStringLiteral("Inhibit"), {what, who, why, mode}));
}

void InhibitAsync(QObject* context, LockArrived arrived, const QString& what, const QString& who,
                  const QString& why, const QString& mode) {
    const std::shared_ptr<AsyncBus> bus = AsyncBus::Open();
    if (!bus) {
        QMetaObject::invokeMethod(
            context, [arrived = std::move(arrived)] { arrived(InhibitorLock()); },
            Qt::QueuedConnection);
        return;
    }
    bus->Call(kManagerPath, kManager, QStringLiteral("Inhibit"), {what, who, why, mode}, context,
              [arrived = std::move(arrived)](const QDBusMessage& reply) {
                  arrived(LockFromReply(reply));
              });
}

}  // namespace logind
