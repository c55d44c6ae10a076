// The synthesizers for callers that hold an exported nWaveType code instead of a WaveType:
// the code is read once here (codes.h) and the named synthesizer does the rest.
#include "codes.h"
#include "frame_writer.h"
#include "noise.h"
#include "synth.h"

namespace kalvren {

namespace {

// Empty when the code names no wave type, which is how each overload below chooses between the
// real synthesizer and zero frames. The cast wraps large codes: 4294967295 is looked up as -1.
std::optional<WaveType> WaveOfCode(uint32_t waveType) {
    return WaveTypeFromCode(static_cast<int>(waveType));
}

}  // namespace

int CreateZeroFrames(uint8_t* buffer, uint32_t length, uint32_t channels, uint32_t bits,
                     double level, KalvrenProgressFn progress, StoreOrder order) {
    FrameWriter writer;
    if (!writer.Prepare(buffer, length, channels, bits, progress, order)) {
        return 0;
    }
    // The loop has no counter of its own: each WriteFrame moves the writer on until Done. Zeros go
    // through the writer so that depth, level, order and progress are handled as for a real
    // signal.
    while (!writer.Done()) {
        writer.WriteFrame(0.0, level);
    }
    return 1;
}

void CreateTone(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels, uint32_t bits,
                uint32_t waveType, double frequency, double level, KalvrenProgressFn progress) {
    if (const std::optional<WaveType> wave = WaveOfCode(waveType)) {
        // Passing *wave, a WaveType, selects the synthesizer proper; passing waveType here would
        // call this same overload again without end.
        CreateTone(buffer, length, rate, channels, bits, *wave, frequency, level, progress);
    } else {
        // The result is dropped because a tone returns nothing, so an unknown depth goes
        // unreported to the caller.
        CreateZeroFrames(buffer, length, channels, bits, level, progress, StoreOrder::kForward);
    }
}

void CreateLinearSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                       uint32_t bits, uint32_t waveType, double f0, double f1, double level,
                       KalvrenProgressFn progress) {
    if (const std::optional<WaveType> wave = WaveOfCode(waveType)) {
        CreateLinearSweep(buffer, length, rate, channels, bits, *wave, f0, f1, level, progress);
    } else {
        // Forward even for a falling sweep, unlike the exponential one below.
        CreateZeroFrames(buffer, length, channels, bits, level, progress, StoreOrder::kForward);
    }
}

void CreateExpSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                    uint32_t bits, uint32_t waveType, double f0, double f1, double level,
                    KalvrenProgressFn progress) {
    if (const std::optional<WaveType> wave = WaveOfCode(waveType)) {
        CreateExpSweep(buffer, length, rate, channels, bits, *wave, f0, f1, level, progress);
    } else {
        // The order follows the frequencies even though every value is 0: 2000 to 100 Hz is
        // written reversed, 100 to 2000 Hz or equal frequencies forward.
        CreateZeroFrames(buffer, length, channels, bits, level, progress, ExpSweepOrder(f0, f1));
    }
}

int CreateNoise(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels, uint32_t bits,
                uint32_t waveType, double level, KalvrenProgressFn progress) {
    if (const std::optional<WaveType> wave = WaveOfCode(waveType)) {
        return CreateNoise(buffer, length, rate, channels, bits, *wave, level, progress);
    }
    return CreateZeroFrames(buffer, length, channels, bits, level, progress, StoreOrder::kForward);
}

// The caller supplies the seed in place of the clock; it has no effect when the code names no wave
// type.
int CreateNoiseSeeded(uint32_t nSeed, uint8_t* buffer, uint32_t length, uint32_t channels,
                      uint32_t bits, uint32_t waveType, double level, KalvrenProgressFn progress) {
    if (const std::optional<WaveType> wave = WaveOfCode(waveType)) {
        return CreateNoiseSeeded(nSeed, buffer, length, channels, bits, *wave, level, progress);
    }
    return CreateZeroFrames(buffer, length, channels, bits, level, progress, StoreOrder::kForward);
}

}  // namespace kalvren
