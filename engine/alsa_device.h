// The wave output on ALSA. Each open device has one audio thread that owns the PCM and
// makes every call on it; other threads only queue requests and wake it through an
// eventfd polled beside the PCM's descriptors. Opens, which may block in a sound server,
// run on threads of their own so that their waiters can give up on them.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "wave_device.h"

namespace kalvren {

// The output later start calls open: the one chosen with SetOutputName (an ALSA PCM's
// name, or a sound server's sink's), else the ALSA device named by the environment
// variable KALVREN_ALSA_DEVICE, else ALSA's "default".
struct OutputTarget {
    std::string name;
    bool chosen = false;  // by SetOutputName: a name ALSA does not define is a sink's
};
OutputTarget CurrentOutput();
// CurrentOutput's name.
std::string AlsaDeviceName();

// Chooses the output of later start calls; null or empty goes back to the default.
// False, and the choice unchanged, for a name IsValidOutputName refuses. Any thread.
bool SetOutputName(const char* name);

// Whether `name` may be chosen as an output: at most kMaxOutputName bytes, no control
// characters, and a name with ALSA arguments ("hw:CARD=PCH,DEV=0") only of the
// characters such names are made of (letters, digits and _ . , : = + @ / -), so that
// no quote, brace or blank can carry configuration of its own into ALSA's parser. The
// empty name (the default) is valid.
bool IsValidOutputName(std::string_view name);
inline constexpr size_t kMaxOutputName = 255;

// Why the last start call could not open its output, in ALSA's words ("No such file or
// directory"), or "the device did not answer in time"; empty when its open succeeded.
// Any thread.
std::string LastOpenFailure();

// The process's ALSA driver. Never destroyed.
WaveOutDriver& AlsaDriver();

// Ring of about 100 ms in 25 ms periods: short enough that the end of a signal comes
// soon after its last block, long enough that a loaded desktop does not underrun.
inline constexpr unsigned kAlsaBufferMicros = 100000;
inline constexpr unsigned kAlsaPeriodMicros = 25000;
// A looping signal has no end to wait for, and a reset drops the ring whatever its
// length: a longer ring in longer periods wakes the audio thread and the sound server
// less often.
inline constexpr unsigned kAlsaLoopBufferMicros = 500000;
inline constexpr unsigned kAlsaLoopPeriodMicros = 125000;

// After the output is lost, the next open is tried this long after the previous one
// has failed; an open that has not completed after kAlsaReopenLimit is given up.
inline constexpr std::chrono::milliseconds kAlsaReopenInterval{500};
inline constexpr std::chrono::milliseconds kAlsaReopenLimit{3000};

}  // namespace kalvren
