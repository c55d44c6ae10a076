// What the synthesis tests share: the buffer type, the wave codes, reading samples back,
// and recording what the progress callback reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "codes.h"

namespace kalvren::synthtest {

using Bytes = std::vector<uint8_t>;

constexpr WaveType kSine = WaveType::kSine;
constexpr WaveType kSquare = WaveType::kSquare;
constexpr WaveType kTriangle = WaveType::kTriangle;
constexpr WaveType kWhite = WaveType::kWhiteNoise;
constexpr WaveType kPink = WaveType::kPinkNoise;
constexpr WaveType kBrown = WaveType::kBrownNoise;

inline int16_t Sample16(const Bytes& buffer, size_t i) {
    int16_t n;
    std::memcpy(&n, buffer.data() + 2 * i, 2);
    return n;
}

inline float SampleFloat(const Bytes& buffer, size_t i) {
    float f;
    std::memcpy(&f, buffer.data() + 4 * i, 4);
    return f;
}

// Collects every progress report made while it lives; pass &ProgressLog::Record as the
// callback.
class ProgressLog {
  public:
    ProgressLog() { s_pCurrent = this; }
    ~ProgressLog() { s_pCurrent = nullptr; }
    ProgressLog(const ProgressLog&) = delete;
    ProgressLog& operator=(const ProgressLog&) = delete;

    static void Record(uint32_t nSamples) { s_pCurrent->reports.push_back(nSamples); }

    // One report per frame of `nChannels` samples, counting the samples written so far.
    void ExpectOnePerFrame(uint32_t nFrames, uint32_t nChannels) const {
        ASSERT_EQ(reports.size(), nFrames);
        for (uint32_t t = 0; t < nFrames; ++t) {
            ASSERT_EQ(reports[t], nChannels * (t + 1)) << "frame " << t;
        }
    }

    std::vector<uint32_t> reports;

  private:
    static inline ProgressLog* s_pCurrent = nullptr;
};

// A callback that only makes the synthesizers take their frame-by-frame path.
inline void IgnoreProgress(uint32_t) {}

}  // namespace kalvren::synthtest
