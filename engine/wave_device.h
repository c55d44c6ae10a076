// The wave output the playback needs: a format query, an open device that plays an
// ordered queue of blocks and hands every block back once, a reset that returns every
// queued block, and a close. The ALSA implementation is in alsa_device.h; tests supply
// a scripted one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "output_choice.h"

#include "signal_format.h"

namespace kalvren {

// One queued block: a view into the signal buffer (no sample is copied). Allocated when
// the block is queued, released when it comes back; never reused.
struct WaveBlock {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

enum class FormatQuery {
    kSupported,
    kUnsupportedFormat,  // the device exists and refuses this format
    kError,              // anything else, such as no device: the open decides
};

class WaveOut;

// Completion notice: called once for every queued block, on the device's own thread
// (or, during Reset and Close, possibly on the thread that calls them), never with a
// lock of the device held. It must not call Reset or Close of the same device.
using WaveOutDoneFn = void (*)(WaveOut* device, WaveBlock* block);

// Output notice: called on the device's own thread, never with a lock of the device
// held, with true when the device has lost its output (the sound server went away, the
// card was unplugged) and with false once it has opened it again and plays on. While
// the output is lost, queued blocks stay queued, in order, and come back only once they
// have been played or through Reset and Close. The same rules as for the completion
// notice apply.
using WaveOutLostFn = void (*)(WaveOut* device, bool lost);

// How long a query or an open may keep its caller: it gives up, as if it had failed,
// once `deadline` has passed or as soon as `voided` (polled while it waits, may be
// empty) answers true. What an abandoned open opens later is closed again.
struct OpenLimit {
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::function<bool()> voided;
};

// What the playback asks of an open device besides its format.
struct OpenRequest {
    WaveOutDoneFn done = nullptr;
    WaveOutLostFn lost = nullptr;  // may be null
    // The signal loops: a device may use a longer ring, as nothing waits for its end.
    bool looping = false;
    OpenLimit limit;
    // The output to open; empty: the one CurrentOutput() names at the open.
    std::optional<OutputTarget> output = std::nullopt;
};

// An open device. Calls come from any thread except the notices'.
class WaveOut {
  public:
    virtual ~WaveOut() = default;

    // Appends a block; it plays after the ones already queued, without a gap.
    virtual void Queue(WaveBlock* block) = 0;

    // Stops at once: every queued block comes back through the notice, in queue order,
    // before this returns. The device stays open and accepts new blocks.
    virtual void Reset() = 0;

    // Lets what the device has already taken play out, hands back any block still
    // queued and closes. Nothing is notified after it returns.
    virtual void Close() = 0;

    // Frames the output has played since the open, the ones still in the device's ring
    // not counted. Any thread; it does not block on the device.
    virtual uint64_t PlayedFrames() const { return 0; }
};

class WaveOutDriver {
  public:
    virtual ~WaveOutDriver() = default;

    // Asks `output` (empty: the default) whether it plays `format`, without keeping it open. An
    // answer that does not come within `limit` is kError.
    virtual FormatQuery Query(const SignalFormat& format, const OpenLimit& limit,
                              const std::optional<OutputTarget>& output = std::nullopt) = 0;

    // Opens the request's output for `format`; null when it cannot be opened within
    // `request.limit`.
    virtual std::unique_ptr<WaveOut> Open(const SignalFormat& format,
                                          const OpenRequest& request) = 0;
};

}  // namespace kalvren
