// The wave output the playback needs: a format query, an open device that plays an
// ordered queue of blocks and hands every block back once, a reset that returns every
// queued block, and a close. The ALSA implementation is in alsa_device.h; tests supply
// a scripted one.
#pragma once

#include <cstdint>
#include <memory>

#include "wave_format.h"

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

// An open device. Calls come from any thread except the completion notice's.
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
};

class WaveOutDriver {
  public:
    virtual ~WaveOutDriver() = default;

    // Asks the default output whether it plays `format`, without keeping it open.
    virtual FormatQuery Query(const WaveFormatExtensible& format) = 0;

    // Opens the default output for `format`; null when it cannot be opened.
    virtual std::unique_ptr<WaveOut> Open(const WaveFormatExtensible& format,
                                          WaveOutDoneFn done) = 0;
};

}  // namespace kalvren
