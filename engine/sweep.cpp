#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "approx_sine.h"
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

    // The wave as a function of the sine of the running phase; never decreasing.
    double Wave(double s) const {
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

    double ValueAtPhase(double dPhase) const { return Wave(std::sin(dPhase)); }

    // A value that stores the same frame as ValueAtPhase at this depth and level, quicker.
    [[gnu::always_inline]] double ValueToStore(double dPhase, uint32_t nBits, double dLevel) const {
        return WaveOfSine(dPhase, nBits, dLevel, [this](double s) { return Wave(s); });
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

// Both cores through a sweep that follows the running phase. Each block of frames passes
// three steps: its phase steps (the frequencies), then the running sum, then its values.
// The first and last may run on either thread and in any order; the sum runs on the
// caller's thread only, block after block, adding the same steps in the same order as
// SweepSerially, so the bytes are the same; the values take the quick sine where it stores
// the same frames (WaveOfSine). The blocks go round a ring of scratch slots, and neither
// thread waits for the other except when the ring is full or empty.
class PhasePipeline {
  public:
    static constexpr uint32_t kSlots = 8;
    static constexpr uint32_t kBlockFrames = kPhaseChunkFrames / kSlots;

    PhasePipeline(const SweepShape& shape, uint32_t nFrames, double* pScratch)
        : m_shape(shape),
          m_nFrames(nFrames),
          m_nBlocks((nFrames + kBlockFrames - 1) / kBlockFrames),
          m_pScratch(pScratch) {}

    // One thread's share; the caller's share alone does the whole sweep if need be.
    template <class Store>
    void Run(const Store& store, double dLevel, bool bHelper) {
        SpinWait wait;
        while (m_nValuesDone.load(std::memory_order_acquire) < m_nBlocks) {
            if ((!bHelper && TrySum()) || TryValues(store, dLevel) || TrySteps()) {
                wait.Reset();
                continue;
            }
            // The helper leaves once every block is taken; the caller stays until every
            // block is stored, its own and the helper's.
            if (bHelper && m_nNextValues.load(std::memory_order_relaxed) >= m_nBlocks) {
                return;
            }
            wait.Once();
        }
    }

  private:
    struct Slot {
        // 1 + the block whose steps the slot holds, and 1 + the last block whose values
        // were stored from it (after which the slot is free again).
        std::atomic<uint32_t> nStepsOf{0};
        std::atomic<uint32_t> nStoredOf{0};
    };

    double* Frames(uint32_t nBlock) { return m_pScratch + (nBlock % kSlots) * kBlockFrames; }
    Slot& SlotOf(uint32_t nBlock) { return m_slots[nBlock % kSlots]; }
    uint32_t First(uint32_t nBlock) const { return nBlock * kBlockFrames; }
    uint32_t Count(uint32_t nBlock) const {
        return std::min(kBlockFrames, m_nFrames - First(nBlock));
    }

    // Claims the next block for its steps once its slot is free.
    bool TrySteps() {
        uint32_t nBlock = m_nNextSteps.load(std::memory_order_relaxed);
        for (;;) {
            if (nBlock >= m_nBlocks ||
                (nBlock >= kSlots &&
                 SlotOf(nBlock).nStoredOf.load(std::memory_order_acquire) != nBlock - kSlots + 1)) {
                return false;
            }
            if (m_nNextSteps.compare_exchange_weak(nBlock, nBlock + 1, std::memory_order_relaxed)) {
                break;
            }
        }
        double* const pSteps = Frames(nBlock);
        const uint32_t nFirst = First(nBlock);
        const uint32_t nCount = Count(nBlock);
        for (uint32_t k = 0; k < nCount; ++k) {
            pSteps[k] = m_shape.PhaseStep(nFirst + k);
        }
        SlotOf(nBlock).nStepsOf.store(nBlock + 1, std::memory_order_release);
        return true;
    }

    // The caller's thread: turns the next block's steps into running phases, in place.
    bool TrySum() {
        const uint32_t nBlock = m_nSummed.load(std::memory_order_relaxed);
        if (nBlock >= m_nBlocks ||
            SlotOf(nBlock).nStepsOf.load(std::memory_order_acquire) != nBlock + 1) {
            return false;
        }
        double* const pFrames = Frames(nBlock);
        const uint32_t nCount = Count(nBlock);
        double dPhase = m_dPhase;
        for (uint32_t k = 0; k < nCount; ++k) {
            dPhase = dPhase + pFrames[k];
            pFrames[k] = dPhase;
        }
        m_dPhase = dPhase;
        m_nSummed.store(nBlock + 1, std::memory_order_release);
        return true;
    }

    // Claims the next summed block and stores its values.
    template <class Store>
    bool TryValues(const Store& store, double dLevel) {
        uint32_t nBlock = m_nNextValues.load(std::memory_order_relaxed);
        for (;;) {
            if (nBlock >= m_nSummed.load(std::memory_order_acquire)) {
                return false;
            }
            if (m_nNextValues.compare_exchange_weak(nBlock, nBlock + 1,
                                                    std::memory_order_relaxed)) {
                break;
            }
        }
        const double* const pPhases = Frames(nBlock);
        const uint32_t nFirst = First(nBlock);
        const uint32_t nCount = Count(nBlock);
        for (uint32_t k = 0; k < nCount; ++k) {
            store(nFirst + k, m_shape.ValueToStore(pPhases[k], Store::kBits, dLevel), dLevel);
        }
        SlotOf(nBlock).nStoredOf.store(nBlock + 1, std::memory_order_release);
        m_nValuesDone.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }

    const SweepShape& m_shape;
    const uint32_t m_nFrames;
    const uint32_t m_nBlocks;
    double* const m_pScratch;  // kSlots x kBlockFrames
    Slot m_slots[kSlots];
    std::atomic<uint32_t> m_nNextSteps{0};
    std::atomic<uint32_t> m_nSummed{0};  // written by the caller's thread only
    std::atomic<uint32_t> m_nNextValues{0};
    std::atomic<uint32_t> m_nValuesDone{0};
    double m_dPhase = 0.0;  // the caller's thread only
};

// Both cores. A triangle is a function of the frame alone, so its frames are simply split
// between the threads; the phase-following waves go through the PhasePipeline.
void SweepInParallel(const FrameWriter& writer, const SweepShape& shape, double dLevel,
                     std::vector<double>& scratch) {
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
    PhasePipeline pipeline(shape, nFrames, scratch.data());
    writer.WithDepth([&pipeline, dLevel, &team](auto store) {
        team.RunTogether(
            [&pipeline, &store, dLevel](bool bHelper) { pipeline.Run(store, dLevel, bHelper); });
    });
}

void Sweep(FrameWriter& writer, const SweepShape& shape, double dLevel) {
    // The callback sees the frames in order, on this thread, so it keeps the serial path.
    if (writer.HasProgress() || writer.FramesToWrite() < kParallelMinFrames) {
        SweepSerially(writer, shape, dLevel);
        return;
    }
    std::vector<double> scratch;
    try {
        scratch.resize(shape.UsesPhase() ? kPhaseChunkFrames : 0);
    } catch (const std::bad_alloc&) {
        SweepSerially(writer, shape, dLevel);
        return;
    }
    SweepInParallel(writer, shape, dLevel, scratch);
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
