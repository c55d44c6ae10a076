// Recording from an input through ALSA: a PCM opened for capture in 32-bit float frames,
// read by the one thread that owns the capture. The open runs on a thread of its own and
// is given up after kCaptureOpenLimit, as the output's is.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kalvren {

struct AlsaLibrary;

inline constexpr std::chrono::milliseconds kCaptureOpenLimit{3000};
// The capture's ring: long enough that a reader busy for a moment (writing a file,
// drawing) does not overrun it.
inline constexpr unsigned kCaptureBufferMicros = 500000;
inline constexpr unsigned kCapturePeriodMicros = 50000;

class AlsaCapture {
  public:
    // Opens `input` (OutputNameRefusal's rules; empty for ALSA's "default") at `rate` Hz
    // with `channels` channels and starts it; null with the reason in `error`.
    static std::unique_ptr<AlsaCapture> Open(std::string_view input, uint32_t rate,
                                             uint32_t channels, std::string* error);
    ~AlsaCapture();
    AlsaCapture(const AlsaCapture&) = delete;
    AlsaCapture& operator=(const AlsaCapture&) = delete;

    // Up to `maxFrames` frames into `frames`, waiting at most `timeoutMs` for the first:
    // the number copied, or -1 with the reason in `error` when the input failed or
    // overran (the capture then goes on from now).
    long Read(float* frames, unsigned long maxFrames, int timeoutMs, std::string* error);

    // Whether ALSA's plug layer converts the input to the rate and channels asked for.
    bool converted() const { return converted_; }

  private:
    AlsaCapture(const AlsaLibrary& alsa, void* pcm, std::string name, bool converted);

    const AlsaLibrary& alsa_;
    void* pcm_;  // snd_pcm_t*, kept out of this header
    std::string name_;
    bool converted_;
};

}  // namespace kalvren
