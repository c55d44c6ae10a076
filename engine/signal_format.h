// The layout of a signal's bytes: interleaved frames of `channels` samples at `rate` Hz,
// each sample `bits` deep in a little-endian container. Every part of the engine that
// sizes, fills or plays a buffer does its byte arithmetic here.
#pragma once

#include <cstdint>

namespace kalvren {

// Container bytes of a sample of `nBits` (8, 16, 20, 24, 32), or 0 for any other depth.
// 20 and 24 bits sit at the top of 4 bytes; 32 bits are floats.
constexpr uint32_t ContainerBytes(uint32_t nBits) {
    switch (nBits) {
        case 8:
            return 1;
        case 16:
            return 2;
        case 20:
        case 24:
        case 32:
            return 4;
        default:
            return 0;
    }
}

// ContainerBytes for a depth an export took as a signed integer; 0 for a negative one.
constexpr uint32_t BytesPerSample(int nBitsPerSample) {
    return nBitsPerSample < 0 ? 0 : ContainerBytes(static_cast<uint32_t>(nBitsPerSample));
}

// The byte that every sample of silence is made of at `nBits`: 8 bits is unsigned around
// 128, every other depth is silent at all-zero bytes.
constexpr uint8_t SilenceByte(uint32_t nBits) {
    return nBits == 8 ? 0x80 : 0x00;
}

// Rate in Hz of a rate code 0..6 (kalvren.h); 0 for any other code, negative ones included.
uint32_t RateFromIndex(int nRateIndex);

struct SignalFormat {
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;

    constexpr uint32_t SampleBytes() const { return ContainerBytes(bits); }
    constexpr uint32_t FrameBytes() const { return channels * SampleBytes(); }
    // 32-bit samples are floats in [-1, 1]; every other depth is integer PCM.
    constexpr bool IsFloat() const { return bits == 32; }
    // A format a buffer can be made of: a depth the engine has, a channel and a rate.
    constexpr bool IsPlayable() const { return channels > 0 && rate > 0 && SampleBytes() > 0; }
    friend constexpr bool operator==(const SignalFormat&, const SignalFormat&) = default;
};

}  // namespace kalvren
