// The engine's request set-up and streaming over a scripted wave output.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "alsa_format.h"
#include "engine_calls.h"
#include "engine_state.h"
#include "playback.h"
#include "prompt.h"
#include "scripted_device.h"
#include "signal_format.h"
#include "synth.h"

namespace kalvren {
namespace {

using testing::DeviceLog;
using testing::ScriptedDriver;

// These are globals because the warning handler is installed as a plain function pointer and
// cannot carry captured state. SetUp clears both before each test, so one test's messages or hook
// never reach the next.
std::vector<std::string> g_warnings;
std::function<void(const char*)> g_onWarning;

// The message is recorded before the hook runs. A hook that calls back into the engine may raise a
// second warning, and this order puts the outer message first in g_warnings and the nested one
// after it.
void RecordWarning(const char* message) {
    g_warnings.emplace_back(message);
    if (g_onWarning)
        g_onWarning(message);
}

// rateIndex is a code, not a rate: 0 is 11025 Hz, 3 is 44100 and 4 is 48000. A channel count of 0
// asks for two channels in opposite phase. The 1000 Hz frequency serves a fixed tone, and the 100
// to 5000 Hz pair matters only once a test sets nSweepMode.
StartRequest Tone(int seconds, int rateIndex, int bits, int channels, int loop) {
    StartRequest r;
    r.nWaveType = 0;
    r.nSeconds = seconds;
    r.nRateIndex = rateIndex;
    r.nBitsPerSample = bits;
    r.nChannelCount = channels;
    r.bLoop = loop;
    r.nFrequency = 1000;
    r.nStartFrequency = 100;
    r.nEndFrequency = 5000;
    return r;
}

// A signal of `bytes` bytes the test fills itself (16-bit stereo at 48 kHz), so that any
// length can be played.
int PlayBytes(int32_t bytes, bool loop) {
    // The length given to PlaySignal stays `bytes`, while the allocation is two bytes larger. The
    // buffer's ownership moves into the engine with the call, so the test keeps no pointer to it.
    std::unique_ptr<uint8_t[]> signal(new uint8_t[bytes + 2]);
    for (int32_t i = 0; i < bytes; ++i)
        signal[i] = static_cast<uint8_t>(i * 7);
    return PlaySignal(std::move(signal), bytes, 2, 48000, 16, loop ? 1 : 0);
}

class PlaybackTest : public ::testing::Test {
  protected:
    // The engine's state is global to the process, so the scripted driver and the recorder have to
    // be in place before a test makes its first engine call.
    void SetUp() override {
        SetWaveOutDriver(&driver_);
        SetWarningHandler(&RecordWarning);
        g_warnings.clear();
        g_onWarning = nullptr;
    }
    // The order matters because driver_ is a member and dies soon after this returns. The engine
    // is stopped and its pending end-of-play jobs awaited while the devices still exist, and only
    // then is the driver taken away. The hook goes last, as it may hold references to a test's
    // locals.
    void TearDown() override {
        PlayStop();
        SetEndOfPlayDispatcher({});
        WaitForEndOfPlayJobs();
        SetWaveOutDriver(nullptr);
        SetWarningHandler(nullptr);
        g_onWarning = nullptr;
    }

    // Hands back every block of device `index` until none is left.
    int ReturnAll(size_t index) {
        // Each block handed back may make the engine queue another, so this runs until the signal
        // has been used up. It ends only for a signal that does not loop, since a looping one is
        // refilled on every return.
        int n = 0;
        while (driver_.ReturnNext(index))
            ++n;
        return n;
    }

    // Its device list grows over the whole test, so a test that starts several signals reads
    // deviceCount() before a start to learn the index of the device that start will open.
    ScriptedDriver driver_;
};

// A run of consecutive blocks of one length. Offsets are not stored; the test derives them by
// adding up the lengths.
struct BlockRun {
    int count;
    uint32_t length;
};

// One start and the blocks it must produce. `loop` has to agree with the request's own bLoop,
// because the test uses it to decide whether the expected offsets wrap.
struct BlockCase {
    const char* name;
    StartRequest request;  // used when ownBytes is 0
    int32_t ownBytes;
    bool loop;
    int primed;                      // blocks queued by the start call
    int returns;                     // blocks handed back afterwards; -1: all of them
    std::vector<BlockRun> expected;  // every block queued, in order
    bool idleAfter;
};

TEST_F(PlaybackTest, BlocksFollowTheSignalInOrderAndWrapWhenLooping) {
    // 20 s at 48 kHz with 4 bytes a frame is 3,840,000 bytes, which is exactly 160 blocks of
    // 24000, so this case has no short last block.
    StartRequest sweep = Tone(20, 4, 16, 2, 0);
    sweep.nSweepMode = 2;
    // A block holds at most 24000 bytes and stops at the signal's end. Two seconds at 44.1 kHz are
    // 352800 bytes: 14 full blocks and one of 16800. The looping case sees 4 primed and 16
    // refilled blocks, 20 in all, so 5 more follow the wrap. A 30000-byte signal fills only two
    // blocks, so only two are primed.
    const BlockCase cases[] = {
        {"2 s at 44.1 kHz, opposite phase, once",
         Tone(2, 3, 16, 0, 0),
         0,
         false,
         4,
         -1,
         {{14, 24000}, {1, 16800}},
         true},
        {"2 s at 44.1 kHz, looping",
         Tone(2, 3, 16, 0, 1),
         0,
         true,
         4,
         16,
         {{14, 24000}, {1, 16800}, {5, 24000}},
         false},
        {"20 s sweep at 48 kHz", sweep, 0, false, 4, -1, {{160, 24000}}, true},
        {"30000 bytes, once", {}, 30000, false, 2, -1, {{1, 24000}, {1, 6000}}, true},
        {"10000 bytes, looping", {}, 10000, true, 4, 3, {{7, 10000}}, false},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t device = driver_.deviceCount();
        ASSERT_EQ(c.ownBytes ? PlayBytes(c.ownBytes, c.loop) : CreateAndPlay(c.request), 0);
        // Read right after the start, because a signal that plays once is released by the time its
        // last block has come back.
        const int32_t bytes = Snapshot().nSignalBytes;
        EXPECT_EQ(static_cast<int>(driver_.log(device).queued.size()), c.primed);
        if (c.returns < 0) {
            ReturnAll(device);
        } else {
            for (int i = 0; i < c.returns; ++i)
                ASSERT_TRUE(driver_.ReturnNext(device));
        }

        const DeviceLog log = driver_.log(device);
        std::vector<DeviceLog::Block> expected;
        int64_t offset = 0;
        for (const BlockRun& run : c.expected) {
            for (int i = 0; i < run.count; ++i) {
                expected.push_back({offset, run.length});
                offset += run.length;
                // Only a looping signal goes back to the start. In the 2 s case the fifteenth
                // block begins at 336000, its 16800 bytes reach 352800, and the sixteenth is
                // expected at 0 again.
                if (c.loop && offset >= bytes)
                    offset = 0;
            }
        }
        ASSERT_EQ(log.queued.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("block " + std::to_string(i));
            EXPECT_EQ(log.queued[i].offset, expected[i].offset);
            EXPECT_EQ(log.queued[i].length, expected[i].length);
            EXPECT_LE(log.queued[i].offset + log.queued[i].length, bytes);
        }

        const EngineSnapshot s = Snapshot();
        EXPECT_EQ(s.bIdle, c.idleAfter ? 1 : 0);
        EXPECT_EQ(s.signalHeld, !c.idleAfter);
        EXPECT_EQ(s.deviceOpen, !c.idleAfter);
        // The snapshot reports the device gone as soon as the last block is back, but the real
        // close is left to an end-of-play job, so the driver's log may be read only after waiting
        // for it.
        if (c.idleAfter) {
            WaitForEndOfPlayJobs();
            EXPECT_TRUE(driver_.log(device).closed);
        } else {
            // Each returned block is replaced by exactly one new block, so a looping signal keeps
            // the four it was primed with however many come back.
            EXPECT_EQ(s.nQueued, 4);
        }
        PlayStop();
        EXPECT_TRUE(driver_.log(device).closed);
    }
    EXPECT_TRUE(g_warnings.empty());
}

// Holds the first signal's end-of-play job until a second signal is playing, then runs it. The job
// must close the device it was made for and leave the newer one streaming, whether or not PlayStop
// ran in between.
TEST_F(PlaybackTest, DeferredEndOfPlayNeverStopsALaterSignal) {
    for (const bool stopBetween : {false, true}) {
        SCOPED_TRACE(stopBetween ? "PlayStop before the new start" : "new start directly");
        std::vector<EndOfPlayJob> held;
        // The dispatcher only stores the job, which stands for one that is scheduled very late. It
        // refers to `held`, a local of this pass, so it is cleared again at the end of the pass.
        SetEndOfPlayDispatcher([&held](EndOfPlayJob job) { held.push_back(std::move(job)); });
        const size_t first = driver_.deviceCount();

        ASSERT_EQ(PlayBytes(30000, false), 0);
        ReturnAll(first);
        // Idle as soon as the last block is back, though the device is not closed yet.
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(Snapshot().bIdle, 1);
        EXPECT_FALSE(driver_.log(first).closed);

        if (stopBetween) {
            EXPECT_EQ(PlayStop(), 0);
        }
        ASSERT_EQ(PlayBytes(10000, true), 0);
        // PlayStop opens no device, so the second start gets the next index in both passes.
        const size_t second = first + 1;

        held.front().Run();
        held.clear();
        EXPECT_TRUE(driver_.log(first).closed);
        EXPECT_FALSE(driver_.log(second).closed);
        const EngineSnapshot s = Snapshot();
        EXPECT_EQ(s.bIdle, 0);
        EXPECT_TRUE(s.deviceOpen);
        EXPECT_TRUE(s.signalHeld);
        ASSERT_TRUE(driver_.ReturnNext(second));
        // Four primed blocks and one refill make five; a stale job that had stopped the second
        // signal would leave it at four.
        EXPECT_EQ(driver_.log(second).queued.size(), 5u);  // still refilled
        PlayStop();
        SetEndOfPlayDispatcher({});
    }
    EXPECT_TRUE(g_warnings.empty());
}

// Four primed and three refilled blocks make seven queued. The test hands three back and the
// stop's reset returns the other four. The queue count staying at seven shows that blocks returned
// during the stop are not refilled.
TEST_F(PlaybackTest, PlayStopReturnsEveryBlockAndQueuesNoMore) {
    ASSERT_EQ(CreateAndPlay(Tone(2, 3, 16, 2, 1)), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(driver_.ReturnNext(0));
    ASSERT_EQ(driver_.log(0).queued.size(), 7u);

    EXPECT_EQ(PlayStop(), 0);
    const DeviceLog log = driver_.log(0);
    EXPECT_EQ(log.queued.size(), 7u);
    EXPECT_EQ(log.returned, 7);
    EXPECT_EQ(log.resets, 1);
    EXPECT_TRUE(log.closed);
    const EngineSnapshot s = Snapshot();
    EXPECT_EQ(s.bIdle, 1);
    EXPECT_FALSE(s.deviceOpen);
    EXPECT_FALSE(s.signalHeld);

    EXPECT_EQ(PlayStop(), 0);  // idle: nothing to do
    EXPECT_EQ(driver_.log(0).resets, 1);
    EXPECT_EQ(CreateAndPlay(Tone(2, 3, 16, 2, 1)), 0);
    // A start after a stop opens a new device instead of reusing the closed one.
    EXPECT_EQ(driver_.deviceCount(), 2u);
    EXPECT_TRUE(g_warnings.empty());
}

// An empty signal has no last block whose return could end it, so the engine does not become idle
// by itself. The next start is refused until PlayStop closes the device.
TEST_F(PlaybackTest, ZeroSecondsOpensTheDeviceQueuesNothingAndStaysEngaged) {
    ASSERT_EQ(CreateAndPlay(Tone(0, 4, 16, 2, 1)), 0);
    EXPECT_EQ(driver_.opens(), 1);
    EXPECT_TRUE(driver_.log(0).queued.empty());
    EXPECT_EQ(Snapshot().bIdle, 0);
    EXPECT_EQ(CreateAndPlay(Tone(1, 4, 16, 2, 0)), -1);
    EXPECT_EQ(PlayStop(), 0);
    EXPECT_TRUE(driver_.log(0).closed);
    EXPECT_EQ(Snapshot().bIdle, 1);
}

// One start call with a scripted driver, and the state it must leave behind. The last three flags
// together show how far the call got before it gave up.
struct FailureCase {
    const char* name;
    StartRequest request;
    bool playingBefore;
    FormatQuery query;
    bool openFails;
    int result;
    const char* message;  // null: none
    // Whether the engine still holds a signal buffer afterwards. It is false for requests refused
    // before a buffer exists, such as a bad rate, depth or length, and true for failures after
    // that, such as an unknown wave type or a refused format.
    bool signalLeft;
    bool deviceOpen;
    bool deviceTouched;  // queried or opened by this call
};

// Runs each row from an idle engine, or from one already playing, and then proves that PlayStop
// alone recovers it. A row that succeeds is engaged as well, so the check on bIdle holds for the
// whole table.
TEST_F(PlaybackTest, EveryFailureLeavesTheEngineEngagedWithItsMessage) {
    // Takes the request by value, so each row changes its own copy and `ok` stays a valid request
    // for the recovery starts below.
    auto with = [](StartRequest r, auto change) {
        change(r);
        return r;
    };
    const StartRequest ok = Tone(1, 0, 8, 1, 0);
    const auto kSup = FormatQuery::kSupported;
    // Only the answer kUnsupportedFormat stops a start before the open. A query that ends in an
    // error leaves the decision to the open, which is why the two query error rows have different
    // results.
    const FailureCase cases[] = {
        {"engine engaged", ok, true, kSup, false, -1, kEngagedMessage, true, true, false},
        {"rate code 7", with(ok, [](auto& r) { r.nRateIndex = 7; }), false, kSup, false, -1,
         nullptr, false, false, false},
        {"rate code -1", with(ok, [](auto& r) { r.nRateIndex = -1; }), false, kSup, false, -1,
         nullptr, false, false, false},
        {"depth 12", with(ok, [](auto& r) { r.nBitsPerSample = 12; }), false, kSup, false, -1,
         nullptr, false, false, false},
        {"wave type 6", with(ok, [](auto& r) { r.nWaveType = 6; }), false, kSup, false, -1, nullptr,
         true, false, false},
        {"wave type -1", with(ok, [](auto& r) { r.nWaveType = -1; }), false, kSup, false, -1,
         nullptr, true, false, false},
        {"format refused", ok, false, FormatQuery::kUnsupportedFormat, false, -1,
         kUnsupportedFormatMessage, true, false, true},
        {"open fails", ok, false, kSup, true, -1, kOpenFailedMessage, true, false, true},
        {"query error, open fails", ok, false, FormatQuery::kError, true, -1, kOpenFailedMessage,
         true, false, true},
        {"query error, open works", ok, false, FormatQuery::kError, false, 0, nullptr, true, true,
         true},
        {"negative seconds", with(ok, [](auto& r) { r.nSeconds = -1; }), false, kSup, false, -1,
         nullptr, false, false, false},
        {"negative channels", with(ok, [](auto& r) { r.nChannelCount = -2; }), false, kSup, false,
         -1, nullptr, false, false, false},
        {"length beyond 32 bits",
         with(ok,
              [](auto& r) {
                  // 192000 frames of 32 bytes for 1400 s are 8,601,600,000 bytes. Cut to 32 bits
                  // that would be 11,665,408, a believable small length, so the limit has to be
                  // checked on the wide value.
                  r.nRateIndex = 6;
                  r.nBitsPerSample = 32;
                  r.nChannelCount = 8;
                  r.nSeconds = 1400;
              }),
         false, kSup, false, -1, nullptr, false, false, false},
        {"length whose product wraps in 64 bits",
         with(ok,
              [](auto& r) {
                  // 192000 x 44753 x 2146823499 is 33,872,384 more than 2^64. A plain 64-bit
                  // product would wrap to that small positive number and pass a check made only at
                  // the end.
                  r.nRateIndex = 6;
                  r.nBitsPerSample = 8;
                  r.nChannelCount = 44753;
                  r.nSeconds = 2146823499;
              }),
         false, kSup, false, -1, nullptr, false, false, false},
        {"channels beyond the record",
         with(ok,
              [](auto& r) {
                  // With zero seconds the length is 0 bytes, so nothing but the channel count can
                  // cause this refusal.
                  r.nChannelCount = 70000;
                  r.nSeconds = 0;
              }),
         false, kSup, false, -1, nullptr, false, false, false},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        driver_.queryAnswer = FormatQuery::kSupported;
        driver_.openFails = false;
        if (c.playingBefore) {
            ASSERT_EQ(CreateAndPlay(ok), 0);
        }
        // The row's answers are scripted only now, because the start above that makes the engine
        // busy has to succeed.
        driver_.queryAnswer = c.query;
        driver_.openFails = c.openFails;
        const int queries = driver_.queries();
        const int opens = driver_.opens();
        g_warnings.clear();

        EXPECT_EQ(CreateAndPlay(c.request), c.result);
        if (c.message) {
            EXPECT_EQ(g_warnings, std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(g_warnings.empty());
        }
        const EngineSnapshot s = Snapshot();
        EXPECT_EQ(s.bIdle, 0);
        EXPECT_EQ(s.signalHeld, c.signalLeft);
        EXPECT_EQ(s.deviceOpen, c.deviceOpen);
        // Both counters only grow, so their sum rises if this call made a query, an open or both.
        EXPECT_EQ(driver_.queries() + driver_.opens() > queries + opens, c.deviceTouched);

        // Refused until PlayStop, which releases what was left; then a start works.
        driver_.queryAnswer = FormatQuery::kSupported;
        driver_.openFails = false;
        g_warnings.clear();
        EXPECT_EQ(CreateAndPlay(ok), -1);
        // Exactly one warning, the engaged one, even after a failure that gave no message: being
        // refused here is the only sign the user gets that the engine still needs a PlayStop.
        EXPECT_EQ(g_warnings, std::vector<std::string>{kEngagedMessage});
        EXPECT_EQ(PlayStop(), 0);
        const EngineSnapshot after = Snapshot();
        EXPECT_EQ(after.bIdle, 1);
        EXPECT_FALSE(after.signalHeld);
        EXPECT_FALSE(after.deviceOpen);
        EXPECT_EQ(CreateAndPlay(ok), 0);
        EXPECT_EQ(PlayStop(), 0);
    }
}

// SignalBytes is computed from the request alone, so this test needs no fixture, driver or signal.
// A result of -1 means the request is refused.
TEST(SignalBytesTest, NoRequestOverflowsOnItsWayToTheLimit) {
    struct Case {
        int seconds, rateIndex, bits, channels;
        int64_t expected;
        int soleChannel = 0;
    };
    constexpr int kMax = std::numeric_limits<int>::max();
    // 192000 x 11184 is 2,147,328,000, just under the 32-bit signed limit of 2,147,483,647, and
    // one channel more gives 2,147,520,000, which is over it. A sole channel does not shrink the
    // signal: 11025 frames of 3 channels at 2 bytes are still 66150 bytes.
    const Case cases[] = {
        {2, 3, 16, 0, 352800},
        {0, 6, 8, 60000, 0},  // no length: the rate does not matter
        {1, 6, 8, 11184, 2147328000},
        {1, 6, 8, 11185, -1},  // one byte a second past the 32-bit length
        {2146823499, 6, 8, 44753, -1},
        {kMax, 6, 32, 16383, -1},
        {kMax, 0, 8, 1, -1},
        {kMax, 6, 32, kMax, -1},  // the frame alone is past the record
        {1, 6, 32, 16384, -1},
        // A sole channel must be one the signal has; opposite phase has none alone.
        {1, 0, 16, 3, 66150, 3},
        {1, 0, 16, 3, -1, 4},
        {1, 0, 16, 3, -1, -1},
        {1, 0, 16, 0, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seconds << " s, rate " << c.rateIndex << ", "
                                          << c.bits << " bits, " << c.channels << " channels");
        StartRequest r;
        r.nSeconds = c.seconds;
        r.nRateIndex = c.rateIndex;
        r.nBitsPerSample = c.bits;
        r.nChannelCount = c.channels;
        r.nSoleChannel = c.soleChannel;
        EXPECT_EQ(SignalBytes(r), c.expected);
    }
}

// The lower bound shows that the start really waited for the device instead of failing at once;
// the upper one leaves room for synthesis and a busy machine around a limit of about 3 s.
TEST_F(PlaybackTest, AnOpenThatDoesNotCompleteFailsTheStartWithinItsLimit) {
    driver_.openHangs = true;
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(CreateAndPlay(Tone(1, 4, 16, 2, 1)), -1);
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::milliseconds(4500));
    EXPECT_EQ(g_warnings, std::vector<std::string>{kOpenFailedMessage});
    EXPECT_FALSE(Snapshot().deviceOpen);
}

TEST_F(PlaybackTest, APlayStopFromAnotherThreadCutsAPendingOpenShort) {
    driver_.openHangs = true;
    // Starts at 1, which is neither success nor failure, so the -1 checked later must have come
    // from the call.
    std::atomic<int> result{1};
    std::thread start([&] { result = CreateAndPlay(Tone(1, 4, 16, 2, 1)); });
    // Gives the other thread time to synthesize its second of signal and reach the open that
    // hangs.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(PlayStop(), 0);
    start.join();
    // Well below the 3 s limit of the open, so only the stop can have ended the wait. The warnings
    // are read after the join, when no other thread can be writing them.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(1000));
    // Void, silently, and the engine idle for the next start.
    EXPECT_EQ(result.load(), -1);
    EXPECT_TRUE(g_warnings.empty());
    EXPECT_EQ(Snapshot().bIdle, 1);
    driver_.openHangs = false;
    EXPECT_EQ(CreateAndPlay(Tone(1, 4, 16, 2, 1)), 0);
}

// The device loses its output (a sound server restarts, a card is unplugged) and maybe
// gets it back.
TEST_F(PlaybackTest, ALoopingSignalWaitsForItsOutputAndResumesWhereItStopped) {
    // The length is an exact multiple of 24000, so the loop wraps on a block boundary and block i
    // must begin at (i % 10) x 24000.
    ASSERT_EQ(PlayBytes(240000, true), 0);  // 10 blocks
    EXPECT_TRUE(driver_.log(0).looping);
    EXPECT_EQ(GetOutputState(), KALVREN_OUTPUT_PLAYING);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(driver_.ReturnNext(0));
    const auto device = driver_.device(0);
    device->SetLost(true);
    EXPECT_EQ(GetOutputState(), KALVREN_OUTPUT_WAITING);
    EXPECT_FALSE(driver_.ReturnNext(0));  // nothing plays meanwhile
    EngineSnapshot s = Snapshot();
    EXPECT_EQ(s.bIdle, 0);
    EXPECT_TRUE(s.deviceOpen);
    // The four queued blocks stay with the device during the loss. They are neither returned nor
    // replaced, which is what lets playback go on without a skip.
    EXPECT_EQ(s.nQueued, 4);

    device->SetLost(false);
    EXPECT_EQ(GetOutputState(), KALVREN_OUTPUT_PLAYING);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(driver_.ReturnNext(0));
    // Block after block from where it stopped, wrapping as before: 7 + 10 blocks queued.
    const DeviceLog log = driver_.log(0);
    ASSERT_EQ(log.queued.size(), 17u);
    for (size_t i = 0; i < log.queued.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log.queued[i].offset, static_cast<int64_t>(i % 10) * 24000);
    }
    EXPECT_EQ(driver_.deviceCount(), 1u);  // the same device, not a new start
    EXPECT_EQ(PlayStop(), 0);
    EXPECT_EQ(GetOutputState(), KALVREN_OUTPUT_IDLE);
}

// Losing the output ends this signal, where a looping one would wait. Five blocks were queued,
// four primed and one refill; the test returned one, and closing the device has to bring back the
// other four.
TEST_F(PlaybackTest, ASignalThatDoesNotLoopEndsWhenItsOutputIsLost) {
    ASSERT_EQ(PlayBytes(240000, false), 0);
    EXPECT_FALSE(driver_.log(0).looping);
    ASSERT_TRUE(driver_.ReturnNext(0));
    driver_.device(0)->SetLost(true);
    // Idle at once, so the next start needs no PlayStop; the device is closed off the
    // device's thread and its blocks come back.
    EXPECT_EQ(Snapshot().bIdle, 1);
    EXPECT_EQ(GetOutputState(), KALVREN_OUTPUT_IDLE);
    WaitForEndOfPlayJobs();
    const DeviceLog log = driver_.log(0);
    EXPECT_TRUE(log.closed);
    EXPECT_EQ(log.returned, static_cast<int>(log.queued.size()));
    const EngineSnapshot s = Snapshot();
    EXPECT_FALSE(s.deviceOpen);
    EXPECT_FALSE(s.signalHeld);
    EXPECT_EQ(CreateAndPlay(Tone(1, 4, 16, 2, 0)), 0);
    EXPECT_TRUE(g_warnings.empty());
}

// The test returns no block itself, so all four must come back through the stop although nothing
// is playing. The queue staying at four shows that they were not refilled.
TEST_F(PlaybackTest, PlayStopWhileTheOutputIsLostHandsEveryBlockBack) {
    ASSERT_EQ(PlayBytes(240000, true), 0);
    driver_.device(0)->SetLost(true);
    EXPECT_EQ(PlayStop(), 0);
    const DeviceLog log = driver_.log(0);
    EXPECT_TRUE(log.closed);
    EXPECT_EQ(log.returned, 4);
    EXPECT_EQ(log.queued.size(), 4u);
    EXPECT_EQ(GetOutputState(), KALVREN_OUTPUT_IDLE);
    // A lost output of a device already stopped changes nothing.
    driver_.device(0)->SetLost(false);
    EXPECT_EQ(GetOutputState(), KALVREN_OUTPUT_IDLE);
    ASSERT_EQ(PlayBytes(240000, true), 0);
    EXPECT_EQ(GetOutputState(), KALVREN_OUTPUT_PLAYING);
}

// Clearing the dispatcher has to block while a call to it is running. Otherwise the lambda could
// still be writing to this test's locals after its owner believes it is gone.
TEST_F(PlaybackTest, ClearingTheEndOfPlayDispatcherWaitsForACallUnderWay) {
    std::atomic<bool> inCall{false};
    std::atomic<bool> callDone{false};
    // Kept and run on the test's thread once the device's thread is done, as every
    // dispatcher must run jobs off the device's thread.
    EndOfPlayJob kept;
    SetEndOfPlayDispatcher([&](EndOfPlayJob job) {
        inCall = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kept = std::move(job);
        callDone = true;
    });
    // 24000 bytes are a single block, so the one ReturnNext on the other thread ends the signal
    // and calls the dispatcher from there.
    ASSERT_EQ(PlayBytes(24000, false), 0);
    std::thread device([&] { driver_.ReturnNext(0); });
    // Waits about a second at most for the dispatcher to be entered. Clearing it any earlier would
    // find no call under way and prove nothing.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 1000 && !inCall; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return inCall.load();
    }());
    SetEndOfPlayDispatcher({});
    EXPECT_TRUE(callDone.load());
    device.join();
    kept.Run();
}

// The range counts samples over all channels, not bytes: 2 s at 44100 Hz in two channels is 176400
// at 8 and at 16 bits alike. A valid question leaves the engine idle, but an invalid rate engages
// it without a message, just as a failed start does.
TEST_F(PlaybackTest, ProgressRangeCountsSamplesAndAnInvalidRateEngages) {
    struct Case {
        int seconds, rateIndex, bits, channels, expected;
    };
    const Case cases[] = {
        {2, 3, 16, 0, 176400},    {2, 3, 8, 2, 176400}, {1, 4, 24, 1, 48000},
        {20, 6, 32, 8, 30720000}, {0, 0, 16, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(GetProgressRang(c.seconds, c.rateIndex, c.bits, c.channels), c.expected);
        EXPECT_EQ(Snapshot().bIdle, 1);
    }
    EXPECT_EQ(GetProgressRang(2, 9, 16, 0), -1);
    EXPECT_EQ(Snapshot().bIdle, 0);
    EXPECT_TRUE(g_warnings.empty());
    EXPECT_EQ(CreateAndPlay(Tone(1, 0, 8, 1, 0)), -1);
    EXPECT_EQ(g_warnings, std::vector<std::string>{kEngagedMessage});
    PlayStop();
    EXPECT_EQ(CreateAndPlay(Tone(1, 0, 8, 1, 0)), 0);
}

// Globals again, because pfnProgress is a plain function pointer. Each test that uses OnProgress
// resets the call count and the stop flag first.
std::atomic<uint32_t> g_lastProgress{0};
std::atomic<int> g_progressCalls{0};
std::thread::id g_progressThread;
bool g_stopFromProgress = false;

void OnProgress(uint32_t count) {
    g_lastProgress = count;
    // Only the first call notes the thread and, if asked to, stops the engine; later calls just
    // update the last count.
    if (g_progressCalls++ == 0) {
        g_progressThread = std::this_thread::get_id();
        if (g_stopFromProgress)
            PlayStop();
    }
}

TEST_F(PlaybackTest, ProgressEndsAtTheRangeOnTheCallersThread) {
    StartRequest r = Tone(1, 1, 16, 0, 0);
    r.pfnProgress = &OnProgress;
    g_progressCalls = 0;
    g_stopFromProgress = false;
    ASSERT_EQ(CreateAndPlay(r), 0);
    EXPECT_EQ(g_lastProgress.load(), static_cast<uint32_t>(GetProgressRang(1, 1, 16, 0)));
    EXPECT_EQ(g_progressThread, std::this_thread::get_id());
}

// A stop during synthesis cancels the start before any device is opened. Unlike a failed start,
// the cancelled one leaves the engine idle and its buffer released, so the next start works
// without another PlayStop.
TEST_F(PlaybackTest, AStopFromTheProgressCallbackVoidsTheStart) {
    StartRequest r = Tone(1, 1, 16, 2, 1);
    r.pfnProgress = &OnProgress;
    g_progressCalls = 0;
    g_stopFromProgress = true;
    EXPECT_EQ(CreateAndPlay(r), -1);
    g_stopFromProgress = false;
    EXPECT_TRUE(g_warnings.empty());
    EXPECT_EQ(driver_.opens(), 0);
    const EngineSnapshot s = Snapshot();
    EXPECT_EQ(s.bIdle, 1);
    EXPECT_FALSE(s.signalHeld);
    EXPECT_EQ(CreateAndPlay(Tone(1, 1, 16, 2, 1)), 0);
}

// The prompt is modal: while it waits, the program's event loop may stop the engine or
// start another signal.
struct ReentryCase {
    const char* name;
    bool playingBefore;
    FormatQuery query;
    std::function<void()> fromPrompt;
    // Every message of the outer call and of any start made inside the prompt, in the order they
    // were raised.
    std::vector<std::string> warnings;
    int32_t idleAfter;
    bool deviceOpenAfter;
    bool signalAfter;
};

// The outer start returns -1 in each case, even where a start made from its prompt succeeded. On
// its way out it must not touch the state that the inner calls left.
TEST_F(PlaybackTest, WarningPromptMayStopOrStartTheEngine) {
    const StartRequest looping = Tone(1, 0, 8, 1, 1);
    const ReentryCase cases[] = {
        {"PlayStop from the engaged prompt",
         true,
         FormatQuery::kSupported,
         [] { PlayStop(); },
         {kEngagedMessage},
         1,
         false,
         false},
        {"PlayStop and a start from the format prompt",
         false,
         FormatQuery::kUnsupportedFormat,
         [this, looping] {
             // The refused format has left the engine engaged, so the inner start needs this stop
             // first. It also needs the driver's answer changed, or it would be refused for the
             // same format.
             PlayStop();
             driver_.queryAnswer = FormatQuery::kSupported;
             EXPECT_EQ(CreateAndPlay(looping), 0);
         },
         {kUnsupportedFormatMessage},
         0,
         true,
         true},
        {"a start without PlayStop from the format prompt",
         false,
         FormatQuery::kUnsupportedFormat,
         [looping] { EXPECT_EQ(CreateAndPlay(looping), -1); },
         {kUnsupportedFormatMessage, kEngagedMessage},
         0,
         false,
         true},
    };
    for (const ReentryCase& c : cases) {
        SCOPED_TRACE(c.name);
        driver_.queryAnswer = FormatQuery::kSupported;
        if (c.playingBefore) {
            ASSERT_EQ(CreateAndPlay(looping), 0);
        }
        driver_.queryAnswer = c.query;
        g_warnings.clear();
        int depth = 0;
        g_onWarning = [&](const char*) {
            // Only the first warning runs the action. In the last case the inner start raises a
            // warning of its own, and without this check it would start again from there without
            // end.
            if (depth++ == 0)
                c.fromPrompt();
        };
        EXPECT_EQ(CreateAndPlay(looping), -1);
        g_onWarning = nullptr;
        EXPECT_EQ(g_warnings, c.warnings);
        const EngineSnapshot s = Snapshot();
        EXPECT_EQ(s.bIdle, c.idleAfter);
        EXPECT_EQ(s.deviceOpen, c.deviceOpenAfter);
        EXPECT_EQ(s.signalHeld, c.signalAfter);
        if (c.deviceOpenAfter) {
            // The newest device belongs to the start made in the prompt. A returned block that is
            // refilled to four shows that the outer call's failure did not stop it.
            ASSERT_TRUE(driver_.ReturnNext(driver_.deviceCount() - 1));
            EXPECT_EQ(Snapshot().nQueued, 4);
        }
        PlayStop();
        for (size_t i = 0; i < driver_.deviceCount(); ++i)
            EXPECT_TRUE(driver_.log(i).closed);
    }
}

// The first three fields are what is requested; the others are what the device and ALSA must be
// given for it.
struct FormatCase {
    int channels, rateIndex, bits;
    uint32_t deviceChannels, rate, frameBytes;
    snd_pcm_format_t alsa;
};

// The device is asked for the buffer's own format (opposite phase is two channels), and
// ALSA for the container that holds each depth.
TEST_F(PlaybackTest, TheDeviceIsAskedForTheBuffersFormat) {
    // Depths of 20 and 24 bits travel in 4-byte containers, so 3 channels at 20 bits make a
    // 12-byte frame; 32 bits means float samples. Channel count 0 becomes 2, giving 4 bytes a
    // frame at 16 bits.
    const FormatCase cases[] = {
        {1, 0, 8, 1, 11025, 1, SND_PCM_FORMAT_U8},
        {0, 3, 16, 2, 44100, 4, SND_PCM_FORMAT_S16_LE},
        {2, 4, 16, 2, 48000, 4, SND_PCM_FORMAT_S16_LE},
        {3, 4, 20, 3, 48000, 12, SND_PCM_FORMAT_S32_LE},
        {4, 5, 24, 4, 96000, 16, SND_PCM_FORMAT_S32_LE},
        {5, 6, 32, 5, 192000, 20, SND_PCM_FORMAT_FLOAT_LE},
        {6, 2, 16, 6, 32000, 12, SND_PCM_FORMAT_S16_LE},
        {8, 4, 24, 8, 48000, 32, SND_PCM_FORMAT_S32_LE},
        {40, 4, 16, 40, 48000, 80, SND_PCM_FORMAT_S16_LE},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE("channels " + std::to_string(c.channels) + ", " + std::to_string(c.bits) +
                     " bits");
        // Zero seconds still opens the device, so its format can be seen without synthesizing
        // anything. Such a start stays engaged, hence the PlayStop that follows.
        StartRequest r = Tone(0, c.rateIndex, c.bits, c.channels, 0);
        ASSERT_EQ(CreateAndPlay(r), 0);
        const SignalFormat f = driver_.lastFormat();
        PlayStop();
        EXPECT_EQ(f, (SignalFormat{c.deviceChannels, c.rate, static_cast<uint32_t>(c.bits)}));
        AlsaFormat alsa{};
        ASSERT_TRUE(ToAlsaFormat(f, &alsa));
        EXPECT_EQ(alsa.format, c.alsa);
        EXPECT_EQ(alsa.channels, c.deviceChannels);
        EXPECT_EQ(alsa.rate, c.rate);
        EXPECT_EQ(alsa.frameBytes, c.frameBytes);
    }
    // No buffer is made of these, so ALSA is asked for none of them.
    for (const SignalFormat& none : {SignalFormat{0, 48000, 16}, SignalFormat{2, 0, 16},
                                     SignalFormat{2, 48000, 12}, SignalFormat{40000, 48000, 32}}) {
        // The first three lack channels, a rate or a known depth; the last would need a frame of
        // 40000 x 4 = 160,000 bytes.
        AlsaFormat alsa{};
        EXPECT_FALSE(ToAlsaFormat(none, &alsa)) << none.channels << " " << none.bits;
    }
}

// Which synthesizer a request reaches: the first blocks hold what that synthesizer
// writes for the same arguments.
struct DispatchCase {
    const char* name;
    std::function<int()> start;
    std::function<void(uint8_t*, uint32_t)> fill;
};

TEST_F(PlaybackTest, RequestsReachTheirSynthesizer) {
    // The driver's log is compared byte for byte below, so the device has to keep the contents of
    // the blocks and not only their offsets and lengths.
    driver_.keepBytes = true;
    constexpr uint32_t kBytes = 44100 * 2 * 2;  // 1 s at code 3, 16 bits, two channels
    // Sweep mode 0 is a fixed tone, 1 a linear sweep, and the other values used below are
    // exponential ones. The level of 0.5 differs from full scale, so a level lost on the way would
    // show in the samples.
    auto request = [](int channels, int sweepMode) {
        StartRequest r = Tone(1, 3, 16, channels, 0);
        r.nWaveType = 2;
        r.dLevel = 0.5;
        r.nSweepMode = sweepMode;
        return r;
    };
    const DispatchCase cases[] = {
        {"fixed tone, opposite phase", [&] { return CreateAndPlay(request(0, 0)); },
         [](uint8_t* b, uint32_t n) { CreateTone(b, n, 44100, 0, 16, 2, 1000.0, 0.5, nullptr); }},
        {"linear sweep", [&] { return CreateAndPlay(request(2, 1)); },
         [](uint8_t* b, uint32_t n) {
             CreateLinearSweep(b, n, 44100, 2, 16, 2, 100.0, 5000.0, 0.5, nullptr);
         }},
        {"sweep mode 2 is exponential", [&] { return CreateAndPlay(request(2, 2)); },
         [](uint8_t* b, uint32_t n) {
             CreateExpSweep(b, n, 44100, 2, 16, 2, 100.0, 5000.0, 0.5, nullptr);
         }},
        {"sweep mode 7 is exponential", [&] { return CreateAndPlay(request(2, 7)); },
         [](uint8_t* b, uint32_t n) {
             CreateExpSweep(b, n, 44100, 2, 16, 2, 100.0, 5000.0, 0.5, nullptr);
         }},
        {"second start call, bSweep 0",
         [] { return CreateAndPlay1(2, 1, 3, 16, 2, 0, 0.5, 0, 1000, 100, 5000); },
         [](uint8_t* b, uint32_t n) { CreateTone(b, n, 44100, 2, 16, 2, 1000.0, 0.5, nullptr); }},
        {"second start call, bSweep 3",
         [] { return CreateAndPlay1(2, 1, 3, 16, 2, 0, 0.5, 3, 1000, 100, 5000); },
         [](uint8_t* b, uint32_t n) {
             CreateExpSweep(b, n, 44100, 2, 16, 2, 100.0, 5000.0, 0.5, nullptr);
         }},
        {"the log flag makes an exponential mode logarithmic",
         [&] {
             StartRequest r = request(2, 7);
             // The flag only chooses between the two curved sweeps; a later case shows that it has
             // no effect in mode 1.
             r.bLogSweep = true;
             return CreateAndPlay(r);
         },
         [](uint8_t* b, uint32_t n) {
             CreateLogSweep(b, n, 44100, 2, 16, kalvren::WaveType::kTriangle, 100.0, 5000.0, 0.5,
                            nullptr);
         }},
        {"the log flag leaves a linear sweep linear",
         [&] {
             StartRequest r = request(2, 1);
             r.bLogSweep = true;
             return CreateAndPlay(r);
         },
         [](uint8_t* b, uint32_t n) {
             CreateLinearSweep(b, n, 44100, 2, 16, 2, 100.0, 5000.0, 0.5, nullptr);
         }},
        // The one channel's samples are those of a one-channel signal, moved into frames
        // whose other channel is silent.
        {"a sole channel",
         [&] {
             StartRequest r = request(2, 1);
             r.nSoleChannel = 2;
             return CreateAndPlay(r);
         },
         [](uint8_t* b, uint32_t n) {
             // One channel of a 16-bit stereo signal takes half the bytes, so the mono signal has
             // the same number of frames as the full one.
             std::vector<uint8_t> mono(n / 2 + 2);
             CreateLinearSweep(mono.data(), n / 2, 44100, 1, 16, 2, 100.0, 5000.0, 0.5, nullptr);
             std::memset(b, 0, n);
             // A frame is 4 bytes and channel 2, counted from 1, begins at byte 2 of it. Frame 3,
             // for example, takes mono bytes 6 and 7 to bytes 14 and 15, while the zeros at 12 and
             // 13 remain as silence.
             for (uint32_t t = 0; t < n / 4; ++t)
                 std::memcpy(b + 4 * t + 2, mono.data() + 2 * t, 2);
         }},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t device = driver_.deviceCount();
        ASSERT_EQ(c.start(), 0);
        // None of these signals loop, so handing every block back makes the engine queue the whole
        // signal and the log ends up holding all of it.
        ReturnAll(device);
        std::vector<uint8_t> expected(kBytes + 2);
        c.fill(expected.data(), kBytes);
        const std::string played = driver_.log(device).bytes;
        // The size is asserted first because the comparison below reads kBytes from both buffers.
        ASSERT_EQ(played.size(), kBytes);
        EXPECT_EQ(std::memcmp(played.data(), expected.data(), kBytes), 0);
        PlayStop();
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Runs in a child process, so the 1 GiB address space limit ends with it. The length is below the
// 32-bit limit and passes that check, leaving the allocation as the step that fails. The child
// reports through its exit code, since expectations made there would not count in the parent.
// Sanitizer builds are left out because they reserve huge address ranges themselves.
TEST_F(PlaybackTest, ABufferThatCannotBeAllocatedFailsBeforeTheDevice) {
    EXPECT_EXIT(
        {
            // Room for what the process has, not for a 2 GiB signal.
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = 1ull << 30;
            setrlimit(RLIMIT_AS, &limit);
            StartRequest r = Tone(1397, 6, 32, 2, 0);  // 2,145,792,000 bytes
            const int result = CreateAndPlay(r);
            const EngineSnapshot s = Snapshot();
            const bool ok = result == -1 && s.bIdle == 0 && !s.signalHeld &&
                            driver_.queries() == 0 && driver_.opens() == 0 && g_warnings.empty();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// Many starts and stops, with signals that end by themselves while the test stops or
// restarts the engine, on a device that hands blocks back from its own thread.
TEST_F(PlaybackTest, StartsAndStopsStayConsistentUnderLoad) {
    // Blocks now come back from the device's own thread, so the end of a signal can fall at any
    // point of the calls below.
    driver_.automatic = true;
    constexpr int kCycles = 10000;
    int ended = 0;
    for (int i = 0; i < kCycles; ++i) {
        switch (i % 4) {
            case 0:  // looping, stopped at once
                ASSERT_EQ(PlayBytes(10000, true), 0);
                PlayStop();
                break;
            case 1:  // ends by itself, stop races with the end
                ASSERT_EQ(PlayBytes(30000, false), 0);
                // Whether the signal ended first or the stop cut it off, the engine must be idle
                // now, or the next cycle's start would fail.
                PlayStop();
                break;
            case 2: {  // ends by itself; the next start needs no PlayStop
                ASSERT_EQ(PlayBytes(30000, false), 0);
                // Turns a lost end of play into a test failure instead of an endless wait.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (Snapshot().bIdle == 0) {
                    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
                    std::this_thread::yield();
                }
                ++ended;
                break;
            }
            default:  // engaged: refused
                ASSERT_EQ(PlayBytes(50000, true), 0);
                ASSERT_EQ(PlayBytes(50000, true), -1);
                PlayStop();
                break;
        }
    }
    PlayStop();
    WaitForEndOfPlayJobs();
    EXPECT_EQ(ended, kCycles / 4);
    // Only the refused second start of the default branch warns, so a quarter of the cycles, 2500,
    // gives the exact count. An extra warning would mean that some other start was refused.
    EXPECT_EQ(g_warnings.size(), static_cast<size_t>(kCycles / 4));
    for (size_t i = 0; i < driver_.deviceCount(); ++i) {
        const DeviceLog log = driver_.log(i);
        ASSERT_TRUE(log.closed) << i;
        // Checked after the jobs have finished, for every device of the run: no block may be lost
        // or handed back twice, whichever side won the race.
        ASSERT_EQ(log.returned, static_cast<int>(log.queued.size())) << i;
    }
    const EngineSnapshot s = Snapshot();
    EXPECT_EQ(s.bIdle, 1);
    EXPECT_FALSE(s.deviceOpen);
    EXPECT_FALSE(s.signalHeld);
}

}  // namespace
}  // namespace kalvren
