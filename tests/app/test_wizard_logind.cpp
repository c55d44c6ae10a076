// The logind client against a stand-in login service on a private system bus, over the
// real D-Bus protocol.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "fake_logind.h"
#include "logind.h"
#include "private_dbus.h"

namespace {

using testfx::FakeLogind;

class LogindClient : public ::testing::Test {
  protected:
    testfx::PrivateSystemBus bus_;
    testfx::ScopedEnv env_{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()};
};

struct Request {
    const char* name;
    std::function<bool()> call;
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
            FakeLogind logind(bus_, answer);
            EXPECT_EQ(r.call(), accept);
            // A refused session lookup ends the log-off before it asks for the end.
            const std::vector<std::string> expected =
                accept ? r.events : std::vector<std::string>{r.events.front()};
            EXPECT_EQ(logind.Events(), expected);
        }
    }
}

TEST_F(LogindClient, WithoutLogindEveryRequestFailsAndNoLockIsHeld) {
    for (const Request& r : kRequests) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.call());
    }
    EXPECT_FALSE(logind::Inhibit().held());
}

TEST(LogindClientNoBus, WithoutABusEveryRequestFailsAndNoLockIsHeld) {
    testfx::TempDir dir;
    testfx::ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no_bus_here"));
    for (const Request& r : kRequests) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.call());
    }
    EXPECT_FALSE(logind::Inhibit().held());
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
        moved = logind::Inhibit();
        EXPECT_TRUE(logind.WaitForEvent("Released 1"));
        EXPECT_FALSE(logind.Logged("Released 2"));

        moved.Release();
        EXPECT_FALSE(moved.held());
        EXPECT_TRUE(logind.WaitForEvent("Released 2"));

        lock = logind::Inhibit();
        ASSERT_TRUE(lock.held());
    }
    EXPECT_TRUE(logind.WaitForEvent("Released 3"));
}

TEST_F(LogindClient, RefusedInhibitorIsNotHeld) {
    FakeLogind logind(bus_, FakeLogind::Answer::Refuse);
    EXPECT_FALSE(logind::Inhibit().held());
    EXPECT_EQ(logind.Count("Inhibit "), 1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
