#include <cmath>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "approx_sine.h"
#include "frame_writer.h"
#include "parallel.h"
#include "ratio_powers.h"
#include "synth.h"

namespace kalvren {

namespace {

struct SweepShape {
    WaveType wave;
    double dRate;
    SweepMode mode;  // kLinear, kExponential or kLogarithmic
    double f0;
    double f1;
    double dFrames;  // D
    double dRatio;   // K (exponential), or f1 / f0 (logarithmic)
    // The signal's frame that the buffer's frame 0 holds; every t below counts from it.
    FrameIndex nFirst = 0;
    // K^t for the exponential sweep's blocks of frames; none when there was no memory for
    // its tables, and the frames then take std::pow one by one.
    std::shared_ptr<const RatioPowers> pPowers = nullptr;

    double Frequency(uint32_t t) const {
        const auto dT = static_cast<double>(nFirst + t);
        switch (mode) {
            case SweepMode::kLogarithmic:
                return LogSweepFrequency(f0, dRatio, dFrames, dT);
            case SweepMode::kExponential:
                return ExpSweepFrequency(f0, dRatio, dT);
            default:
                return LinearSweepFrequency(f0, f1, dFrames, dT);
        }
    }

    // Sine and square follow the running phase; the triangle is a function of the frame.
    bool UsesPhase() const { return wave == WaveType::kSine || wave == WaveType::kSquare; }

    double PhaseStep(uint32_t t) const { return (Frequency(t) * kTwoPi) / dRate; }

    // PhaseStep of the frames nFrom, nFrom + 1, ... into pSteps. The sweep's kind is chosen
    // once for the block and the coefficients are held in locals (the steps' stores could
    // otherwise alias them), so the per-frame loop holds the formula alone. The frame is
    // the block's first frame plus a 32-bit count, summed as doubles (exact): that loop
    // vectorizes.
    void PhaseSteps(uint32_t nFrom, uint32_t nCount, double* pSteps) const {
        const auto t0 = static_cast<double>(nFirst + nFrom);
        const double a = f0;
        const double b = f1;
        const double d = dFrames;
        const double k = dRatio;
        const double rate = dRate;
        auto steps = [t0, nCount, pSteps, rate](auto frequency) {
            for (uint32_t i = 0; i < nCount; ++i) {
                pSteps[i] = (frequency(t0 + static_cast<double>(i)) * kTwoPi) / rate;
            }
        };
        if (mode == SweepMode::kLogarithmic) {
            steps([a, k, d](double t) { return LogSweepFrequency(a, k, d, t); });
        } else if (mode == SweepMode::kExponential && pPowers) {
            // ExpSweepFrequency with the same powers, a block at a time.
            pPowers->Fill(t0, nCount, pSteps);
            for (uint32_t i = 0; i < nCount; ++i) {
                pSteps[i] = ((a + pSteps[i]) * kTwoPi) / rate;
            }
        } else if (mode == SweepMode::kExponential) {
            steps([a, k](double t) { return ExpSweepFrequency(a, k, t); });
        } else {
            steps([a, b, d](double t) { return LinearSweepFrequency(a, b, d, t); });
        }
    }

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

    // A value that stores the same frame as ValueAtPhase at this depth and level, quicker;
    // dSine is dPhase's quick sine (ApproxSines).
    [[gnu::always_inline]] double ValueToStore(double dPhase, double dSine, uint32_t nBits,
                                               double dLevel) const {
        return WaveOfApproxSine(dPhase, dSine, nBits, dLevel, [this](double s) { return Wave(s); });
    }

    double ValueAtFrame(uint32_t t) const {
        return wave == WaveType::kTriangle ? TriangleValue(dRate, Frequency(t), nFirst + t) : 0.0;
    }
};

// The reference order: one frame after the other, the phase summed as it goes on from
// dPhaseInOut, the phase before the buffer's first frame, which it leaves after the last
// one. The sum and the shape are locals: the samples are stored as bytes and the progress
// callback is opaque, so as far as the compiler knows either may change the caller's.
void SweepSerially(FrameWriter& writer, const SweepShape& callerShape, double dLevel,
                   double& dPhaseInOut) {
    const SweepShape shape = callerShape;
    double dPhase = dPhaseInOut;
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
    dPhaseInOut = dPhase;
}

// Both cores. A triangle is a function of the frame alone, so its frames are simply shared
// out. The phase-following waves compute their phase steps (the frequencies) and their
// values on both threads, the values with the quick sine (a block of sines at a time)
// where it stores the same frames (WaveOfApproxSine); the running phase is summed on this
// thread alone, adding the same steps in the same order as SweepSerially, so the bytes are
// the same.
bool SweepInParallel(const FrameWriter& writer, const SweepShape& shape, double dLevel,
                     double& dPhase) {
    if (!shape.UsesPhase()) {
        StoreFramesInParallel(writer, dLevel,
                              [&shape](uint32_t t) { return shape.ValueAtFrame(t); });
        return true;
    }
    bool bRan = false;
    writer.WithDepth([&writer, &shape, dLevel, &bRan, &dPhase](auto store) {
        using Store = decltype(store);
        bRan = RunRunningSum(
            writer.FramesToWrite(),
            [&shape](uint32_t nFirst, uint32_t nCount, double* pSteps) {
                shape.PhaseSteps(nFirst, nCount, pSteps);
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
                double sines[kRunningSumBlockFrames];  // the pipeline's blocks are no longer
                ApproxSines(pPhases, nCount, sines);
                for (uint32_t k = 0; k < nCount; ++k) {
                    store(nFirst + k,
                          shape.ValueToStore(pPhases[k], sines[k], Store::kBits, dLevel), dLevel);
                }
            });
    });
    return bRan;
}

void Sweep(FrameWriter& writer, const SweepShape& shape, double dLevel, double& dPhase) {
    // The callback sees the frames in order, on this thread, so it keeps the serial path;
    // so does a sweep whose parallel path finds no memory for its scratch.
    if (writer.HasProgress() || writer.FramesToWrite() < kParallelMinFrames ||
        !SweepInParallel(writer, shape, dLevel, dPhase)) {
        SweepSerially(writer, shape, dLevel, dPhase);
    }
}

void Sweep(FrameWriter& writer, const SweepShape& shape, double dLevel) {
    double dPhase = 0.0;
    Sweep(writer, shape, dLevel, dPhase);
}

// The running phase before the first frame of every stretch of a reversed sweep but the
// one at frame 0: a falling sweep is stored last frame first, so its file begins with the
// frames computed last. Stretch j of the file holds the frames F - (j + 1) x S up to
// F - j x S (S the stretch length, F the signal's frames), the last one from frame 0; the
// phase before frame F - (j + 1) x S is element j. The phases are summed exactly as Sweep
// sums them, the steps computed on both cores.
std::vector<double> PhasesBeforeStretches(SweepShape shape, FrameIndex nFrames,
                                          uint32_t nStretchFrames) {
    std::vector<double> phases(static_cast<size_t>((nFrames - 1) / nStretchFrames));
    if (!shape.UsesPhase() || phases.empty()) {
        return phases;
    }
    // The next frame whose phase-before is wanted, counted down the list.
    size_t nNext = phases.size();
    FrameIndex nWanted = nFrames - static_cast<FrameIndex>(nNext) * nStretchFrames;
    double dPhase = 0.0;
    FrameIndex t = 0;
    auto sum = [&](uint32_t nCount, double* pSteps) {
        for (uint32_t k = 0; k < nCount; ++k, ++t) {
            if (t == nWanted) {
                phases[--nNext] = dPhase;
                nWanted += nStretchFrames;
            }
            dPhase = dPhase + pSteps[k];
        }
    };
    // Sections the pipeline's 32-bit frame count holds.
    constexpr FrameIndex kSection = FrameIndex{1} << 30;
    for (FrameIndex nSection = 0; nSection < nFrames && nNext > 0; nSection += kSection) {
        shape.nFirst = nSection;
        const auto nCount = static_cast<uint32_t>(std::min(kSection, nFrames - nSection));
        auto fill = [&shape](uint32_t nAt, uint32_t nSteps, double* pSteps) {
            shape.PhaseSteps(nAt, nSteps, pSteps);
        };
        if (!RunRunningSum(nCount, fill, sum, [](uint32_t, uint32_t, const double*) {})) {
            // No scratch for the pipeline: the same sums one frame at a time.
            for (uint32_t k = 0; k < nCount; ++k) {
                double dStep;
                fill(k, 1, &dStep);
                sum(1, &dStep);
            }
        }
    }
    return phases;
}

class SweepStretches final : public SignalStretches {
  public:
    SweepStretches(const SweepShape& shape, uint32_t nChannels, uint32_t nBits, double dLevel,
                   FrameIndex nFrames, uint32_t nStretchFrames, StoreOrder order)
        : m_shape(shape),
          m_nChannels(nChannels),
          m_nBits(nBits),
          m_dLevel(dLevel),
          m_nFrames(nFrames),
          m_nStretchFrames(nStretchFrames),
          m_order(order) {}

    void Next(uint8_t* buffer, uint32_t nFrames) override {
        const uint32_t nFrameBytes = (m_nChannels == 0 ? 2 : m_nChannels) * ContainerBytes(m_nBits);
        FrameWriter writer;
        if (!writer.Prepare(buffer, nFrames * nFrameBytes, m_nChannels, m_nBits, nullptr,
                            m_order)) {
            return;
        }
        SweepShape shape = m_shape;
        if (m_order == StoreOrder::kForward) {
            shape.nFirst = m_nDone;
            Sweep(writer, shape, m_dLevel, m_dPhase);
        } else {
            if (m_nDone == 0) {
                m_phases = PhasesBeforeStretches(m_shape, m_nFrames, m_nStretchFrames);
            }
            // File stretch j holds the frames below F - j x S, stored last first.
            shape.nFirst = m_nFrames - m_nDone - nFrames;
            const size_t j = static_cast<size_t>(m_nDone / m_nStretchFrames);
            double dPhase = j < m_phases.size() ? m_phases[j] : 0.0;
            Sweep(writer, shape, m_dLevel, dPhase);
        }
        m_nDone += nFrames;
    }

  private:
    const SweepShape m_shape;
    const uint32_t m_nChannels;
    const uint32_t m_nBits;
    const double m_dLevel;
    const FrameIndex m_nFrames;
    const uint32_t m_nStretchFrames;
    const StoreOrder m_order;
    FrameIndex m_nDone = 0;
    double m_dPhase = 0.0;         // forward: the phase before the next stretch
    std::vector<double> m_phases;  // reversed: PhasesBeforeStretches
};

// The order a sweep's frames are stored in: a falling exponential sweep is computed
// rising from the lower frequency and stored backwards.
StoreOrder SweepOrder(SweepMode mode, double f0, double f1) {
    return mode == SweepMode::kExponential ? ExpSweepOrder(f0, f1) : StoreOrder::kForward;
}

// The shape of a sweep of `mode` from f0 to f1 over D frames, computed in the direction
// SweepOrder stores it. A logarithmic sweep needs LogSweepHasFrequencies.
SweepShape MakeSweepShape(SweepMode mode, WaveType wave, uint32_t rate, double f0, double f1,
                          double dFrames) {
    if (SweepOrder(mode, f0, f1) == StoreOrder::kReversed) {
        std::swap(f0, f1);
    }
    double dRatio = 0.0;
    if (mode == SweepMode::kExponential) {
        dRatio = ExpSweepRatio(f0, f1, dFrames);
    } else if (mode == SweepMode::kLogarithmic) {
        dRatio = f1 / f0;
    }
    SweepShape shape{wave, static_cast<double>(rate), mode, f0, f1, dFrames, dRatio};
    if (mode == SweepMode::kExponential) {
        try {
            shape.pPowers = std::make_shared<const RatioPowers>(dRatio);
        } catch (const std::bad_alloc&) {
            // std::pow frame by frame.
        }
    }
    return shape;
}

void CreateSweep(SweepMode mode, uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                 uint32_t bits, WaveType wave, double f0, double f1, double level,
                 KalvrenProgressFn progress) {
    FrameWriter writer;
    if (!writer.Prepare(buffer, length, channels, bits, progress, SweepOrder(mode, f0, f1)) ||
        writer.SampleCount() == 0) {
        return;
    }
    if (mode == SweepMode::kLogarithmic && !LogSweepHasFrequencies(f0, f1)) {
        while (!writer.Done()) {
            writer.WriteFrame(0.0, level);
        }
        return;
    }
    Sweep(writer, MakeSweepShape(mode, wave, rate, f0, f1, writer.FrameCount()), level);
}

}  // namespace

void CreateLinearSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                       uint32_t bits, WaveType wave, double f0, double f1, double level,
                       KalvrenProgressFn progress) {
    CreateSweep(SweepMode::kLinear, buffer, length, rate, channels, bits, wave, f0, f1, level,
                progress);
}

void CreateExpSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                    uint32_t bits, WaveType wave, double f0, double f1, double level,
                    KalvrenProgressFn progress) {
    CreateSweep(SweepMode::kExponential, buffer, length, rate, channels, bits, wave, f0, f1, level,
                progress);
}

void CreateLogSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                    uint32_t bits, WaveType wave, double f0, double f1, double level,
                    KalvrenProgressFn progress) {
    CreateSweep(SweepMode::kLogarithmic, buffer, length, rate, channels, bits, wave, f0, f1, level,
                progress);
}

std::unique_ptr<SignalStretches> MakeSweepStretches(uint32_t rate, uint32_t channels, uint32_t bits,
                                                    WaveType wave, SweepMode mode, double f0,
                                                    double f1, double level, FrameIndex nFrames,
                                                    uint32_t nStretchFrames) {
    if (mode == SweepMode::kLogarithmic && !LogSweepHasFrequencies(f0, f1)) {
        // As CreateSweep: the value 0 in every frame, which is what a noise type makes of
        // a tone.
        return MakeToneStretches(rate, channels, bits, WaveType::kWhiteNoise, 0.0, level);
    }
    return std::make_unique<SweepStretches>(
        MakeSweepShape(mode, wave, rate, f0, f1, static_cast<double>(nFrames)), channels, bits,
        level, nFrames, nStretchFrames, SweepOrder(mode, f0, f1));
}

}  // namespace kalvren
