// The start call's sizing and synthesis without the playback: the buffer a start call
// would play, for writing it to a file instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine_state.h"

namespace cli {

// Frees a signal buffer taken from the system's memory map.
struct UnmapSignal {
    size_t length = 0;
    void operator()(uint8_t* data) const;
};

struct Signal {
    // bytes + 2, as the engine allocates it; only the first `bytes` are the signal.
    std::unique_ptr<uint8_t[], UnmapSignal> data;
    uint32_t bytes = 0;
    uint32_t channels = 0;  // 0 (opposite phase) resolved to 2
    uint32_t rate = 0;
    uint32_t bits = 0;
};

// The signal's length in bytes by the engine's rule, or nothing for a request the start
// call refuses before allocating (bad codes, negative values, over the signed 32-bit
// length, a frame of more than 65535 bytes).
std::optional<uint32_t> BytesToRender(const kalvren::StartRequest& call);

// Synthesizes `call` exactly as the start call does, reporting progress to
// call.pfnProgress. Nothing for a request the start call refuses or a buffer that cannot
// be allocated.
std::optional<Signal> Synthesize(const kalvren::StartRequest& call);

}  // namespace cli
