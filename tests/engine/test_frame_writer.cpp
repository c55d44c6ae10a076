/*
 * Checks FrameWriter byte for byte against worked values, then the helpers that share a frame loop
 * between two threads. A writer test starts with Prepare, which fixes length, channels, depth,
 * progress callback and store order and fills the buffer with silence; frames then go in one after
 * another through WriteFrame, or by index through StoreFrame. The encoding tables share
 * EncodeOneFrame, so a new depth or edge case is one more row. The threading tests count visits
 * per frame or compare whole arrays with a serial result, so a skipped or repeated frame shows as
 * a mismatch.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "frame_writer.h"
#include "parallel.h"
#include "synth_test_util.h"

namespace kalvren {
namespace {

using namespace synthtest;

// Writes one frame of u at level L into a fresh buffer holding exactly one frame and
// returns the buffer.
Bytes EncodeOneFrame(uint32_t nBits, uint32_t nChannels, double u, double dLevel) {
    // A channel count of 0 asks for opposite phase: two slots, the second holding the negated
    // sample. The buffer must be sized for those two, not for 0.
    const uint32_t nSlots = nChannels == 0 ? 2 : nChannels;
    // 0xAA differs from both silence bytes, 0x80 and 0x00, and so stands out wherever neither
    // Prepare nor WriteFrame has stored anything.
    Bytes buffer(ContainerBytes(nBits) * nSlots, 0xAA);
    FrameWriter writer;
    EXPECT_TRUE(writer.Prepare(buffer.data(), static_cast<uint32_t>(buffer.size()), nChannels,
                               nBits, nullptr, StoreOrder::kForward));
    writer.WriteFrame(u, dLevel);
    // The buffer holds exactly one frame, so a writer that is not done here has counted more
    // samples than the container size and channels allow.
    EXPECT_TRUE(writer.Done());
    return buffer;
}

// One row of the encoding tables: value u at level dLevel, and the frame's bytes in memory order,
// low byte first. With nChannels 0 the expected bytes hold the sample and then its negation;
// otherwise they repeat one sample for each channel.
struct EncodingCase {
    const char* pszName;
    uint32_t nBits;
    uint32_t nChannels;
    double u;
    double dLevel;
    Bytes expected;
};

// Integer depths scale u times level by the depth's peak and drop the fraction towards zero. At 8
// bits, 0.5 x 127 = 63.5 becomes 63, stored around 128 as 191 and 65. At 16 bits, 0.5 x 0.5 x
// 32767 = 8191.75 becomes 8191, bytes FF 1F. The 20 and 24 bit samples sit in the high bits of a
// 4-byte container: the 20 bit peak 0x7FFFF is stored as 0x7FFFF000. The 32 bit depth is float at
// half scale, so u = 1 at level 1 gives 0.5.
TEST(FrameWriterEncoding, StoresTheWorkedBytesOfEveryDepth) {
    const EncodingCase cases[] = {
        {"8 bit, opposite, half", 8, 0, 0.5, 1.0, {191, 65}},
        {"8 bit, opposite, floor", 8, 0, -1.0, 1.0, {1, 255}},
        {"8 bit, opposite, zero", 8, 0, 0.0, 1.0, {128, 128}},
        {"8 bit, opposite, level 1/8", 8, 0, 1.0, 0.125, {143, 113}},
        {"8 bit, silence at level 1/8", 8, 0, 0.0, 0.125, {128, 128}},
        {"16 bit, opposite, 8191", 16, 0, 0.5, 0.5, {0xFF, 0x1F, 0x01, 0xE0}},
        {"16 bit, floor", 16, 1, -1.0, 1.0, {0x01, 0x80}},
        {"16 bit, opposite, peak", 16, 0, 1.0, 1.0, {0xFF, 0x7F, 0x01, 0x80}},
        {"20 bit, opposite, peak",
         20,
         0,
         1.0,
         1.0,
         {0x00, 0xF0, 0xFF, 0x7F, 0x00, 0x10, 0x00, 0x80}},
        {"24 bit, opposite, floor",
         24,
         0,
         -1.0,
         1.0,
         {0x00, 0x01, 0x00, 0x80, 0x00, 0xFF, 0xFF, 0x7F}},
        {"32 bit, peak", 32, 1, 1.0, 1.0, {0x00, 0x00, 0x00, 0x3F}},
        {"32 bit, floor at level 1/4", 32, 1, -1.0, 0.25, {0x00, 0x00, 0x00, 0xBE}},
        {"32 bit, opposite, half",
         32,
         0,
         0.5,
         1.0,
         {0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x80, 0xBE}},
        {"3 channels, all the same", 16, 3, 0.5, 0.5, {0xFF, 0x1F, 0xFF, 0x1F, 0xFF, 0x1F}},
        {"2 channels, both the same", 8, 2, 0.5, 1.0, {191, 191}},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(EncodeOneFrame(c.nBits, c.nChannels, c.u, c.dLevel), c.expected);
    }
}

// Values and levels outside the normal range must not overflow an integer sample: they
// hold at the depth's peak, and a NaN is the zero line.
TEST(FrameWriterEncoding, SaturatesOutOfRangeValuesAtThePeak) {
    // NaN needs cases of its own, because each ordered comparison with it is false and a clamp
    // built from comparisons can let it through to the integer conversion.
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    const double dInf = std::numeric_limits<double>::infinity();
    // The floor is minus the peak, -32767 rather than -32768 at 16 bits, so the opposite sample
    // can always be negated without overflow. A negative level only swaps the two signs: 1.0 x -3
    // holds at -32767, bytes 01 80, and its opposite at +32767. The product of 1e300 and 1e300 is
    // already infinite in a double before it is limited.
    const EncodingCase cases[] = {
        {"16 bit, level 2", 16, 0, 1.0, 2.0, {0xFF, 0x7F, 0x01, 0x80}},
        {"16 bit, level -3", 16, 0, 1.0, -3.0, {0x01, 0x80, 0xFF, 0x7F}},
        {"16 bit, huge", 16, 1, 1e300, 1e300, {0xFF, 0x7F}},
        {"16 bit, minus infinity", 16, 1, -dInf, 1.0, {0x01, 0x80}},
        {"16 bit, NaN", 16, 0, dNaN, 1.0, {0x00, 0x00, 0x00, 0x00}},
        {"8 bit, level 2", 8, 0, 1.0, 2.0, {255, 1}},
        {"8 bit, just below the floor", 8, 0, -1.0, 1.005, {1, 255}},
        {"8 bit, level -2", 8, 0, 1.0, -2.0, {1, 255}},
        {"8 bit, NaN level", 8, 0, 0.5, dNaN, {128, 128}},
        {"20 bit, level 4", 20, 0, -1.0, 4.0, {0x00, 0x10, 0x00, 0x80, 0x00, 0xF0, 0xFF, 0x7F}},
        {"24 bit, level 4", 24, 1, 1.0, 4.0, {0x00, 0xFF, 0xFF, 0x7F}},
        {"24 bit, NaN", 24, 1, dNaN, 1.0, {0x00, 0x00, 0x00, 0x00}},
        // Float saturates at full scale, +-1.0, where a level of 2 puts its peak: 0.5 x 4
        // would be 2.0 (+6 dBFS).
        {"32 bit, level 4", 32, 1, 1.0, 4.0, {0x00, 0x00, 0x80, 0x3F}},
        {"32 bit, level 2", 32, 1, 1.0, 2.0, {0x00, 0x00, 0x80, 0x3F}},
        {"32 bit, opposite, level 4",
         32,
         0,
         1.0,
         4.0,
         {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0xBF}},
        {"32 bit, huge", 32, 1, -1e300, 1e300, {0x00, 0x00, 0x80, 0xBF}},
        {"32 bit, minus infinity", 32, 1, -dInf, 1.0, {0x00, 0x00, 0x80, 0xBF}},
        {"32 bit, NaN", 32, 1, dNaN, 1.0, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(EncodeOneFrame(c.nBits, c.nChannels, c.u, c.dLevel), c.expected);
    }
}

TEST(FrameWriterPrepare, PrefillsWithSilenceAndRejectsUnknownDepths) {
    struct Case {
        uint32_t nBits;
        bool bAccepted;
        uint8_t nFill;
    };
    // Silence is 0x80 at 8 bits, whose samples are unsigned around 128, and zero bytes at the
    // other depths. A refused depth must leave the buffer as it was, hence 0xAA as its expected
    // fill.
    const Case cases[] = {{8, true, 0x80},  {16, true, 0x00},  {20, true, 0x00},
                          {24, true, 0x00}, {32, true, 0x00},  {12, false, 0xAA},
                          {0, false, 0xAA}, {64, false, 0xAA}, {7, false, 0xAA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nBits);
        Bytes buffer(18, 0xAA);  // two bytes beyond the length must stay untouched
        FrameWriter writer;
        EXPECT_EQ(writer.Prepare(buffer.data(), 16, 2, c.nBits, nullptr, StoreOrder::kForward),
                  c.bAccepted);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 16), Bytes(16, c.nFill));
        EXPECT_EQ(buffer[16], 0xAA);
        EXPECT_EQ(buffer[17], 0xAA);
    }
}

// Samples are the whole containers that fit into the length, and frames are samples divided by the
// resolved channels. FrameCount keeps the fraction, while FramesToWrite rounds up so that a
// partial last frame is still written.
TEST(FrameWriterPrepare, CountsSamplesAndFramesOfTheResolvedChannels) {
    struct Case {
        uint32_t nLength;
        uint32_t nChannels;
        uint32_t nBits;
        uint32_t nSamples;
        uint32_t nWriterChannels;
        double dFrames;
        uint32_t nFramesToWrite;
    };
    // In the fourth row 14 bytes hold three 4-byte samples and the 2 bytes left over are ignored.
    // In the fifth, 10 bytes hold 5 samples of 2 channels: 2.5 frames, so 3 to write.
    const Case cases[] = {
        {192000, 0, 16, 96000, 2, 48000.0, 48000},
        {352800, 2, 16, 176400, 2, 88200.0, 88200},
        {12, 3, 8, 12, 3, 4.0, 4},
        {14, 1, 32, 3, 1, 3.0, 3},
        {10, 2, 16, 5, 2, 2.5, 3},
        {0, 0, 24, 0, 2, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.nLength << " bytes, " << c.nChannels << " ch, " << c.nBits << " bits");
        // The 2 extra bytes keep the vector from being empty in the zero-length row, where data()
        // could otherwise be null.
        Bytes buffer(c.nLength + 2);
        FrameWriter writer;
        ASSERT_TRUE(writer.Prepare(buffer.data(), c.nLength, c.nChannels, c.nBits, nullptr,
                                   StoreOrder::kForward));
        EXPECT_EQ(writer.SampleCount(), c.nSamples);
        EXPECT_EQ(writer.Channels(), c.nWriterChannels);
        EXPECT_DOUBLE_EQ(writer.FrameCount(), c.dFrames);
        EXPECT_EQ(writer.FramesToWrite(), c.nFramesToWrite);
        // With no samples to store the writer is done straight after Prepare, so a loop on Done
        // never enters its body.
        EXPECT_EQ(writer.Done(), c.nSamples == 0);
    }
}

class FrameWriterProgress : public testing::Test {
  protected:
    ProgressLog m_log;
    // Bound to a member of m_log, so m_log has to stay declared above it: members are initialized
    // in declaration order.
    const std::vector<uint32_t>& m_reports = m_log.reports;
};

TEST_F(FrameWriterProgress, ReportsSamplesWrittenOncePerFrame) {
    Bytes buffer(6 * 2 * 2);
    FrameWriter writer;
    ASSERT_TRUE(writer.Prepare(buffer.data(), static_cast<uint32_t>(buffer.size()), 0, 16,
                               &ProgressLog::Record, StoreOrder::kForward));
    while (!writer.Done()) {
        writer.WriteFrame(0.25, 1.0);
    }
    // Each report is the running total of samples, not frames: 24 bytes are 12 samples, two more
    // per frame.
    EXPECT_EQ(m_reports, (std::vector<uint32_t>{2, 4, 6, 8, 10, 12}));
}

TEST_F(FrameWriterProgress, StopsInsideAnIncompleteLastFrame) {
    // 5 samples of 2 channels: the third frame has only its first sample.
    Bytes buffer(5 * 2 + 2, 0xAA);
    FrameWriter writer;
    ASSERT_TRUE(
        writer.Prepare(buffer.data(), 10, 2, 16, &ProgressLog::Record, StoreOrder::kForward));
    // The third call has room for one sample only. It must store the first channel at bytes 8 and
    // 9, skip the second, and report 5 rather than 6.
    for (double u : {0.5, 0.5, 0.5}) {
        writer.WriteFrame(u, 0.5);
    }
    EXPECT_TRUE(writer.Done());
    EXPECT_EQ(m_reports, (std::vector<uint32_t>{2, 4, 5}));
    EXPECT_EQ(buffer[8], 0xFF);
    EXPECT_EQ(buffer[9], 0x1F);
    // The skipped second channel would have begun here, just past the 10 bytes given to Prepare.
    EXPECT_EQ(buffer[10], 0xAA);
}

TEST_F(FrameWriterProgress, EmptyBufferWritesNothingAndReportsNothing) {
    uint8_t nGuard = 0xAA;
    FrameWriter writer;
    // With length 0, even the silence fill must not touch the byte pointed at, though the pointer
    // is valid.
    ASSERT_TRUE(writer.Prepare(&nGuard, 0, 0, 8, &ProgressLog::Record, StoreOrder::kForward));
    EXPECT_TRUE(writer.Done());
    EXPECT_EQ(nGuard, 0xAA);
    EXPECT_TRUE(m_reports.empty());
}

TEST(FrameWriterOrder, ReversedStoresWholeSamplesFromTheEnd) {
    // Opposite phase, 16 bits, frames u = 0.5 then 1.0 at level 0.5: forward gives
    // +8191 -8191 +16383 -16383; reversed puts sample i at position 3 - i.
    struct Case {
        StoreOrder order;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {{StoreOrder::kForward, {8191, -8191, 16383, -16383}},
                          {StoreOrder::kReversed, {-16383, 16383, -8191, 8191}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order == StoreOrder::kForward ? "forward" : "reversed");
        std::vector<int16_t> samples(4);
        FrameWriter writer;
        // Reading the result as int16_t shows that reversal moves whole samples: bytes swapped
        // inside a sample would give other numbers.
        ASSERT_TRUE(
            writer.Prepare(reinterpret_cast<uint8_t*>(samples.data()), 8, 0, 16, nullptr, c.order));
        writer.WriteFrame(0.5, 0.5);
        writer.WriteFrame(1.0, 0.5);
        EXPECT_EQ(samples, c.expected);
    }
}

// StoreFrame is the positional twin the two-core paths use: frames stored out of order
// must give the same bytes as WriteFrame in order, in both orders and with an incomplete
// last frame.
TEST(FrameWriterOrder, StoreFrameMatchesWriteFrameInAnyOrder) {
    struct Case {
        uint32_t nChannels;
        uint32_t nBits;
        StoreOrder order;
        uint32_t nLength;
    };
    // Four rows end inside a frame. For example, 21 bytes at 8 bits and two slots are 10.5 frames,
    // so frame 10 has one sample; reversed, that sample 20 lands at position 0.
    const Case cases[] = {{0, 16, StoreOrder::kForward, 40},  {0, 8, StoreOrder::kReversed, 21},
                          {3, 24, StoreOrder::kReversed, 44}, {2, 32, StoreOrder::kForward, 36},
                          {1, 20, StoreOrder::kForward, 28},  {0, 24, StoreOrder::kReversed, 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.nChannels << " ch, " << c.nBits << " bits, " << c.nLength << " bytes");
        // Depends on t alone, so both writers get the same value for a frame whatever the order of
        // the calls.
        auto value = [](uint32_t t) { return std::sin(0.7 * t + 0.3); };
        Bytes serial(c.nLength), positional(c.nLength);
        FrameWriter inOrder, outOfOrder;
        ASSERT_TRUE(
            inOrder.Prepare(serial.data(), c.nLength, c.nChannels, c.nBits, nullptr, c.order));
        ASSERT_TRUE(outOfOrder.Prepare(positional.data(), c.nLength, c.nChannels, c.nBits, nullptr,
                                       c.order));
        for (uint32_t t = 0; !inOrder.Done(); ++t) {
            inOrder.WriteFrame(value(t), 0.75);
        }
        // Testing before the decrement visits the last frame down to 0 and stops there without the
        // unsigned index wrapping into the body.
        for (uint32_t t = outOfOrder.FramesToWrite(); t-- > 0;) {
            outOfOrder.StoreFrame(t, value(t), 0.75);
        }
        EXPECT_EQ(positional, serial);
    }
}

// Split hands every frame of the range to exactly one call, on whichever thread, for ranges
// below, at and above the size that brings the helper in.
TEST(FrameTeam, SplitCoversEveryFrameOnce) {
    const uint32_t nFrameCounts[] = {
        0, 1, kParallelMinFrames - 1, kParallelMinFrames, kParallelMinFrames + 4097, 100003};
    for (uint32_t nFrames : nFrameCounts) {
        SCOPED_TRACE(nFrames);
        // Counts rather than flags, so a frame handed out twice shows as 2 and a missed one as 0.
        // Each frame has its own byte, so two threads on separate ranges do not share an element.
        std::vector<uint8_t> visits(nFrames, 0);
        SplitFrames(nFrames, [&visits](uint32_t nBegin, uint32_t nEnd) {
            for (uint32_t t = nBegin; t < nEnd; ++t) {
                ++visits[t];
            }
        });
        EXPECT_EQ(visits, std::vector<uint8_t>(nFrames, 1));
    }
}

// One team runs section after section on the same helper: each returns only once both
// threads are done with it, and the caller runs its part of every section exactly once.
TEST(FrameTeam, RunsSectionAfterSectionOnOneHelper) {
    // The team lives across all 40 rounds, alternating Split and RunTogether, so state left over
    // from one kind of section would disturb the next.
    FrameTeam team;
    for (int nSection = 0; nSection < 40; ++nSection) {
        SCOPED_TRACE(nSection);
        if (nSection % 2 == 0) {
            // Local to the round and captured by reference: if Split returned while the helper was
            // still at work, the helper would write into a destroyed vector.
            std::vector<uint8_t> visits(kParallelMinFrames + 513, 0);
            team.Split(static_cast<uint32_t>(visits.size()),
                       [&visits](uint32_t nBegin, uint32_t nEnd) {
                           for (uint32_t t = nBegin; t < nEnd; ++t) {
                               ++visits[t];
                           }
                       });
            EXPECT_EQ(visits, std::vector<uint8_t>(visits.size(), 1));
        } else {
            const std::thread::id caller = std::this_thread::get_id();
            std::atomic<int> nCallerRuns{0};
            std::atomic<int> nHelperRuns{0};
            // The flag tells the body which side it is on, and must agree with the thread that
            // really runs it. The counters are atomic because both sides may run at once.
            team.RunTogether([&](bool bHelper) {
                EXPECT_EQ(std::this_thread::get_id() == caller, !bHelper);
                ++(bHelper ? nHelperRuns : nCallerRuns);
            });
            EXPECT_EQ(nCallerRuns.load(), 1);
            // At most once, not exactly once: a section may finish without the helper taking part,
            // so a body must not count on it.
            EXPECT_LE(nHelperRuns.load(), 1);
        }
    }
}

// The running sum comes out as a serial loop sums it, whatever the length against the
// ring's blocks and slots: the terms here are whole numbers, so any block summed out of
// order, twice or not at all, or drained before it is summed, changes the result. Every sum
// runs on the caller's thread. The caller's first sum waits (up to a second) until the
// helper has taken a block, as when the caller is preempted, so that the helper surely
// works ahead of the sums.
TEST(RunRunningSum, SumsInFrameOrderAndDrainsEveryFrame) {
    // Lengths on either side of a block and of the whole ring. One frame past a block leaves a
    // last block of a single frame; one frame past the ring needs a slot to be used again, which
    // is only right once its earlier sums are drained.
    const uint32_t nFrameCounts[] = {1,
                                     kRunningSumBlockFrames - 1,
                                     kRunningSumBlockFrames,
                                     kRunningSumBlockFrames + 1,
                                     kRunningSumRingFrames,
                                     kRunningSumRingFrames + 1,
                                     kRunningSumRingFrames * 5 + 77,
                                     200000};
    // The product wraps at 32 bits and its top 8 bits are kept, giving 0 to 255: terms 0, 158, 60
    // for t = 0, 1, 2, and sums 0, 158, 218. Even 200000 terms stay below 51 million, well within
    // what a double holds exactly, so the results can be compared for equality.
    auto term = [](uint32_t t) { return static_cast<double>((t * 2654435761U) >> 24); };
    for (uint32_t nFrames : nFrameCounts) {
        SCOPED_TRACE(nFrames);
        std::vector<double> expected(nFrames);
        double dSum = 0.0;
        for (uint32_t t = 0; t < nFrames; ++t) {
            dSum = dSum + term(t);
            expected[t] = dSum;
        }
        const std::thread::id caller = std::this_thread::get_id();
        // Set by the helper while the caller polls it, hence atomic. The sum's own state below is
        // plain, because only the caller's thread is meant to touch it.
        std::atomic<bool> bHelperCame{false};
        auto noteHelper = [&bHelperCame, caller] {
            if (std::this_thread::get_id() != caller) {
                bHelperCame.store(true);
            }
        };
        // No running sum is negative, so a frame that was never drained keeps its -1.
        std::vector<double> drained(nFrames, -1.0);
        double dRunning = 0.0;
        bool bFirstSum = true;
        bool bSummedElsewhere = false;
        const bool bRan = RunRunningSum(
            nFrames,
            [&term, &noteHelper](uint32_t nFirst, uint32_t nCount, double* pBlock) {
                noteHelper();
                for (uint32_t k = 0; k < nCount; ++k) {
                    pBlock[k] = term(nFirst + k);
                }
            },
            [&](uint32_t nCount, double* pBlock) {
                bSummedElsewhere = bSummedElsewhere || std::this_thread::get_id() != caller;
                if (bFirstSum) {
                    bFirstSum = false;
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                    // The deadline matters when the caller has taken all the work itself, as can
                    // happen with a single block: the helper may then never call in, and the test
                    // goes on after a second. Its arrival is not asserted.
                    while (!bHelperCame.load() && std::chrono::steady_clock::now() < until) {
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                    }
                }
                for (uint32_t k = 0; k < nCount; ++k) {
                    dRunning = dRunning + pBlock[k];
                    // The block is summed in place: terms come in, running sums go out, and the
                    // drain step reads those. dRunning carries the total from one block to the
                    // next, so blocks must arrive in frame order.
                    pBlock[k] = dRunning;
                }
            },
            [&drained, &noteHelper](uint32_t nFirst, uint32_t nCount, const double* pBlock) {
                noteHelper();
                for (uint32_t k = 0; k < nCount; ++k) {
                    // nFirst places the block, so drains may come from either thread and in any
                    // order without changing the result.
                    drained[nFirst + k] = pBlock[k];
                }
            });
        ASSERT_TRUE(bRan);
        EXPECT_FALSE(bSummedElsewhere);
        EXPECT_EQ(drained, expected);
    }
}

}  // namespace
}  // namespace kalvren
