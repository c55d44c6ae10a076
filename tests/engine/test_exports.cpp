// libkalvren.so as the program sees it: its exported names and its plain C calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kalvren.h"
#include "process.h"

namespace {

std::vector<std::string> g_warnings;
void RecordWarning(const char* message) {
    g_warnings.emplace_back(message);
}

TEST(ExportsTest, TheLibraryExportsExactlyItsPublicNames) {
    testfx::TempDir dir;
    const std::string listing = dir / "nm.txt";
    ASSERT_EQ(testfx::RunCommand({"sh", "-c", "nm -D --defined-only -C \"$0\" > \"$1\"",
                                  KALVREN_LIBRARY_PATH, listing}),
              0);
    std::set<std::string> names;
    std::istringstream lines(testfx::ReadFile(listing));
    for (std::string line; std::getline(lines, line);) {
        // "<address> <type> <name>"; the name may contain spaces.
        const size_t type = line.find(' ');
        if (type == std::string::npos || line.size() < type + 3)
            continue;
        names.insert(line.substr(type + 3));
    }
    const std::set<std::string> expected = {
        "fnKalvrenCreateAndPlay",
        "fnKalvrenCreateAndPlay1",
        "PlayStop",
        "GetProgressRang",
        "fnKalvrenSetWarningHandler",
        "fnKalvrenGetOutputState",
        "fnKalvrenSetOutputDevice",
        "CKalvren::CKalvren()",
        "CKalvren::operator=(CKalvren const&)",
    };
    EXPECT_EQ(names, expected);
}

class ExportsCallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("KALVREN_ALSA_DEVICE", "null", 1);
        fnKalvrenSetWarningHandler(&RecordWarning);
        g_warnings.clear();
    }
    void TearDown() override {
        PlayStop();
        fnKalvrenSetWarningHandler(nullptr);
        unsetenv("KALVREN_ALSA_DEVICE");
    }
};

TEST_F(ExportsCallTest, StartStopAndRangeGoThroughTheCExports) {
    EXPECT_EQ(GetProgressRang(2, 3, 16, 0), 176400);
    EXPECT_EQ(fnKalvrenGetOutputState(), KALVREN_OUTPUT_IDLE);
    EXPECT_EQ(fnKalvrenCreateAndPlay(0, 1, 4, 16, 2, 1, 1.0, 0, 1000, 0, 0, nullptr), 0);
    EXPECT_EQ(fnKalvrenGetOutputState(), KALVREN_OUTPUT_PLAYING);
    EXPECT_EQ(fnKalvrenCreateAndPlay1(2, 1, 4, 16, 2, 1, 1.0, 1, 0, 100, 1000), -1);
    EXPECT_EQ(g_warnings, std::vector<std::string>{"Media Engin is runing,stop it first."});
    EXPECT_EQ(PlayStop(), 0);
    EXPECT_EQ(PlayStop(), 0);
    EXPECT_EQ(fnKalvrenCreateAndPlay1(2, 1, 4, 16, 2, 1, 1.0, 1, 0, 100, 1000), 0);
    EXPECT_EQ(PlayStop(), 0);

    // An invalid rate code engages the engine, silently, until PlayStop.
    g_warnings.clear();
    EXPECT_EQ(GetProgressRang(2, 9, 16, 0), -1);
    EXPECT_TRUE(g_warnings.empty());
    EXPECT_EQ(fnKalvrenCreateAndPlay(0, 1, 4, 16, 2, 0, 1.0, 0, 1000, 0, 0, nullptr), -1);
    EXPECT_EQ(g_warnings.size(), 1u);
    // Engaged, but nothing plays.
    EXPECT_EQ(fnKalvrenGetOutputState(), KALVREN_OUTPUT_IDLE);
    EXPECT_EQ(PlayStop(), 0);
    EXPECT_EQ(fnKalvrenCreateAndPlay(0, 1, 4, 16, 2, 1, 1.0, 0, 1000, 0, 0, nullptr), 0);
}

// The chosen output wins over the environment's; a refused name leaves the choice as it
// was; null goes back to the environment's device.
TEST_F(ExportsCallTest, TheChosenOutputIsWhereLaterStartsPlay) {
    setenv("KALVREN_ALSA_DEVICE", "hw:CARD=NoSuchCard", 1);
    ASSERT_EQ(fnKalvrenSetOutputDevice("null"), 0);
    EXPECT_EQ(fnKalvrenSetOutputDevice("plug:{slave.pcm null}"), -1);
    EXPECT_EQ(fnKalvrenCreateAndPlay(0, 1, 4, 16, 2, 1, 1.0, 0, 1000, 0, 0, nullptr), 0);
    EXPECT_EQ(PlayStop(), 0);
    ASSERT_EQ(fnKalvrenSetOutputDevice(nullptr), 0);
    EXPECT_EQ(fnKalvrenCreateAndPlay(0, 1, 4, 16, 2, 1, 1.0, 0, 1000, 0, 0, nullptr), -1);
    EXPECT_EQ(g_warnings, std::vector<std::string>{"Failed to open waveform output device."});
}

TEST_F(ExportsCallTest, WithoutAHandlerWarningsGoToStderr) {
    fnKalvrenSetWarningHandler(nullptr);
    ASSERT_EQ(GetProgressRang(1, -1, 16, 2), -1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fnKalvrenCreateAndPlay(0, 1, 4, 16, 2, 0, 1.0, 0, 1000, 0, 0, nullptr), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Media Engin is runing,stop it first.\n");
    EXPECT_TRUE(g_warnings.empty());
}

TEST(ExportsTest, CKalvrenAssignmentReturnsItsTarget) {
    CKalvren a;
    const CKalvren b;
    EXPECT_EQ(&(a = b), &a);
}

}  // namespace
