#include "breakin_signal.h"

#include "codes.h"

namespace corvane {

StartArguments BreakinArguments(double level, bool loop) {
    using kalvren::CodeOf;
    constexpr int kSeconds = 2;
    constexpr int kBitsPerSample = 16;
    constexpr int kOppositePhase = 0;  // the channel count that means two, the second inverted
    // The sweep fields mean nothing to noise, but they are sent as the program has always
    // sent them.
    constexpr int kFrequency = 1000;
    constexpr int kStartFrequency = 2;
    constexpr int kEndFrequency = 20000;
    return {CodeOf(kalvren::WaveType::kPinkNoise),
            kSeconds,
            CodeOf(kalvren::RateCode::k44100),
            kBitsPerSample,
            kOppositePhase,
            loop ? 1 : 0,
            level,
            CodeOf(kalvren::SweepMode::kLinear),
            kFrequency,
            kStartFrequency,
            kEndFrequency,
            nullptr};
}

}  // namespace corvane
