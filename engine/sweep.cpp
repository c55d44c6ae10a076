#include <cmath>
#include <utility>

#include "approx_sine.h"
#include "frame_writer.h"
#include "parallel.h"
#include "synth.h"

namespace kalvren {

namespace {

struct SweepShape {
    WaveType wave;
    double dRate;
    bool bExponential;
    double f0;
    double f1;
    double dFrames;  // D
    double dRatio;   // K (exponential), or f1 / f0 (logarithmic)
    bool bLogarithmic = false;

    double Frequency(uint32_t t) const {
        if (bLogarithmic) {
            return LogSweepFrequency(f0, dRatio, dFrames, t);
        }
        return bExponential ? ExpSweepFrequency(f0, dRatio, t)
                            : LinearSweepFrequency(f0, f1, dFrames, t);
    }

    // Sine and square follow the running phase; the triangle is a function of the frame.
    bool UsesPhase() const { return wave == WaveType::kSine || wave == WaveType::kSquare; }

    double PhaseStep(uint32_t t) const { return (Frequency(t) * kTwoPi) / dRate; }

    // The wave as a function of the sine of the running phase; never decreasing.
    double Wave(double s) const {
        if (wave == WaveType::kSine) {
            //   +1 |  .-.      .-.   |
            //    0 |-'---'---.'---'  |   sin of the running phase, advanced first
            //   -1 |      '-'        |
            return s;
        }
        //   +1 |----.    .---|
        //   -1 |    '----'   |   +1 while the sine is positive, -1 otherwise (also at 0)
        return s > 0 ? 1.0 : -1.0;
    }

    double ValueAtPhase(double dPhase) const { return Wave(std::sin(dPhase)); }

    // A value that stores the same frame as ValueAtPhase at this depth and level, quicker.
    [[gnu::always_inline]] double ValueToStore(double dPhase, uint32_t nBits, double dLevel) const {
        return WaveOfSine(dPhase, nBits, dLevel, [this](double s) { return Wave(s); });
    }

    double ValueAtFrame(uint32_t t) const {
        return wave == WaveType::kTriangle ? TriangleValue(dRate, Frequency(t), t) : 0.0;
    }
};

// The reference order: one frame after the other, the phase summed as it goes.
void SweepSerially(FrameWriter& writer, const SweepShape& shape, double dLevel) {
    double dPhase = 0.0;
    for (uint32_t t = 0; !writer.Done(); ++t) {
        double u;
        if (shape.UsesPhase()) {
            dPhase = dPhase + shape.PhaseStep(t);
            u = shape.ValueAtPhase(dPhase);
        } else {
            u = shape.ValueAtFrame(t);
        }
        writer.WriteFrame(u, dLevel);
    }
}

// Both cores. A triangle is a function of the frame alone, so its frames are simply shared
// out. The phase-following waves compute their phase steps (the frequencies) and their
// values on both threads, the values with the quick sine where it stores the same frames
// (WaveOfSine); the running phase is summed on this thread alone, adding the same steps in
// the same order as SweepSerially, so the bytes are the same.
bool SweepInParallel(const FrameWriter& writer, const SweepShape& shape, double dLevel) {
    if (!shape.UsesPhase()) {
        StoreFramesInParallel(writer, dLevel,
                              [&shape](uint32_t t) { return shape.ValueAtFrame(t); });
        return true;
    }
    bool bRan = false;
    writer.WithDepth([&writer, &shape, dLevel, &bRan](auto store) {
        using Store = decltype(store);
        double dPhase = 0.0;
        bRan = RunRunningSum(
            writer.FramesToWrite(),
            [&shape](uint32_t nFirst, uint32_t nCount, double* pSteps) {
                for (uint32_t k = 0; k < nCount; ++k) {
                    pSteps[k] = shape.PhaseStep(nFirst + k);
                }
            },
            [&dPhase](uint32_t nCount, double* pFrames) {
                double dSum = dPhase;
                for (uint32_t k = 0; k < nCount; ++k) {
                    dSum = dSum + pFrames[k];
                    pFrames[k] = dSum;
                }
                dPhase = dSum;
            },
            [&shape, store, dLevel](uint32_t nFirst, uint32_t nCount, const double* pPhases) {
                for (uint32_t k = 0; k < nCount; ++k) {
                    store(nFirst + k, shape.ValueToStore(pPhases[k], Store::kBits, dLevel), dLevel);
                }
            });
    });
    return bRan;
}

void Sweep(FrameWriter& writer, const SweepShape& shape, double dLevel) {
    // The callback sees the frames in order, on this thread, so it keeps the serial path;
    // so does a sweep whose parallel path finds no memory for its scratch.
    if (writer.HasProgress() || writer.FramesToWrite() < kParallelMinFrames ||
        !SweepInParallel(writer, shape, dLevel)) {
        SweepSerially(writer, shape, dLevel);
    }
}

}  // namespace

void CreateLinearSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                       uint32_t bits, WaveType wave, double f0, double f1, double level,
                       KalvrenProgressFn progress) {
    FrameWriter writer;
    if (!writer.Prepare(buffer, length, channels, bits, progress, StoreOrder::kForward) ||
        writer.SampleCount() == 0) {
        return;
    }
    const SweepShape shape{wave, static_cast<double>(rate), false, f0,
                           f1,   writer.FrameCount(),       0.0};
    Sweep(writer, shape, level);
}

void CreateExpSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                    uint32_t bits, WaveType wave, double f0, double f1, double level,
                    KalvrenProgressFn progress) {
    // A falling sweep is computed rising from the lower frequency and stored backwards.
    const StoreOrder order = ExpSweepOrder(f0, f1);
    if (order == StoreOrder::kReversed) {
        std::swap(f0, f1);
    }
    FrameWriter writer;
    if (!writer.Prepare(buffer, length, channels, bits, progress, order) ||
        writer.SampleCount() == 0) {
        return;
    }
    const double dFrames = writer.FrameCount();
    const SweepShape shape{wave,    static_cast<double>(rate),     true, f0, f1,
                           dFrames, ExpSweepRatio(f0, f1, dFrames)};
    Sweep(writer, shape, level);
}

void CreateLogSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                    uint32_t bits, WaveType wave, double f0, double f1, double level,
                    KalvrenProgressFn progress) {
    FrameWriter writer;
    if (!writer.Prepare(buffer, length, channels, bits, progress, StoreOrder::kForward) ||
        writer.SampleCount() == 0) {
        return;
    }
    if (!(f0 > 0.0) || !(f1 > 0.0)) {
        // No geometric sweep starts at, ends at or passes through 0 Hz.
        while (!writer.Done()) {
            writer.WriteFrame(0.0, level);
        }
        return;
    }
    const SweepShape shape{wave, static_cast<double>(rate), false, f0, f1, writer.FrameCount(),
                           f1 / f0, true};
    Sweep(writer, shape, level);
}

}  // namespace kalvren
