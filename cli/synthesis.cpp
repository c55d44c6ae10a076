#include "synthesis.h"

#include <sys/mman.h>

#include "codes.h"
#include "wave_format.h"

namespace cli {

std::optional<uint32_t> BytesToRender(const kalvren::StartRequest& call) {
    const int64_t bytes = kalvren::SignalBytes(call);
    if (bytes < 0 || !kalvren::WaveTypeFromCode(call.nWaveType))
        return std::nullopt;
    return static_cast<uint32_t>(bytes);
}

void UnmapSignal::operator()(uint8_t* data) const {
    ::munmap(data, length);
}

std::optional<Signal> Synthesize(const kalvren::StartRequest& call) {
    const auto bytes = BytesToRender(call);
    if (!bytes)
        return std::nullopt;
    // A buffer of its own mapping in huge pages where the system allows them: the
    // synthesizer's first pass over a fresh buffer otherwise spends as long in page faults
    // as in arithmetic.
    // Huge pages only back whole aligned 2 MB stretches, so the mapping starts on one and
    // runs to the end of one: a signal's last part in small pages would cost a fault for
    // every 4 kB of it.
    constexpr size_t kHugePage = size_t{2} << 20;
    const size_t length = (size_t{*bytes} + 2 + kHugePage - 1) / kHugePage * kHugePage;
    void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return std::nullopt;
    auto* base = static_cast<uint8_t*>(mapped);
    const auto misalignment = reinterpret_cast<uintptr_t>(base) % kHugePage;
    const size_t head = misalignment ? kHugePage - misalignment : 0;
    if (head)
        ::munmap(base, head);
    ::munmap(base + head + length, kHugePage - head);
    uint8_t* memory = base + head;
    ::madvise(memory, length, MADV_HUGEPAGE);
    Signal signal;
    signal.data = std::unique_ptr<uint8_t[], UnmapSignal>(memory, UnmapSignal{length});
    signal.bytes = *bytes;
    signal.channels = call.nChannelCount == 0 ? 2 : static_cast<uint32_t>(call.nChannelCount);
    signal.rate = kalvren::RateFromIndex(call.nRateIndex);
    signal.bits = static_cast<uint32_t>(call.nBitsPerSample);

    kalvren::Synthesize(call, signal.data.get(), *bytes, signal.rate);
    return signal;
}

}  // namespace cli
