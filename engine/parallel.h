// Synthesis on two cores: the engine's one unit that starts a thread for synthesis, and
// every atomic and wait the synthesizers' parallel paths need. A synthesizer describes
// its work as plain functions over frames and hands them to one call here; it holds no
// thread and no atomic of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame_writer.h"

namespace kalvren {

// Tells the core that this thread is waiting for another, in a loop that spins.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// One round of waiting for another thread in a loop that polls: a pause at first, and
// after some tens of microseconds the processor given up every round. The thread waited
// for may be waiting for this very processor (a new thread not yet moved to an idle one,
// a thread preempted on it), and spinning would then last the whole time slice.
class SpinWait {
  public:
    void Once() {
        if (m_nRounds < kPauses) {
            ++m_nRounds;
            CpuRelax();
        } else {
            std::this_thread::yield();
        }
    }
    void Reset() { m_nRounds = 0; }

  private:
    static constexpr int kPauses = 1000;
    int m_nRounds = 0;
};

// The caller's thread and one helper thread. A team may run several parallel sections
// one after the other on the same helper, since starting a thread costs as much as a
// small section. The helper starts with the first section that is large enough, and only
// when a second core exists; it sleeps between sections.
class FrameTeam {
  public:
    FrameTeam() = default;
    ~FrameTeam();
    FrameTeam(const FrameTeam&) = delete;
    FrameTeam& operator=(const FrameTeam&) = delete;

    // Runs fn(begin, end) over the frames [0, nFrames) on the caller's thread and the
    // helper, when the range is large enough; otherwise, or when no thread can be started,
    // everything on the caller's thread. Both threads claim blocks of frames as they go, so
    // a helper that the system schedules late (a busy machine) costs little: the caller
    // simply takes more blocks. Returns once every block is done. fn must only write what
    // its own frames own.
    template <class Fn>
    void Split(uint32_t nFrames, Fn&& fn) {
        if (nFrames < kParallelMinFrames || !HasHelper()) {
            fn(uint32_t{0}, nFrames);
            return;
        }
        using Body = std::remove_reference_t<Fn>;
        const Section section{nFrames, &fn, [](void* pBody, uint32_t nBegin, uint32_t nEnd) {
                                  (*static_cast<Body*>(pBody))(nBegin, nEnd);
                              }};
        Run(section);
    }

    // Runs fn(false) on the caller's thread and, when a helper can run, fn(true) on the
    // helper at the same time; returns once both have returned. fn shares out its work by
    // itself, and the caller's call must be able to finish all of it alone: the helper may
    // come late, or not at all.
    template <class Fn>
    void RunTogether(Fn&& fn) {
        if (!HasHelper()) {
            fn(false);
            return;
        }
        using Body = std::remove_reference_t<Fn>;
        const Section section{0, &fn,
                              [](void* pBody, uint32_t nHelper, uint32_t) {
                                  (*static_cast<Body*>(pBody))(nHelper != 0);
                              },
                              true};
        Run(section);
    }

    // Below this many frames a second thread costs more than it saves.
    static constexpr uint32_t kParallelMinFrames = 16384;

  private:
    struct Section {
        uint32_t nFrames;
        void* pBody;
        // (pBody, nBegin, nEnd) for a split; (pBody, 1 on the helper, 0) run together.
        void (*pfnRun)(void* pBody, uint32_t nBegin, uint32_t nEnd);
        bool bTogether = false;
    };

    bool HasHelper();
    void Run(const Section& section);
    void Work(const Section& section, bool bHelper);
    void HelperLoop();

    std::thread m_helper;
    bool m_bHelperTried = false;
    // The section being run: written by the caller before it raises m_nStarted, read by
    // the helper after it has seen m_nStarted move.
    const Section* m_pSection = nullptr;
    // 64 bits: the claims overshoot nFrames by up to two blocks without wrapping round.
    std::atomic<uint64_t> m_nNext{0};
    // Sections handed out and sections the helper has left; the helper sleeps on the first,
    // the caller on the second.
    std::atomic<uint32_t> m_nStarted{0};
    std::atomic<uint32_t> m_nFinished{0};
    std::atomic<bool> m_bQuit{false};
};

inline constexpr uint32_t kParallelMinFrames = FrameTeam::kParallelMinFrames;

// One parallel section on a team of its own, for a synthesizer that has only one.
template <class Fn>
void SplitFrames(uint32_t nFrames, Fn&& fn) {
    FrameTeam team;
    team.Split(nFrames, std::forward<Fn>(fn));
}

// Stores value(t) at dLevel into every frame t of the writer, the frames shared out
// between the caller's thread and a helper: the parallel form of a per-frame loop whose
// value is a function of the frame alone. Writes exactly what WriteFrame would in order,
// without progress.
template <class Value>
void StoreFramesInParallel(const FrameWriter& writer, double dLevel, const Value& value) {
    writer.WithDepth([&writer, &value, dLevel](auto store) {
        SplitFrames(writer.FramesToWrite(),
                    [&store, value, dLevel](uint32_t nBegin, uint32_t nEnd) {
                        for (uint32_t t = nBegin; t < nEnd; ++t) {
                            store(t, value(t), dLevel);
                        }
                    });
    });
}

// Frames of scratch a running-sum pipeline passes between its two threads, a ring of
// blocks. The scratch (32 kB) is small on purpose: fresh memory is paid for page by page
// on first touch, and this much stays in cache.
inline constexpr uint32_t kRunningSumRingFrames = 1U << 12;
inline constexpr uint32_t kRunningSumSlots = 8;
inline constexpr uint32_t kRunningSumBlockFrames = kRunningSumRingFrames / kRunningSumSlots;

// Both cores through a per-frame loop that carries one running value (a phase summed frame
// by frame). Each block of frames passes three steps over a block of doubles:
//   fill(nFirst, nCount, pBlock)   writes the block (the terms), on either thread, in any
//                                  order;
//   sum(nCount, pBlock)            turns it in place into the running values, on the
//                                  caller's thread only, block after block in frame order;
//   drain(nFirst, nCount, pBlock)  reads the running values, on either thread, in any order.
// So the running value is summed exactly as a serial loop sums it, while the rest runs on
// both cores. The blocks go round a ring of scratch slots, and neither thread waits for the
// other except when the ring is full or empty.
template <class Fill, class Sum, class Drain>
class RunningSumPipeline {
  public:
    static constexpr uint32_t kSlots = kRunningSumSlots;
    static constexpr uint32_t kBlockFrames = kRunningSumBlockFrames;

    RunningSumPipeline(uint32_t nFrames, double* pScratch, Fill& fill, Sum& sum, Drain& drain)
        : m_nFrames(nFrames),
          m_nBlocks((nFrames + kBlockFrames - 1) / kBlockFrames),
          m_pScratch(pScratch),
          m_fill(fill),
          m_sum(sum),
          m_drain(drain) {}

    // One thread's share; the caller's share alone does the whole loop if need be.
    void Run(bool bHelper) {
        SpinWait wait;
        while (m_nDrained.load(std::memory_order_acquire) < m_nBlocks) {
            if ((!bHelper && TrySum()) || TryDrain() || TryFill()) {
                wait.Reset();
                continue;
            }
            // The helper leaves once every block is taken; the caller stays until every
            // block is drained, its own and the helper's.
            if (bHelper && m_nNextDrain.load(std::memory_order_relaxed) >= m_nBlocks) {
                return;
            }
            wait.Once();
        }
    }

  private:
    struct Slot {
        // 1 + the block whose terms the slot holds, and 1 + the last block drained from
        // it (after which the slot is free again).
        std::atomic<uint32_t> nFilledOf{0};
        std::atomic<uint32_t> nDrainedOf{0};
    };

    double* Block(uint32_t nBlock) { return m_pScratch + (nBlock % kSlots) * kBlockFrames; }
    // Asks for every line of a block at once: it was most likely written on the other
    // core, and reading it line by line would wait for each in turn.
    void Prefetch(uint32_t nBlock) {
        const double* pBlock = Block(nBlock);
        for (uint32_t k = 0; k < Count(nBlock); k += 8) {
            __builtin_prefetch(pBlock + k);
        }
    }
    Slot& SlotOf(uint32_t nBlock) { return m_slots[nBlock % kSlots]; }
    uint32_t First(uint32_t nBlock) const { return nBlock * kBlockFrames; }
    uint32_t Count(uint32_t nBlock) const {
        return std::min(kBlockFrames, m_nFrames - First(nBlock));
    }

    // Claims the next block to fill once its slot is free.
    bool TryFill() {
        uint32_t nBlock = m_nNextFill.load(std::memory_order_relaxed);
        for (;;) {
            if (nBlock >= m_nBlocks ||
                (nBlock >= kSlots && SlotOf(nBlock).nDrainedOf.load(std::memory_order_acquire) !=
                                         nBlock - kSlots + 1)) {
                return false;
            }
            if (m_nNextFill.compare_exchange_weak(nBlock, nBlock + 1, std::memory_order_relaxed)) {
                break;
            }
        }
        m_fill(First(nBlock), Count(nBlock), Block(nBlock));
        SlotOf(nBlock).nFilledOf.store(nBlock + 1, std::memory_order_release);
        return true;
    }

    // The caller's thread: sums the next block once it is filled.
    bool TrySum() {
        const uint32_t nBlock = m_nSummed.load(std::memory_order_relaxed);
        if (nBlock >= m_nBlocks ||
            SlotOf(nBlock).nFilledOf.load(std::memory_order_acquire) != nBlock + 1) {
            return false;
        }
        Prefetch(nBlock);
        m_sum(Count(nBlock), Block(nBlock));
        m_nSummed.store(nBlock + 1, std::memory_order_release);
        return true;
    }

    // Claims the next summed block and drains it.
    bool TryDrain() {
        uint32_t nBlock = m_nNextDrain.load(std::memory_order_relaxed);
        for (;;) {
            if (nBlock >= m_nSummed.load(std::memory_order_acquire)) {
                return false;
            }
            if (m_nNextDrain.compare_exchange_weak(nBlock, nBlock + 1, std::memory_order_relaxed)) {
                break;
            }
        }
        Prefetch(nBlock);
        m_drain(First(nBlock), Count(nBlock), static_cast<const double*>(Block(nBlock)));
        SlotOf(nBlock).nDrainedOf.store(nBlock + 1, std::memory_order_release);
        m_nDrained.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }

    const uint32_t m_nFrames;
    const uint32_t m_nBlocks;
    double* const m_pScratch;  // kSlots x kBlockFrames
    Fill& m_fill;
    Sum& m_sum;  // the caller's thread only
    Drain& m_drain;
    Slot m_slots[kSlots];
    std::atomic<uint32_t> m_nNextFill{0};
    std::atomic<uint32_t> m_nSummed{0};  // written by the caller's thread only
    std::atomic<uint32_t> m_nNextDrain{0};
    std::atomic<uint32_t> m_nDrained{0};
};

// Runs fill, sum and drain (see RunningSumPipeline) over the frames [0, nFrames) on the
// caller's thread and, where one can run, a helper; returns once every block is drained.
// Returns false, having run none of them, when the ring's scratch cannot be allocated.
template <class Fill, class Sum, class Drain>
bool RunRunningSum(uint32_t nFrames, Fill&& fill, Sum&& sum, Drain&& drain) {
    std::vector<double> scratch;
    try {
        scratch.resize(kRunningSumRingFrames);
    } catch (const std::bad_alloc&) {
        return false;
    }
    RunningSumPipeline<std::remove_reference_t<Fill>, std::remove_reference_t<Sum>,
                       std::remove_reference_t<Drain>>
        pipeline(nFrames, scratch.data(), fill, sum, drain);
    FrameTeam team;
    team.RunTogether([&pipeline](bool bHelper) { pipeline.Run(bHelper); });
    return true;
}

}  // namespace kalvren
