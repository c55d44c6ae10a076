// logind's Can questions as kalvren breakin (and later the window) asks them: each answer
// of the stand-in login service on a private system bus, and the bound on the wait.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <string>

#include "fake_logind.h"
#include "logind.h"
#include "private_dbus.h"

namespace {

using namespace std::chrono_literals;
using logind::Action;
using logind::Capability;
using Can = testfx::FakeLogind::Capabilities;

TEST(LogindCan, EachAnswerOfLogind) {
    struct Case {
        Action action;
        Can can;
        Capability answer;
        const char* asked;  // the event the service logs
        const char* why;    // the start of the reason; "" for none
    } const cases[] = {
        {Action::kPowerOff, Can{"yes", "no", true}, Capability::kYes, "CanPowerOff", ""},
        {Action::kPowerOff, Can{"no", "yes", true}, Capability::kNo, "CanPowerOff", ""},
        {Action::kPowerOff, Can{"na", "yes", true}, Capability::kNa, "CanPowerOff", ""},
        {Action::kPowerOff, Can{"challenge", "yes", true}, Capability::kChallenge, "CanPowerOff",
         ""},
        {Action::kPowerOff, Can{"perhaps", "yes", true}, Capability::kUnknown, "CanPowerOff",
         "logind answered \"perhaps\""},
        {Action::kReboot, Can{"no", "yes", true}, Capability::kYes, "CanReboot", ""},
        {Action::kReboot, Can{"yes", "challenge", true}, Capability::kChallenge, "CanReboot", ""},
        {Action::kReboot, Can{"yes", "na", true}, Capability::kNa, "CanReboot", ""},
        {Action::kLogOff, Can{"no", "no", true}, Capability::kYes, "GetSessionByPID 0", ""},
        {Action::kLogOff, Can{"yes", "yes", false}, Capability::kNo, "GetSessionByPID 0",
         "org.freedesktop.login1.NoSessionForPID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.asked) + " " + c.can.powerOff + " " + c.can.reboot);
        testfx::PrivateSystemBus bus;
        testfx::FakeLogind service(bus, testfx::FakeLogind::Answer::Accept, {}, c.can);
        testfx::ScopedEnv address("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
        QString why;
        EXPECT_EQ(c.answer, logind::Can(c.action, logind::kCanTimeoutMs, &why));
        if (*c.why == '\0') {
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        } else {
            EXPECT_TRUE(why.startsWith(QString::fromUtf8(c.why))) << why.toStdString();
        }
        EXPECT_EQ((std::vector<std::string>{c.asked}), service.Events());
    }
}

// A logind that never answers, and none at all: unknown, within the bound.
TEST(LogindCan, NoAnswerIsUnknownWithinTheBound) {
    testfx::PrivateSystemBus bus;
    testfx::ScopedEnv address("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    {
        testfx::FakeLogind silent(bus, testfx::FakeLogind::Answer::Accept, {},
                                  Can{"silent", "yes", true});
        const auto asked = std::chrono::steady_clock::now();
        QString why;
        EXPECT_EQ(Capability::kUnknown, logind::Can(Action::kPowerOff, 300, &why));
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_GE(took, 250ms);
        EXPECT_LT(took, 5s);
        EXPECT_FALSE(why.isEmpty());
    }
    // The service gone: the bus says so at once.
    QString why;
    EXPECT_EQ(Capability::kUnknown, logind::Can(Action::kReboot, logind::kCanTimeoutMs, &why));
    EXPECT_NE(-1, why.indexOf(QStringLiteral("ServiceUnknown"))) << why.toStdString();
    testfx::ScopedEnv nowhere("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    EXPECT_EQ(Capability::kUnknown, logind::Can(Action::kLogOff));
}

}  // namespace

int main(int argc, char** argv) {
    // Qt D-Bus wants an application object; no event loop runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
