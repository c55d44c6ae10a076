#include "parallel.h"

#include <system_error>

namespace kalvren {

namespace {

// Returns `value` once it differs from `old`. The other thread of a team moves it within
// microseconds (the serial part between two sections, the last block of one), while
// waking a thread asleep in the kernel takes tens of them: so spin a while, then sleep.
uint32_t WaitForChange(const std::atomic<uint32_t>& value, uint32_t old) {
    constexpr int kSpins = 4000;
    for (int i = 0; i < kSpins; ++i) {
        const uint32_t now = value.load(std::memory_order_acquire);
        if (now != old) {
            return now;
        }
        CpuRelax();
    }
    value.wait(old, std::memory_order_acquire);
    return value.load(std::memory_order_acquire);
}

}  // namespace

FrameTeam::~FrameTeam() {
    if (m_helper.joinable()) {
        m_bQuit.store(true, std::memory_order_relaxed);
        m_nStarted.fetch_add(1, std::memory_order_release);
        m_nStarted.notify_one();
        m_helper.join();
    }
}

bool FrameTeam::HasHelper() {
    if (!m_bHelperTried) {
        m_bHelperTried = true;
        static const unsigned nCores = std::thread::hardware_concurrency();
        if (nCores >= 2) {
            try {
                m_helper = std::thread([this] { HelperLoop(); });
            } catch (const std::system_error&) {
                // No thread: the caller runs every section alone.
            }
        }
    }
    return m_helper.joinable();
}

void FrameTeam::Run(const Section& section) {
    m_pSection = &section;
    m_nNext.store(0, std::memory_order_relaxed);
    const uint32_t nSection = m_nStarted.load(std::memory_order_relaxed) + 1;
    m_nStarted.store(nSection, std::memory_order_release);
    m_nStarted.notify_one();
    Work(section, false);
    // The helper may still be inside its last block, or not yet awake; the section and
    // its frames stay the caller's until the helper has left.
    for (uint32_t nDone = m_nFinished.load(std::memory_order_acquire); nDone != nSection;) {
        nDone = WaitForChange(m_nFinished, nDone);
    }
}

void FrameTeam::Work(const Section& section, bool bHelper) {
    if (section.bTogether) {
        section.pfnRun(section.pBody, bHelper ? 1 : 0, 0);
        return;
    }
    constexpr uint32_t kBlockFrames = 4096;
    for (;;) {
        const uint64_t nBegin = m_nNext.fetch_add(kBlockFrames, std::memory_order_relaxed);
        if (nBegin >= section.nFrames) {
            return;
        }
        const uint64_t nEnd = std::min<uint64_t>(nBegin + kBlockFrames, section.nFrames);
        section.pfnRun(section.pBody, static_cast<uint32_t>(nBegin), static_cast<uint32_t>(nEnd));
    }
}

void FrameTeam::HelperLoop() {
    uint32_t nSeen = 0;
    for (;;) {
        nSeen = WaitForChange(m_nStarted, nSeen);
        if (m_bQuit.load(std::memory_order_relaxed)) {
            return;
        }
        Work(*m_pSection, true);
        m_nFinished.store(nSeen, std::memory_order_release);
        m_nFinished.notify_one();
    }
}

}  // namespace kalvren
