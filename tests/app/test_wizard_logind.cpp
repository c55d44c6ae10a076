// The logind client against a stand-in login service on a private system bus, over the
// real D-Bus protocol: the synchronous requests and the asynchronous ones, whose answers
// come from the event loop.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_logind.h"
#include "logind.h"
#include "private_dbus.h"

namespace {

using testfx::FakeLogind;

class LogindClient : public ::testing::Test {
  protected:
    // Has to come before env_, which asks it for its address while being built.
    testfx::PrivateSystemBus bus_;
    testfx::ScopedEnv env_{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()};
};

struct Request {
    const char* name;
    std::function<bool()> call;
    // What the service logs, in order, when it accepts. The first entry alone is what a refusal
    // leaves.
    std::vector<std::string> events;
};

const Request kRequests[] = {
    {"PowerOff", logind::PowerOff, {"PowerOff true"}},
    {"Reboot", logind::Reboot, {"Reboot true"}},
    {"LogOff", logind::LogOff, {"GetSessionByPID 0", "TerminateSession c7"}},
};

TEST_F(LogindClient, RequestsReachLogindOnceAndReportItsAnswer) {
    for (const auto answer : {FakeLogind::Answer::Accept, FakeLogind::Answer::Refuse}) {
        for (const Request& r : kRequests) {
            const bool accept = answer == FakeLogind::Answer::Accept;
            SCOPED_TRACE(std::string(r.name) + (accept ? " accepted" : " refused"));
            // A new service for each pair of answer and request starts with an empty log, so the
            // exact comparison below also catches a request sent twice.
            FakeLogind logind(bus_, answer);
            EXPECT_EQ(r.call(), accept);
            // A refused session lookup ends the log-off before it asks for the end.
            const std::vector<std::string> expected =
                accept ? r.events : std::vector<std::string>{r.events.front()};
            EXPECT_EQ(logind.Events(), expected);
        }
    }
}

struct AsyncRequest {
    const char* name;
    // The returned bool tells only whether the request was sent. Acceptance or refusal comes later
    // through the callback, as long as the context object still exists.
    std::function<bool(QObject*, logind::Answered)> call;
    std::vector<std::string> events;
};

const AsyncRequest kAsyncRequests[] = {
    {"PowerOffAsync", logind::PowerOffAsync, {"PowerOff true"}},
    {"RebootAsync", logind::RebootAsync, {"Reboot true"}},
    {"LogOffAsync", logind::LogOffAsync, {"GetSessionByPID 0", "TerminateSession c7"}},
};

// Sends `request` and waits for its answer; empty when none came.
std::optional<bool> AskAndWait(const AsyncRequest& request, bool expectSent) {
    // Destroyed when this function returns, so an answer arriving after the timeout is not
    // delivered into the local variable that is gone by then.
    QObject context;
    std::optional<bool> answer;
    EXPECT_EQ(request.call(&context, [&](bool accepted) { answer = accepted; }), expectSent);
    // The answer comes from the event loop, never from inside the call.
    EXPECT_FALSE(answer.has_value());
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 5000))
        return std::nullopt;
    return answer;
}

TEST_F(LogindClient, AsyncRequestsReachLogindOnceAndReportItsAnswerLater) {
    for (const auto answer : {FakeLogind::Answer::Accept, FakeLogind::Answer::Refuse}) {
        for (const AsyncRequest& r : kAsyncRequests) {
            const bool accept = answer == FakeLogind::Answer::Accept;
            SCOPED_TRACE(std::string(r.name) + (accept ? " accepted" : " refused"));
            FakeLogind logind(bus_, answer);
            // A refusal is still an answer to a request that was sent, so true is expected in both
            // cases.
            const std::optional<bool> answered = AskAndWait(r, true);
            ASSERT_TRUE(answered.has_value());
            EXPECT_EQ(*answered, accept);
            const std::vector<std::string> expected =
                accept ? r.events : std::vector<std::string>{r.events.front()};
            EXPECT_EQ(logind.Events(), expected);
        }
    }
}

TEST_F(LogindClient, AsyncAnswerIsNotToldToAContextThatIsGone) {
    // The delay of 300 ms lets each context be destroyed before its answer arrives. The two steps
    // of a log-off would need about 600 ms, well inside the wait below.
    FakeLogind logind(bus_, FakeLogind::Answer::Accept, std::chrono::milliseconds(300));
    for (const AsyncRequest& r : kAsyncRequests) {
        SCOPED_TRACE(r.name);
        bool told = false;
        auto context = std::make_unique<QObject>();
        ASSERT_TRUE(r.call(context.get(), [&](bool) { told = true; }));
        context.reset();
        // Long enough for every step of the request to be answered.
        QTest::qWait(1200);
        EXPECT_FALSE(told);
    }
    // Losing the context silences the answer but does not take back a request already sent.
    EXPECT_EQ(logind.Count("PowerOff true"), 1);
    EXPECT_EQ(logind.Count("Reboot true"), 1);
    // The log-off's first answer found nobody to go on for.
    EXPECT_EQ(logind.Count("TerminateSession"), 0);
}

TEST_F(LogindClient, AsyncInhibitorArrivesHeldOrIsClosedWhenItsContextIsGone) {
    FakeLogind logind(bus_);
    QObject context;
    std::optional<logind::InhibitorLock> lock;
    logind::InhibitAsync(&context, [&](logind::InhibitorLock l) { lock = std::move(l); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock.has_value(); }, 5000));
    EXPECT_TRUE(lock->held());
    EXPECT_TRUE(fcntl(lock->fd(), F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(logind.Events(),
              std::vector<std::string>{"Inhibit 1 sleep:idle|Corvane Speaker Tool|Speaker "
                                       "break-in run in progress|block"});

    // Now the context goes while the request is under way. The service has logged the second lock
    // by then, so a descriptor is coming with nobody to receive it.
    auto gone = std::make_unique<QObject>();
    bool told = false;
    logind::InhibitAsync(gone.get(), [&](logind::InhibitorLock) { told = true; });
    ASSERT_TRUE(
        logind.WaitForEvent("Inhibit 2 sleep:idle|Corvane Speaker Tool|Speaker "
                            "break-in run in progress|block"));
    gone.reset();
    // The client has to close that descriptor itself, or the machine would be kept awake with no
    // owner to release the lock.
    EXPECT_TRUE(QTest::qWaitFor([&] { return logind.Logged("Released 2"); }, 5000));
    EXPECT_FALSE(told);
    // The first lock is still held by the local variable, so dropping the second must not touch
    // it.
    EXPECT_FALSE(logind.Logged("Released 1"));
}

TEST_F(LogindClient, RefusedAsyncInhibitorIsNotHeld) {
    FakeLogind logind(bus_, FakeLogind::Answer::Refuse);
    QObject context;
    std::optional<logind::InhibitorLock> lock;
    logind::InhibitAsync(&context, [&](logind::InhibitorLock l) { lock = std::move(l); });
    // A refusal also reaches the callback, as a lock that is not held, so callers can tell it from
    // an answer still to come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock.has_value(); }, 5000));
    EXPECT_FALSE(lock->held());
}

// The bus is running here but no service has been started on it.
TEST_F(LogindClient, WithoutLogindEveryRequestFailsAndNoLockIsHeld) {
    for (const Request& r : kRequests) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.call());
    }
    EXPECT_FALSE(logind::Inhibit().held());
}

TEST(LogindClientNoBus, WithoutABusEveryRequestFailsAndNoLockIsHeld) {
    testfx::TempDir dir;
    // The directory is new and empty, so connecting fails at once.
    testfx::ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no_bus_here"));
    for (const Request& r : kRequests) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.call());
    }
    EXPECT_FALSE(logind::Inhibit().held());
    for (const AsyncRequest& r : kAsyncRequests) {
        SCOPED_TRACE(r.name);
        // Nothing can be sent, yet the callback still gets its false, and from the event loop, so
        // callers have one path for every failure.
        EXPECT_EQ(AskAndWait(r, false), std::optional<bool>(false));
    }
    QObject context;
    std::optional<logind::InhibitorLock> lock;
    logind::InhibitAsync(&context, [&](logind::InhibitorLock l) { lock = std::move(l); });
    EXPECT_FALSE(lock.has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock.has_value(); }, 5000));
    EXPECT_FALSE(lock->held());
}

TEST_F(LogindClient, InhibitorIsHeldUntilItsDescriptorCloses) {
    FakeLogind logind(bus_);
    {
        logind::InhibitorLock lock = logind::Inhibit();
        ASSERT_TRUE(lock.held());
        EXPECT_EQ(logind.Events(),
                  std::vector<std::string>{"Inhibit 1 sleep:idle|Corvane Speaker Tool|Speaker "
                                           "break-in run in progress|block"});
        // Programs started later must not keep the machine awake by inheriting it.
        EXPECT_TRUE(fcntl(lock.fd(), F_GETFD) & FD_CLOEXEC);

        // Moving the lock keeps it held; replacing it releases the old one.
        logind::InhibitorLock moved = std::move(lock);
        EXPECT_FALSE(lock.held());
        // The assignment closes the descriptor that `moved` had, number 1, and takes over number
        // 2, which must stay open.
        moved = logind::Inhibit();
        EXPECT_TRUE(logind.WaitForEvent("Released 1"));
        EXPECT_FALSE(logind.Logged("Released 2"));

        moved.Release();
        EXPECT_FALSE(moved.held());
        EXPECT_TRUE(logind.WaitForEvent("Released 2"));

        // A lock that was moved from can be filled again. This third one is released by the end of
        // the block, with no call to Release.
        lock = logind::Inhibit();
        ASSERT_TRUE(lock.held());
    }
    EXPECT_TRUE(logind.WaitForEvent("Released 3"));
}

TEST_F(LogindClient, RefusedInhibitorIsNotHeld) {
    FakeLogind logind(bus_, FakeLogind::Answer::Refuse);
    EXPECT_FALSE(logind::Inhibit().held());
    // Exactly one attempt is logged, so a refusal is not followed by a retry.
    EXPECT_EQ(logind.Count("Inhibit "), 1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
