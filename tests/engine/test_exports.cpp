// libkalvren.so as the program sees it: its exported names and its plain C calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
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
        "kalvren_signal_init",
        "kalvren_play",
        "kalvren_play_frames",
        "kalvren_stop",
        "kalvren_output_state",
        "kalvren_last_error",
        "kalvren_played_frames",
        "kalvren_signal_frames",
        "kalvren_synth_open",
        "kalvren_synth_next",
        "kalvren_synth_close",
        "kalvren_capture_open",
        "kalvren_capture_read",
        "kalvren_capture_converted",
        "kalvren_capture_close",
        "kalvren_set_end_handler",
        "kalvren_output_name",
        "kalvren_open_failure",
        "kalvren_check_output_name",
        "kalvren_frame_bytes",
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

// An output's name never writes a file: the ALSA file and tee PCMs, asked for by name
// through either API, are refused with the reason, and the file is left as it was.
TEST_F(ExportsCallTest, AnOutputNameCannotOverwriteAFile) {
    testfx::TempDir dir;
    const std::string precious = dir / "v.txt";
    const std::string created = dir / "new.raw";
    testfx::WriteFile(precious, "precious\n");
    for (const std::string& name :
         {"file:" + precious, "file:FILE=" + created + ",FORMAT=raw", "tee:default," + precious}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fnKalvrenSetOutputDevice(name.c_str()), -1);
        EXPECT_NE(std::string(kalvren_last_error()).find("output \""), std::string::npos);
        KalvrenSignal signal;
        kalvren_signal_init(&signal);
        signal.seconds = 1;
        signal.output = name.c_str();
        EXPECT_EQ(kalvren_play(&signal), -1);
        EXPECT_NE(std::string(kalvren_last_error()).find("output \""), std::string::npos);
        EXPECT_EQ(kalvren_output_state(), KALVREN_OUTPUT_IDLE);
    }
    EXPECT_EQ(testfx::ReadFile(precious), "precious\n");
    EXPECT_FALSE(std::filesystem::exists(created));
    EXPECT_TRUE(g_warnings.empty());
}

// The named API checks the signal before the engine is claimed: each bad field fails
// with a reason and leaves the engine idle, so the next good start plays.
TEST_F(ExportsCallTest, TheNamedApiRefusesWhatNoSignalIsMadeOf) {
    struct Case {
        const char* what;
        void (*change)(KalvrenSignal&);
    };
    const Case kCases[] = {
        {"wave", [](KalvrenSignal& s) { s.wave = 6; }},
        {"sweep", [](KalvrenSignal& s) { s.sweep = 4; }},
        {"rate", [](KalvrenSignal& s) { s.rate = 44000; }},
        {"depth", [](KalvrenSignal& s) { s.bits = 12; }},
        {"channels", [](KalvrenSignal& s) { s.channels = 0; }},
        {"opposite phase on 3", [](KalvrenSignal& s) { s.opposite_phase = 1, s.channels = 3; }},
        {"channel", [](KalvrenSignal& s) { s.channel = 2; }},
        {"NaN level", [](KalvrenSignal& s) { s.level = std::nan(""); }},
        {"infinite level", [](KalvrenSignal& s) { s.level = 1e300 * 1e300; }},
        {"negative length", [](KalvrenSignal& s) { s.seconds = -1; }},
        {"log sweep from 0",
         [](KalvrenSignal& s) { s.sweep = KALVREN_SWEEP_LOG, s.start_frequency = 0; }},
        {"frame too wide", [](KalvrenSignal& s) { s.channels = 20000, s.bits = 32; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        KalvrenSignal signal;
        kalvren_signal_init(&signal);
        c.change(signal);
        EXPECT_EQ(kalvren_play(&signal), -1);
        EXPECT_STRNE(kalvren_last_error(), "");
        EXPECT_EQ(kalvren_signal_frames(&signal), -1);
    }
    KalvrenSignal good;
    kalvren_signal_init(&good);
    good.seconds = 0.5;
    EXPECT_EQ(kalvren_signal_frames(&good), 24000);
    good.loop = 1;
    EXPECT_EQ(kalvren_play(&good), 0);
    EXPECT_EQ(kalvren_output_state(), KALVREN_OUTPUT_PLAYING);
    EXPECT_EQ(kalvren_stop(), 0);
    EXPECT_TRUE(g_warnings.empty());
    // The exports refuse a level that is not a number too, before the device.
    EXPECT_EQ(fnKalvrenCreateAndPlay(0, 1, 4, 32, 2, 0, std::nan(""), 0, 1000, 0, 0, nullptr), -1);
    EXPECT_EQ(fnKalvrenGetOutputState(), KALVREN_OUTPUT_IDLE);
}

// Routes this process's engine to ALSA's file plugin at `path`.
void PlayIntoFile(const std::string& path) {
    const std::string device = "file:FILE=" + path + ",FORMAT=raw";
    setenv("KALVREN_ALSA_DEVICE", device.c_str(), 1);
}

// What a signal that does not loop played into `path`, once it has ended: kalvren_stop
// returns once its device is closed, with every byte in the file.
std::string PlayedInto(const std::string& path) {
    EXPECT_TRUE(testfx::WaitFor([] { return kalvren_output_state() == KALVREN_OUTPUT_IDLE; },
                                std::chrono::seconds(10)));
    kalvren_stop();
    return testfx::ReadFile(path);
}

// Every depth saturates at full scale: a level of 4 at 32 bits writes +-1.0, never +-2.0,
// through the real file plugin; the named API's fractional seconds give whole frames.
TEST_F(ExportsCallTest, FloatSamplesSaturateAtFullScale) {
    testfx::TempDir dir;
    const std::string played = dir / "played.raw";
    PlayIntoFile(played);
    KalvrenSignal signal;
    kalvren_signal_init(&signal);
    signal.wave = KALVREN_WAVE_SQUARE;
    signal.bits = 32;
    signal.channels = 1;
    signal.level = 4.0;
    signal.seconds = 0.25;
    ASSERT_EQ(kalvren_play(&signal), 0);
    const std::string bytes = PlayedInto(played);
    ASSERT_EQ(bytes.size(), 12000 * sizeof(float));
    float peak = 0;
    for (size_t i = 0; i < bytes.size(); i += sizeof(float)) {
        float v;
        std::memcpy(&v, bytes.data() + i, sizeof v);
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_EQ(peak, 1.0f);
}

// Frames of the caller's play byte for byte, as the named API's synthesizer lays them out;
// a stretch synthesized by it and played so is what kalvren_play plays.
TEST_F(ExportsCallTest, TheCallersFramesPlayAsTheyAre) {
    testfx::TempDir dir;
    const std::string played = dir / "played.raw";
    PlayIntoFile(played);
    KalvrenSignal signal;
    kalvren_signal_init(&signal);
    signal.sweep = KALVREN_SWEEP_LOG;
    signal.bits = 32;
    signal.channels = 1;
    signal.seconds = 0.5;
    KalvrenSynth* synth = kalvren_synth_open(&signal, 1, 24000);
    ASSERT_NE(synth, nullptr) << kalvren_last_error();
    std::vector<float> frames(24000);
    ASSERT_EQ(kalvren_synth_next(synth, frames.data(), 24000), 0);
    EXPECT_EQ(kalvren_synth_next(synth, frames.data(), 24001), -1);
    kalvren_synth_close(synth);
    ASSERT_EQ(kalvren_play_frames(&signal, frames.data(), frames.size()), 0)
        << kalvren_last_error();
    std::string bytes = PlayedInto(played);
    ASSERT_EQ(bytes.size(), frames.size() * sizeof(float));
    EXPECT_EQ(0, std::memcmp(bytes.data(), frames.data(), bytes.size()));

    std::filesystem::remove(played);
    ASSERT_EQ(kalvren_play(&signal), 0) << kalvren_last_error();
    bytes = PlayedInto(played);
    ASSERT_EQ(bytes.size(), frames.size() * sizeof(float));
    EXPECT_EQ(0, std::memcmp(bytes.data(), frames.data(), bytes.size()));
}

// The end handler hears of every signal that ends on its own, once, and of none that
// kalvren_stop ends; the ended signal's device is closed by the kalvren_stop that follows,
// with every frame played; the engine takes the next start before that.
struct EndCount {
    std::atomic<int> ends{0};
    static void Ended(void* user) { ++static_cast<EndCount*>(user)->ends; }
};

TEST_F(ExportsCallTest, TheEndHandlerHearsOfEveryEndOnItsOwn) {
    testfx::TempDir dir;
    const std::string played = dir / "played.raw";
    PlayIntoFile(played);
    // Outlives the test, so that a failed assertion leaves no handler with a dangling user.
    static EndCount count;
    count.ends = 0;
    ASSERT_EQ(kalvren_set_end_handler(&EndCount::Ended, &count), 0);
    KalvrenSignal signal;
    kalvren_signal_init(&signal);
    signal.channels = 1;
    signal.seconds = 0.25;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove(played);
        ASSERT_EQ(kalvren_play(&signal), 0) << kalvren_last_error();
        ASSERT_TRUE(
            testfx::WaitFor([&] { return count.ends.load() == round; }, std::chrono::seconds(10)));
        EXPECT_EQ(kalvren_output_state(), KALVREN_OUTPUT_IDLE);
        EXPECT_EQ(kalvren_stop(), 0);
        EXPECT_EQ(testfx::ReadFile(played).size(), 12000u * 2);
    }
    // A signal the caller stops has not ended on its own.
    signal.loop = 1;
    ASSERT_EQ(kalvren_play(&signal), 0) << kalvren_last_error();
    EXPECT_EQ(kalvren_stop(), 0);
    // An end not yet closed when the handler goes is closed by its removal.
    signal.loop = 0;
    std::filesystem::remove(played);
    ASSERT_EQ(kalvren_play(&signal), 0) << kalvren_last_error();
    ASSERT_TRUE(testfx::WaitFor([&] { return count.ends.load() == 3; }, std::chrono::seconds(10)));
    ASSERT_EQ(kalvren_set_end_handler(nullptr, nullptr), 0);
    EXPECT_EQ(testfx::ReadFile(played).size(), 12000u * 2);
    // Without a handler the engine closes ended devices itself.
    std::filesystem::remove(played);
    ASSERT_EQ(kalvren_play(&signal), 0) << kalvren_last_error();
    EXPECT_EQ(PlayedInto(played).size(), 12000u * 2);
    EXPECT_EQ(count.ends.load(), 3);
}

// The output a signal without one opens, and why its open failed.
TEST_F(ExportsCallTest, TheOutputsNameAndItsLastOpenFailure) {
    int chosen = -1;
    EXPECT_STREQ(kalvren_output_name(&chosen), "null");
    EXPECT_EQ(chosen, 0);
    setenv("KALVREN_ALSA_DEVICE", "hw:CARD=NoSuchCard", 1);
    EXPECT_STREQ(kalvren_output_name(&chosen), "hw:CARD=NoSuchCard");
    KalvrenSignal signal;
    kalvren_signal_init(&signal);
    signal.seconds = 0.1;
    EXPECT_EQ(kalvren_play(&signal), -1);
    EXPECT_STRNE(kalvren_open_failure(), "");
    EXPECT_EQ(kalvren_stop(), 0);

    ASSERT_EQ(fnKalvrenSetOutputDevice("null"), 0);
    EXPECT_STREQ(kalvren_output_name(&chosen), "null");
    EXPECT_EQ(chosen, 1);
    signal.loop = 1;
    EXPECT_EQ(kalvren_play(&signal), 0) << kalvren_last_error();
    EXPECT_STREQ(kalvren_open_failure(), "");
    EXPECT_EQ(kalvren_stop(), 0);
    ASSERT_EQ(fnKalvrenSetOutputDevice(nullptr), 0);
    EXPECT_STREQ(kalvren_output_name(nullptr), "hw:CARD=NoSuchCard");
}

// The form of an output name, checked without ALSA's configuration: a plain name passes
// even where the configuration makes it a file, which the choice itself refuses.
TEST_F(ExportsCallTest, AnOutputNamesFormIsCheckedApart) {
    struct Case {
        std::string name;
        int result;
    } const cases[] = {
        {"", 0},
        {"pulse", 0},
        {"alsa_output.usb-0d8c_USB_Sound-00.analog-stereo", 0},
        {"hw:CARD=PCH,DEV=0", 0},
        {"file", 0},
        {"plug:{slave.pcm null}", -1},
        {"file:FILE=/tmp/x.raw", -1},
        {"a\nb", -1},
        {std::string(256, 'a'), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kalvren_check_output_name(c.name.c_str()), c.result);
        if (c.result != 0) {
            EXPECT_NE(std::string(kalvren_last_error()).find("output \""), std::string::npos);
        }
    }
    EXPECT_EQ(kalvren_check_output_name(nullptr), 0);
    EXPECT_EQ(fnKalvrenSetOutputDevice("file"), -1);
}

// A frame's bytes as the synthesizer lays it out, for every depth, and the refusals.
TEST(ExportsTest, FrameBytesFollowTheDepthsContainers) {
    struct Case {
        int bits, channels, oppositePhase;
        int64_t bytes;
    } const cases[] = {
        {8, 1, 0, 1},   {16, 2, 0, 4},         {16, 2, 1, 4},  {20, 1, 0, 4},  {24, 2, 0, 8},
        {32, 3, 0, 12}, {24, 16384, 0, 65536}, {12, 2, 0, -1}, {16, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels));
        KalvrenSignal signal;
        kalvren_signal_init(&signal);
        signal.bits = c.bits;
        signal.channels = c.channels;
        signal.opposite_phase = c.oppositePhase;
        EXPECT_EQ(kalvren_frame_bytes(&signal), c.bytes);
        if (c.bytes > 0) {
            KalvrenSynth* synth = kalvren_synth_open(&signal, 1, 8);
            EXPECT_EQ(synth != nullptr, c.bytes <= KALVREN_MAX_FRAME_BYTES);
            kalvren_synth_close(synth);
        }
    }
    EXPECT_EQ(kalvren_frame_bytes(nullptr), -1);
}

// The list of rates is the positional exports' order: a rate index plays its rate.
TEST(ExportsTest, TheRatesAreInTheExportsOrder) {
    constexpr int kRates[] = KALVREN_RATES;
    ASSERT_EQ(std::size(kRates), 7u);
    for (int index = 0; index < 7; ++index)
        EXPECT_EQ(GetProgressRang(1, index, 16, 1), kRates[index]);
    EXPECT_EQ(GetProgressRang(1, 7, 16, 1), -1);
    PlayStop();
}

TEST(ExportsTest, CKalvrenAssignmentReturnsItsTarget) {
    CKalvren a;
    const CKalvren b;
    EXPECT_EQ(&(a = b), &a);
}

}  // namespace
