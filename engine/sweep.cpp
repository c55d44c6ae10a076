#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "frame_writer.h"
#include "synth.h"

namespace kalvren {

namespace {

struct SweepShape {
    uint32_t nWaveType;
    double dRate;
    bool bExponential;
    double f0;
    double f1;
    double dFrames;  // D
    double dRatio;   // K, exponential only

    double Frequency(uint32_t t) const {
        return bExponential ? ExpSweepFrequency(f0, dRatio, t)
                            : LinearSweepFrequency(f0, f1, dFrames, t);
    }

    // Sine and square follow the running phase; the triangle is a function of the frame.
    bool UsesPhase() const { return nWaveType == 0 || nWaveType == 1; }

    double PhaseStep(uint32_t t) const { return (Frequency(t) * kTwoPi) / dRate; }

    double ValueAtPhase(double dPhase) const {
        const double s = std::sin(dPhase);
        if (nWaveType == 0) {
            //   +1 |  .-.      .-.   |
            //    0 |-'---'---.'---'  |   sin of the running phase, advanced first
            //   -1 |      '-'        |
            return s;
        }
        //   +1 |----.    .---|
        //   -1 |    '----'   |   +1 while the sine is positive, -1 otherwise (also at 0)
        return s > 0 ? 1.0 : -1.0;
    }

    double ValueAtFrame(uint32_t t) const {
        return nWaveType == 2 ? TriangleValue(dRate, Frequency(t), t) : 0.0;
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

// Both cores: the frequencies and steps of a chunk, then its sines, are split between two
// threads; only the running sum is serial, and it adds the same steps in the same order as
// SweepSerially, so the bytes are the same. One team serves every chunk.
void SweepInParallel(const FrameWriter& writer, const SweepShape& shape, double dLevel,
                     std::vector<double>& phases) {
    const uint32_t nFrames = writer.FramesToWrite();
    FrameTeam team;
    if (!shape.UsesPhase()) {
        writer.WithDepth([nFrames, &shape, dLevel, &team](auto store) {
            team.Split(nFrames, [&store, &shape, dLevel](uint32_t nBegin, uint32_t nEnd) {
                for (uint32_t t = nBegin; t < nEnd; ++t) {
                    store(t, shape.ValueAtFrame(t), dLevel);
                }
            });
        });
        return;
    }
    double* const pPhases = phases.data();
    writer.WithDepth([nFrames, &shape, dLevel, pPhases, &team](auto store) {
        double dPhase = 0.0;
        for (uint32_t nStart = 0; nStart < nFrames;) {
            const uint32_t nCount = std::min(kPhaseChunkFrames, nFrames - nStart);
            team.Split(nCount, [&shape, pPhases, nStart](uint32_t nBegin, uint32_t nEnd) {
                for (uint32_t k = nBegin; k < nEnd; ++k) {
                    pPhases[k] = shape.PhaseStep(nStart + k);
                }
            });
            for (uint32_t k = 0; k < nCount; ++k) {
                dPhase = dPhase + pPhases[k];
                pPhases[k] = dPhase;
            }
            team.Split(nCount,
                       [&store, &shape, pPhases, nStart, dLevel](uint32_t nBegin, uint32_t nEnd) {
                           for (uint32_t k = nBegin; k < nEnd; ++k) {
                               store(nStart + k, shape.ValueAtPhase(pPhases[k]), dLevel);
                           }
                       });
            nStart += nCount;
        }
    });
}

void Sweep(FrameWriter& writer, const SweepShape& shape, double dLevel) {
    // The callback sees the frames in order, on this thread, so it keeps the serial path.
    if (writer.HasProgress() || writer.FramesToWrite() < kParallelMinFrames) {
        SweepSerially(writer, shape, dLevel);
        return;
    }
    std::vector<double> phases;
    try {
        phases.resize(shape.UsesPhase() ? std::min(kPhaseChunkFrames, writer.FramesToWrite()) : 0);
    } catch (const std::bad_alloc&) {
        SweepSerially(writer, shape, dLevel);
        return;
    }
    SweepInParallel(writer, shape, dLevel, phases);
}

}  // namespace

void CreateLinearSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                       uint32_t bits, uint32_t waveType, double f0, double f1, double level,
                       KalvrenProgressFn progress) {
    FrameWriter writer;
    if (!writer.Prepare(buffer, length, channels, bits, progress, StoreOrder::kForward) ||
        writer.SampleCount() == 0) {
        return;
    }
    const SweepShape shape{waveType, static_cast<double>(rate), false, f0,
                           f1,       writer.FrameCount(),       0.0};
    Sweep(writer, shape, level);
}

void CreateExpSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                    uint32_t bits, uint32_t waveType, double f0, double f1, double level,
                    KalvrenProgressFn progress) {
    // A falling sweep is computed rising from the lower frequency and stored backwards.
    StoreOrder order = StoreOrder::kForward;
    if (f0 > f1) {
        std::swap(f0, f1);
        order = StoreOrder::kReversed;
    }
    FrameWriter writer;
    if (!writer.Prepare(buffer, length, channels, bits, progress, order) ||
        writer.SampleCount() == 0) {
        return;
    }
    const double dFrames = writer.FrameCount();
    const SweepShape shape{waveType, static_cast<double>(rate),     true, f0, f1,
                           dFrames,  ExpSweepRatio(f0, f1, dFrames)};
    Sweep(writer, shape, level);
}

}  // namespace kalvren
