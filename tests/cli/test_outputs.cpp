// The outputs listing's plain parts (ALSA's hints, the text `kalvren devices` prints) and
// the rule that only listing loads libpulse. The listing of real servers is in
// test_play.cpp.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "outputs.h"

namespace {

TEST(Outputs, AlsaHintsBecomeOutputsExceptCaptureOnlyAndNameless) {
    const struct {
        const char* name;
        const char* description;
        const char* ioid;
        std::optional<outputs::Output> expected;
    } kCases[] = {
        {"default", "Default ALSA Output", nullptr,
         outputs::Output{"default", "Default ALSA Output", true}},
        {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nDirect hardware device", "Output",
         outputs::Output{"hw:CARD=PCH,DEV=0",
                         "HDA Intel PCH, ALC3246 Analog\nDirect hardware device", false}},
        {"null", nullptr, nullptr, outputs::Output{"null", "", false}},
        {"dsnoop:CARD=PCH,DEV=0", "Direct sample snooping device", "Input", std::nullopt},
        {nullptr, "nameless", nullptr, std::nullopt},
        {"", "empty name", nullptr, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(outputs::FromAlsaHint(c.name, c.description, c.ioid), c.expected);
    }
}

// The history names a run by the sink its sound reaches, so that runs on the default add
// up with runs on the same sink chosen by name.
TEST(Outputs, ARunIsRecordedUnderTheSinkItReaches) {
    const outputs::Listing server{
        outputs::Source::kSoundServer,
        {{"builtin", "Built-in Audio", true}, {"usb_dac", "USB DAC", false}}};
    const outputs::Listing alsa{outputs::Source::kAlsa, {{"default", "Default ALSA", true}}};
    const struct {
        const char* what;
        const char* target;
        bool chosen;
        const outputs::Listing& listing;
        outputs::Output expected;
    } cases[] = {
        {"default, server", "default", false, server, {"builtin", "Built-in Audio", true}},
        {"ALSA pulse, server", "pulse", false, server, {"builtin", "Built-in Audio", true}},
        {"chosen sink", "usb_dac", true, server, {"usb_dac", "USB DAC", false}},
        {"a sink named pulse, chosen", "pulse", true, server, {"pulse", "", false}},
        {"environment names a PCM",
         "hw:CARD=PCH,DEV=0",
         false,
         server,
         {"hw:CARD=PCH,DEV=0", "", false}},
        {"default, no server", "default", false, alsa, {"default", "", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outputs::RunOutput(c.target, c.chosen, c.listing), c.expected);
    }
}

TEST(Outputs, TheListingNamesItsSourceMarksTheDefaultAndIndentsDescriptions) {
    const outputs::Listing server{
        outputs::Source::kSoundServer,
        {{"builtin", "Built-in Audio Analog Stereo", true}, {"usb_dac", "", false}}};
    EXPECT_EQ(outputs::Format(server),
              "Outputs of the sound server (* the default):\n"
              "* builtin\n"
              "      Built-in Audio Analog Stereo\n"
              "  usb_dac\n");
    const outputs::Listing alsa{
        outputs::Source::kAlsa,
        {{"hw:CARD=PCH,DEV=0", "HDA Intel PCH\nDirect hardware device", false}}};
    EXPECT_EQ(outputs::Format(alsa),
              "ALSA outputs; no sound server answered (* the default):\n"
              "  hw:CARD=PCH,DEV=0\n"
              "      HDA Intel PCH\n"
              "      Direct hardware device\n");
    EXPECT_EQ(outputs::Find(server, "usb_dac"), &server.outputs[1]);
    EXPECT_EQ(outputs::Find(server, "usb"), nullptr);
}

// Any client of the user's server may set a sink's description: what it holds reaches
// the terminal escaped, never as a sequence that retitles or recolours it.
TEST(Outputs, TheListingEscapesWhatTheServerSays) {
    const outputs::Listing server{
        outputs::Source::kSoundServer,
        {{"sink\x1b[2J", "X\x1b]0;TITLE\a\x1b[31mRED\xe2\x80\xae", true}}};
    EXPECT_EQ(outputs::Format(server),
              "Outputs of the sound server (* the default):\n"
              "* sink\\x1b[2J\n"
              "      X\\x1b]0;TITLE\\x07\\x1b[31mRED\\u202e\n");
}

// In a process of its own, so that nothing else of the tests has loaded it first.
TEST(Outputs, OnlyListingLoadsLibpulse) {
    EXPECT_EXIT(
        {
            // No server to ask: the question still loads the library.
            setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
            const bool before = dlopen("libpulse.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr;
            outputs::List(std::chrono::milliseconds(500));
            const bool after = dlopen("libpulse.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr;
            std::exit(!before && after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
