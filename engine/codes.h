// The engine's names for the integer codes its exports take (kalvren.h), and the one
// place that reads those integers. Inside the engine, and in the programs built on it,
// code speaks of WaveType::kPinkNoise and SweepMode::kLinear; only the C exports and
// the request record carry the integers.
#pragma once

#include <cstdint>
#include <optional>

namespace kalvren {

// nWaveType.
enum class WaveType : int {
    kSine = 0,
    kSquare = 1,
    kTriangle = 2,
    kWhiteNoise = 3,
    kPinkNoise = 4,
    kBrownNoise = 5,
};

// nSweepMode: how a tone's frequency moves over the signal.
enum class SweepMode : int {
    kFixed = 0,        // a fixed tone at nFrequency
    kLinear = 1,       // nStartFrequency to nEndFrequency, linearly
    kExponential = 2,  // the same, exponentially; every code but 0 and 1 means this
    // The frequency itself grows geometrically, f0 x (f1 / f0)^(t / D). No export code
    // selects it: every code but 0 and 1 stays the exponential sweep at the exports, so
    // the value here is a name, not a code. Callers inside the library ask for it through
    // StartRequest::bLogSweep (engine_state.h).
    kLogarithmic = 3,
};

// nRateIndex.
enum class RateCode : int {
    k11025 = 0,
    k22050 = 1,
    k32000 = 2,
    k44100 = 3,
    k48000 = 4,
    k96000 = 5,
    k192000 = 6,
};

// The wave type of an nWaveType code; nothing for a code the engine does not have.
constexpr std::optional<WaveType> WaveTypeFromCode(int code) {
    if (code < static_cast<int>(WaveType::kSine) || code > static_cast<int>(WaveType::kBrownNoise))
        return std::nullopt;
    return static_cast<WaveType>(code);
}

// The sweep mode of an nSweepMode code: 0 fixed, 1 linear, any other exponential.
constexpr SweepMode SweepModeFromCode(int code) {
    if (code == static_cast<int>(SweepMode::kFixed))
        return SweepMode::kFixed;
    if (code == static_cast<int>(SweepMode::kLinear))
        return SweepMode::kLinear;
    return SweepMode::kExponential;
}

// The rate code of an nRateIndex code; nothing for a code the engine does not have.
constexpr std::optional<RateCode> RateCodeFromCode(int code) {
    if (code < static_cast<int>(RateCode::k11025) || code > static_cast<int>(RateCode::k192000))
        return std::nullopt;
    return static_cast<RateCode>(code);
}

// Samples per second at a rate code.
constexpr uint32_t HertzOf(RateCode rate) {
    switch (rate) {
        case RateCode::k11025:
            return 11025;
        case RateCode::k22050:
            return 22050;
        case RateCode::k32000:
            return 32000;
        case RateCode::k44100:
            return 44100;
        case RateCode::k48000:
            return 48000;
        case RateCode::k96000:
            return 96000;
        case RateCode::k192000:
            return 192000;
    }
    return 0;
}

constexpr bool IsNoise(WaveType wave) {
    return wave == WaveType::kWhiteNoise || wave == WaveType::kPinkNoise ||
           wave == WaveType::kBrownNoise;
}

// The integer an export takes for a named code.
constexpr int CodeOf(WaveType wave) {
    return static_cast<int>(wave);
}
constexpr int CodeOf(SweepMode mode) {
    return static_cast<int>(mode);
}
constexpr int CodeOf(RateCode rate) {
    return static_cast<int>(rate);
}

}  // namespace kalvren
