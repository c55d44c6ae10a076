// The wave output on real ALSA: the file plugin (byte-exact, unpaced) and the null
// device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alsa_device.h"
#include "alsa_file.h"
#include "engine_calls.h"
#include "engine_state.h"
#include "last_error.h"
#include "playback.h"
#include "prompt.h"
#include "signal_format.h"
#include "synth.h"

namespace kalvren {
namespace {

using namespace std::chrono_literals;

// Blocks the device handed back, in order, from whichever thread.
struct Returned {
    std::mutex mutex;
    std::vector<WaveBlock*> blocks;
};
Returned g_returned;

void CollectBlock(WaveOut*, WaveBlock* block) {
    std::lock_guard lock(g_returned.mutex);
    g_returned.blocks.push_back(block);
}

size_t ReturnedCount() {
    std::lock_guard lock(g_returned.mutex);
    return g_returned.blocks.size();
}

std::vector<std::string> g_warnings;
void RecordWarning(const char* message) {
    g_warnings.emplace_back(message);
}

StartRequest ToneRequest(int seconds, int rateIndex, int bits, int channels, int loop) {
    StartRequest r;
    r.nSeconds = seconds;
    r.nRateIndex = rateIndex;
    r.nBitsPerSample = bits;
    r.nChannelCount = channels;
    r.bLoop = loop;
    r.dLevel = 0.5;
    r.nFrequency = 997;
    return r;
}

class AlsaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("KALVREN_ALSA_DEVICE", sink_.DeviceName().c_str(), 1);
        SetWarningHandler(&RecordWarning);
        g_warnings.clear();
        std::lock_guard lock(g_returned.mutex);
        g_returned.blocks.clear();
    }
    void TearDown() override {
        PlayStop();
        WaitForEndOfPlayJobs();
        SetWarningHandler(nullptr);
        unsetenv("KALVREN_ALSA_DEVICE");
        std::lock_guard lock(g_returned.mutex);
        for (WaveBlock* b : g_returned.blocks)
            delete b;
        g_returned.blocks.clear();
    }

    testfx::AlsaFileSink sink_;
};

struct LayerCase {
    unsigned channels, bits, rate, seconds10;  // length in tenths of a second
};

TEST_F(AlsaTest, DeviceLayerHandsALSAEveryByteInOrder) {
    // 7 channels at 16 bits: a 24000-byte block ends in the middle of a frame.
    const LayerCase cases[] = {
        {2, 16, 48000, 5}, {7, 16, 44100, 3}, {1, 8, 11025, 10},
        {3, 24, 32000, 2}, {2, 32, 48000, 2}, {5, 20, 22050, 3},
    };
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
        const SignalFormat format{c.channels, c.rate, c.bits};
        const uint32_t bytes = format.FrameBytes() * c.rate * c.seconds10 / 10;
        std::vector<uint8_t> signal(bytes);
        for (uint32_t i = 0; i < bytes; ++i)
            signal[i] = static_cast<uint8_t>(i * 31 + i / 997);

        EXPECT_EQ(AlsaDriver().Query(format, {}), FormatQuery::kSupported);
        std::unique_ptr<WaveOut> device =
            AlsaDriver().Open(format, OpenRequest{&CollectBlock, nullptr, false, {}});
        ASSERT_TRUE(device);
        std::vector<WaveBlock*> queued;
        for (uint32_t offset = 0; offset < bytes; offset += 24000) {
            queued.push_back(
                new WaveBlock{signal.data() + offset, std::min(24000u, bytes - offset)});
            device->Queue(queued.back());
        }
        ASSERT_TRUE(testfx::WaitFor([&] { return ReturnedCount() == queued.size(); }, 10s));
        device->Close();
        {
            std::lock_guard lock(g_returned.mutex);
            EXPECT_EQ(g_returned.blocks, queued);
            for (WaveBlock* b : g_returned.blocks)
                delete b;
            g_returned.blocks.clear();
        }
        const std::string played = sink_.Played();
        ASSERT_EQ(played.size(), bytes);
        EXPECT_EQ(std::memcmp(played.data(), signal.data(), bytes), 0);
    }
}

TEST_F(AlsaTest, ResetHandsBackEveryQueuedBlockAndTheDeviceGoesOn) {
    const SignalFormat format{2, 48000, 16};
    std::vector<uint8_t> signal(192000, 0);
    std::unique_ptr<WaveOut> device =
        AlsaDriver().Open(format, OpenRequest{&CollectBlock, nullptr, false, {}});
    ASSERT_TRUE(device);
    std::vector<WaveBlock*> queued;
    for (int i = 0; i < 8; ++i) {
        queued.push_back(new WaveBlock{signal.data() + i * 24000, 24000});
        device->Queue(queued.back());
    }
    device->Reset();
    EXPECT_EQ(ReturnedCount(), queued.size());
    queued.push_back(new WaveBlock{signal.data(), 24000});
    device->Queue(queued.back());
    ASSERT_TRUE(testfx::WaitFor([&] { return ReturnedCount() == queued.size(); }, 10s));
    device->Close();
    std::lock_guard lock(g_returned.mutex);
    EXPECT_EQ(g_returned.blocks, queued);
}

struct EngineCase {
    int bits, channels, rateIndex;
};

TEST_F(AlsaTest, TheEnginePlaysExactlyTheSynthesizedBytes) {
    const EngineCase cases[] = {
        {16, 2, 3}, {16, 0, 4}, {8, 1, 0}, {20, 2, 2}, {24, 3, 1}, {32, 2, 4}, {16, 7, 3},
    };
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
        const uint32_t rate = RateFromIndex(c.rateIndex);
        const uint32_t channels = c.channels == 0 ? 2 : c.channels;
        const uint32_t bytes = BytesPerSample(c.bits) * channels * rate;
        std::vector<uint8_t> expected(bytes + 2);
        CreateTone(expected.data(), bytes, rate, c.channels, c.bits, 0, 997.0, 0.5, nullptr);

        ASSERT_EQ(CreateAndPlay(ToneRequest(1, c.rateIndex, c.bits, c.channels, 0)), 0);
        ASSERT_TRUE(testfx::WaitFor([] { return Snapshot().bIdle == 1; }, 10s));
        WaitForEndOfPlayJobs();
        const std::string played = sink_.Played();
        ASSERT_EQ(played.size(), bytes);
        EXPECT_EQ(std::memcmp(played.data(), expected.data(), bytes), 0);
    }
    EXPECT_TRUE(g_warnings.empty());
}

// The file plugin takes blocks as fast as they come: a looping signal refills without
// pause, and PlayStop must still get through.
TEST_F(AlsaTest, PlayStopEndsALoopIntoAnUnpacedDevice) {
    const int32_t bytes = 2 * 2 * 44100;
    ASSERT_EQ(CreateAndPlay(ToneRequest(1, 3, 16, 2, 1)), 0);
    std::this_thread::sleep_for(50ms);
    auto stop = std::async(std::launch::async, [] { return PlayStop(); });
    ASSERT_EQ(stop.wait_for(20s), std::future_status::ready) << "PlayStop hangs";
    EXPECT_EQ(stop.get(), 0);
    EXPECT_GT(sink_.Played().size(), static_cast<size_t>(bytes));  // it did wrap
    const EngineSnapshot s = Snapshot();
    EXPECT_EQ(s.bIdle, 1);
    EXPECT_FALSE(s.deviceOpen);
    EXPECT_FALSE(s.signalHeld);
}

TEST_F(AlsaTest, ADeviceThatCannotBeOpenedIsReportedAndLeavesTheBuffer) {
    for (const char* name : {"hw:CARD=NoSuchCard", "no_such_pcm_definition"}) {
        SCOPED_TRACE(name);
        setenv("KALVREN_ALSA_DEVICE", name, 1);
        EXPECT_EQ(AlsaDriver().Query(SignalFormat{2, 48000, 16}, {}), FormatQuery::kError);
        g_warnings.clear();
        EXPECT_EQ(CreateAndPlay(ToneRequest(1, 4, 16, 2, 0)), -1);
        EXPECT_EQ(g_warnings, std::vector<std::string>{kOpenFailedMessage});
        const EngineSnapshot s = Snapshot();
        EXPECT_EQ(s.bIdle, 0);
        EXPECT_TRUE(s.signalHeld);
        EXPECT_FALSE(s.deviceOpen);
        PlayStop();
    }
}

// Real devices opened and closed many times, stopped while playing or while the last
// blocks come back.
TEST_F(AlsaTest, StartsAndStopsOnTheNullDeviceStayConsistent) {
    setenv("KALVREN_ALSA_DEVICE", "null", 1);
    constexpr int kCycles = 1000;
    for (int i = 0; i < kCycles; ++i) {
        const bool loop = i % 3 == 0;
        const bool endsByItself = i % 3 == 2;
        const int seconds = endsByItself ? 1 : i % 2;  // 0 s: nothing queued
        ASSERT_EQ(CreateAndPlay(ToneRequest(seconds, 0, 8, 1, loop ? 1 : 0)), 0) << i;
        if (endsByItself) {
            // The null device takes blocks at once: a short signal ends by itself.
            ASSERT_TRUE(testfx::WaitFor([] { return Snapshot().bIdle == 1; }, 10s)) << i;
        }
        PlayStop();
    }
    WaitForEndOfPlayJobs();
    const EngineSnapshot s = Snapshot();
    EXPECT_EQ(s.bIdle, 1);
    EXPECT_FALSE(s.deviceOpen);
    EXPECT_FALSE(s.signalHeld);
    EXPECT_TRUE(g_warnings.empty());
}

// Names that may be chosen, and the ones refused with the choice unchanged: nothing a
// name holds may reach ALSA's configuration parser as configuration, and no name may
// turn the output into a PCM that writes files, runs commands or reaches other programs.
TEST(OutputName, OnlyNamesOfSoundOutputsAreChosen) {
    const struct {
        std::string name;
        bool valid;
    } kCases[] = {
        {"", true},
        {"default", true},
        {"null", true},
        {"pulse", true},
        {"hw:CARD=PCH,DEV=0", true},
        {"plughw:1,0", true},
        {"sysdefault:CARD=PCH", true},
        {"front:CARD=PCH,DEV=0", true},
        {"dmix:CARD=PCH", true},
        {"alsa_output.pci-0000_00_1f.3.analog-stereo", true},
        {"bluez_output.00_1B_66_A1_45_B2.1", true},
        {"A sink with blanks", true},  // no colon: a sink's name, passed as a value
        {"hw:0 0", false},
        {"pulse:DEVICE=\"x\"", false},
        {"plug:{slave.pcm null}", false},
        {"file:'/tmp/x'", false},
        // ALSA's own PCMs that write files or run commands, with arguments or without
        {"file:/tmp/kalvren-v.txt", false},
        {"file:FILE=/tmp/kalvren-new,FORMAT=raw", false},
        {"tee:/tmp/kalvren-v.txt", false},
        {"tee:default,/tmp/kalvren-v.txt", false},
        {"file", false},
        {"tee", false},
        {"shm", false},
        {"plug:file", false},
        {"plug:SLAVE=tee", false},
        {"hw:CARD=/tmp/x", false},
        {"dmix:SLAVE=file", true},  // plain words: dmix opens no file of the name
        {"line\nbreak", false},
        {"tab\there", false},
        {std::string("nul\0inside", 10), false},
        {std::string(kMaxOutputName, 'a'), true},
        {std::string(kMaxOutputName + 1, 'a'), false},
    };
    unsetenv("KALVREN_ALSA_DEVICE");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutputNameRefusal(c.name).empty(), c.valid);
        if (c.name.find('\0') != std::string::npos)
            continue;  // a C string ends there
        ASSERT_TRUE(SetOutputName("null"));
        EXPECT_EQ(SetOutputName(c.name.c_str()), c.valid);
        EXPECT_EQ(AlsaDeviceName(), !c.valid ? "null" : c.name.empty() ? "default" : c.name);
    }
    ASSERT_TRUE(SetOutputName(nullptr));
    EXPECT_EQ(AlsaDeviceName(), "default");
    EXPECT_FALSE(CurrentOutput().chosen);
}

// The reason of a refusal names the output and why, on one line, and an output's name
// never opens a file: a file plugin asked for by name writes nothing.
TEST(OutputName, ARefusedNameSaysWhyAndWritesNoFile) {
    testfx::TempDir dir;
    const std::string precious = dir / "v.txt";
    testfx::WriteFile(precious, "precious\n");
    for (const std::string& name :
         {"file:" + precious, "file:FILE=" + precious + ",FORMAT=raw", "tee:default," + precious}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(SetOutputName(name.c_str()));
        const std::string reason = LastError();
        EXPECT_NE(reason.find("output \""), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos);
        EXPECT_EQ(testfx::ReadFile(precious), "precious\n");
    }
    EXPECT_FALSE(SetOutputName("x\ny"));
    EXPECT_NE(std::string(LastError()).find("\"x\\ny\""), std::string::npos) << LastError();
}

// A chosen ALSA PCM plays as ALSA names it, ahead of the environment's device.
TEST_F(AlsaTest, AChosenAlsaDeviceWinsOverTheEnvironmentsOne) {
    setenv("KALVREN_ALSA_DEVICE", "hw:CARD=NoSuchCard", 1);
    ASSERT_TRUE(SetOutputName("null"));
    g_warnings.clear();
    ASSERT_EQ(CreateAndPlay(ToneRequest(1, 4, 16, 2, 0)), 0);
    ASSERT_TRUE(testfx::WaitFor([] { return Snapshot().bIdle == 1; }, 10s));
    PlayStop();
    WaitForEndOfPlayJobs();
    SetOutputName(nullptr);
    EXPECT_TRUE(g_warnings.empty());
    EXPECT_EQ(LastOpenFailure(), "");
}

// The choice may change from any thread while starts are made: each start opens one of
// the names chosen, whole.
TEST_F(AlsaTest, TheOutputMayBeChosenFromAnotherThreadWhileStartsRun) {
    setenv("KALVREN_ALSA_DEVICE", "null", 1);
    std::atomic<bool> done{false};
    std::thread chooser([&] {
        for (int i = 0; !done; ++i)
            SetOutputName(i % 2 ? "null" : nullptr);
    });
    int started = 0;
    for (int i = 0; i < 200; ++i) {
        started += CreateAndPlay(ToneRequest(0, 0, 8, 1, 1)) == 0;
        PlayStop();
    }
    done = true;
    chooser.join();
    SetOutputName(nullptr);
    EXPECT_EQ(started, 200);
    EXPECT_TRUE(g_warnings.empty());
}

}  // namespace
}  // namespace kalvren
