// The samples a render writes, made stretch by stretch by the engine's synthesizers and
// laid out as the file holds them, so that a signal of any length needs only one
// stretch's memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "engine_calls.h"
#include "synth.h"

namespace cli {

// The frames of `seconds` at `call`'s rate, to the nearest frame, or nothing for a rate
// the engine does not have or a negative length.
std::optional<uint64_t> FramesToRender(const kalvren::StartRequest& call, double seconds);

// Turns `samples` 32-bit containers in place into 3-byte samples, their top three bytes
// (the low byte of a 20- or 24-bit container is always zero). Returns the bytes kept.
size_t PackSamples(uint8_t* data, size_t samples);

// Frees a buffer taken from the system's memory map.
struct UnmapBuffer {
    size_t length = 0;
    void operator()(uint8_t* data) const;
};

class RenderSource {
  public:
    // `frames` frames of `call` (the opposite phase's 0 channels included), with 20 and
    // 24 bits packed unless `engineLayout`; noise is seeded from the clock now, as the
    // start call seeds it. Ready() is false for a request the engine refuses or when a
    // stretch finds no memory.
    RenderSource(const kalvren::StartRequest& call, uint64_t frames, bool engineLayout);
    bool Ready() const { return stretches_ && buffer_; }

    // The next stretch as the file holds it, valid until the next call; empty once every
    // frame has been given.
    std::span<const uint8_t> Next();

  private:
    std::unique_ptr<kalvren::SignalStretches> stretches_;
    std::unique_ptr<uint8_t[], UnmapBuffer> buffer_;
    uint64_t frames_ = 0;
    uint64_t done_ = 0;
    uint32_t stretchFrames_ = 0;
    uint32_t frameBytes_ = 0;  // the engine's
    uint32_t samplesPerFrame_ = 0;
    bool pack_ = false;
};

}  // namespace cli
