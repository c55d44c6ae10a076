#include "synthesis.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace cli {
namespace {

// The container bytes of one stretch, about: large enough that the synthesizers share
// each one out between both cores and a 20 s sweep is one stretch, small enough to stay
// a small part of the memory a render may take.
constexpr uint32_t kStretchBytes = 8u << 20;

// A buffer of its own mapping in huge pages where the system allows them: a synthesizer's
// first pass over fresh memory otherwise spends as long in page faults as in arithmetic.
// Huge pages only back whole aligned 2 MB stretches, so the mapping starts on one and runs
// to the end of one.
std::unique_ptr<uint8_t[], UnmapBuffer> MapBuffer(size_t bytes) {
    constexpr size_t kHugePage = size_t{2} << 20;
    const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto* base = static_cast<uint8_t*>(mapped);
    const auto misalignment = reinterpret_cast<uintptr_t>(base) % kHugePage;
    const size_t head = misalignment ? kHugePage - misalignment : 0;
    if (head)
        ::munmap(base, head);
    ::munmap(base + head + length, kHugePage - head);
    uint8_t* memory = base + head;
    ::madvise(memory, length, MADV_HUGEPAGE);
    return std::unique_ptr<uint8_t[], UnmapBuffer>(memory, UnmapBuffer{length});
}

}  // namespace

std::optional<uint64_t> FramesToRender(const KalvrenSignal& signal) {
    const int64_t frames = kalvren_signal_frames(&signal);
    if (frames < 0)
        return std::nullopt;
    return static_cast<uint64_t>(frames);
}

size_t PackSamples(uint8_t* data, size_t samples) {
    // Forward in place: each sample's bytes are read before anything is written over them.
    for (size_t i = 0; i < samples; ++i) {
        data[3 * i] = data[4 * i + 1];
        data[3 * i + 1] = data[4 * i + 2];
        data[3 * i + 2] = data[4 * i + 3];
    }
    return 3 * samples;
}

void UnmapBuffer::operator()(uint8_t* data) const {
    ::munmap(data, length);
}

RenderSource::RenderSource(const KalvrenSignal& signal, uint64_t frames, bool engineLayout) {
    const int64_t frameBytes = kalvren_frame_bytes(&signal);
    if (frameBytes <= 0 || frameBytes > KALVREN_MAX_FRAME_BYTES)
        return;
    samplesPerFrame_ = static_cast<uint32_t>(signal.channels);
    frameBytes_ = static_cast<uint32_t>(frameBytes);
    frames_ = frames;
    stretchFrames_ = std::max<uint32_t>(1, kStretchBytes / frameBytes_);
    if (frames_ < stretchFrames_)
        stretchFrames_ = static_cast<uint32_t>(std::max<uint64_t>(1, frames_));
    pack_ = !engineLayout && (signal.bits == 20 || signal.bits == 24);
    synth_ = kalvren_synth_open(&signal, static_cast<uint32_t>(std::time(nullptr)), stretchFrames_);
    buffer_ = MapBuffer(size_t{stretchFrames_} * frameBytes_);
}

RenderSource::~RenderSource() {
    kalvren_synth_close(synth_);
}

std::span<const uint8_t> RenderSource::Next() {
    if (done_ >= frames_)
        return {};
    const auto frames = static_cast<uint32_t>(std::min<uint64_t>(stretchFrames_, frames_ - done_));
    kalvren_synth_next(synth_, buffer_.get(), frames);
    done_ += frames;
    size_t bytes = size_t{frames} * frameBytes_;
    if (pack_)
        bytes = PackSamples(buffer_.get(), size_t{frames} * samplesPerFrame_);
    return {buffer_.get(), bytes};
}

}  // namespace cli
