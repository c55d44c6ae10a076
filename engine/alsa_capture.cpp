/*
 * Opens an ALSA capture device for float frames at an exact rate and channel count, and reads from
 * it with a time limit. Open checks its arguments, then runs OpenAndStart through a BackgroundCall
 * and waits for it up to a deadline, so that a stuck device does not hold the caller. The started
 * pcm passes from there to the AlsaCapture, whose destructor closes it. Failures are told through
 * `error`, which is written without a null check and so must point to a string.
 */
#include "alsa_capture.h"

#include <poll.h>

#include <cerrno>
#include <vector>

#include "alsa_library.h"
#include "alsa_pcm_open.h"
#include "background_call.h"
#include "last_error.h"
#include "output_choice.h"
#include "server_names.h"

namespace kalvren {

namespace {

// What the background call hands back. A non-null `pcm` is configured, started and the receiver's
// to close; a null one means failure, with the reason in `error` as a negative ALSA code.
struct OpenedCapture {
    snd_pcm_t* pcm = nullptr;
    int error = 0;
    bool converted = false;
};

// Sets float frames of `channels` at exactly `rate` with the capture's ring. Returns 0,
// -EINVAL when the device cannot run so, or another negative error.
int Configure(const AlsaLibrary& alsa, snd_pcm_t* pcm, uint32_t rate, uint32_t channels) {
    snd_pcm_hw_params_t* hw = nullptr;
    if (alsa.snd_pcm_hw_params_malloc(&hw) < 0)
        return -ENOMEM;
    unsigned buffer = kCaptureBufferMicros;
    unsigned period = kCapturePeriodMicros;
    // Starts from all the device can do; the setters below narrow that down. Once one fails the
    // rest are skipped, but control still reaches the free.
    int err = alsa.snd_pcm_hw_params_any(pcm, hw);
    if (err >= 0)
        err = alsa.snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0)
        err = alsa.snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE);
    if (err >= 0)
        err = alsa.snd_pcm_hw_params_set_channels(pcm, hw, channels);
    // Asks for the exact rate, not the nearest, so a device that lacks it fails here instead of
    // recording at another speed. Buffer and period times may be rounded.
    if (err >= 0)
        err = alsa.snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
    const bool refused = err == -EINVAL;
    if (err >= 0)
        err = alsa.snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, nullptr);
    if (err >= 0)
        err = alsa.snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, nullptr);
    // Installs the configuration and also prepares the pcm, which the later start needs.
    if (err >= 0)
        err = alsa.snd_pcm_hw_params(pcm, hw);
    alsa.snd_pcm_hw_params_free(hw);
    if (refused)
        return -EINVAL;
    return err < 0 ? err : 0;
}

OpenedCapture OpenAndStart(const AlsaLibrary& alsa, const OutputTarget& target, uint32_t rate,
                           uint32_t channels) {
    OpenedCapture out;
    out.error = OpenNamedPcm(alsa, target, SND_PCM_STREAM_CAPTURE, &out.pcm);
    if (out.error < 0) {
        out.pcm = nullptr;
        return out;
    }
    out.error = Configure(alsa, out.pcm, rate, channels);
    if (out.error == -EINVAL && IsAlsaPcmName(alsa, target.name)) {
        // The device runs at other rates or channel counts: ALSA's plug layer converts.
        alsa.snd_pcm_close(out.pcm);
        // Cleared because the returns below would otherwise hand out a closed handle. If there is
        // no plug name, `error` still holds the -EINVAL of the first attempt.
        out.pcm = nullptr;
        const std::string plug = PlugOver(target.name);
        if (plug.empty())
            return out;
        out.error =
            alsa.snd_pcm_open(&out.pcm, plug.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        if (out.error < 0) {
            out.pcm = nullptr;
            return out;
        }
        out.converted = true;
        out.error = Configure(alsa, out.pcm, rate, channels);
    }
    // Starting here makes a device that refuses to run fail in Open and not at the first Read.
    if (out.error >= 0)
        out.error = alsa.snd_pcm_start(out.pcm);
    if (out.error < 0) {
        alsa.snd_pcm_close(out.pcm);
        out.pcm = nullptr;
    }
    return out;
}

}  // namespace

std::unique_ptr<AlsaCapture> AlsaCapture::Open(std::string_view input, uint32_t rate,
                                               uint32_t channels, std::string* error) {
    const std::string name = input.empty() ? "default" : std::string(input);
    const std::string quoted = QuotedForMessage(name);
    if (std::string refusal = OutputNameRefusal(input); !refusal.empty()) {
        *error = "input " + quoted + ": " + refusal;
        return nullptr;
    }
    if (rate == 0 || channels == 0) {
        *error = "input " + quoted + ": no rate or no channels asked for";
        return nullptr;
    }
    const AlsaLibrary* const alsa = Alsa();
    if (alsa == nullptr) {
        *error = "input " + quoted + ": libasound.so.2 could not be loaded";
        return nullptr;
    }
    // An empty input opens "default" but does not count as chosen, so the server is not asked
    // about it.
    const OutputTarget target{name, !input.empty()};
    // Only a definite "has not" stops here; any other answer lets the open itself decide.
    if (target.chosen && !IsAlsaPcmName(*alsa, name) &&
        ServerHasSource(name, kCaptureOpenLimit) == ServerAnswer::kHasNot) {
        *error = "input " + quoted + ": the sound server has no input of that name";
        return nullptr;
    }
    // The captures are copies because the call may still be running after Open has given up and
    // returned. The second function closes a pcm that arrives too late to be collected.
    const auto call = BackgroundCall<OpenedCapture>::Start(
        [alsa, target, rate, channels] { return OpenAndStart(*alsa, target, rate, channels); },
        [alsa](OpenedCapture& late) {
            if (late.pcm)
                alsa->snd_pcm_close(late.pcm);
        },
        -1);
    if (!call) {
        *error = "input " + quoted + ": no thread could be started to open it";
        return nullptr;
    }
    OpenLimit limit;
    // Counted from here, after the server question, which was given the same limit, so the two
    // waits can add up.
    limit.deadline = std::chrono::steady_clock::now() + kCaptureOpenLimit;
    const std::optional<OpenedCapture> opened = call->Wait(limit);
    if (!opened) {
        *error = "input " + quoted + ": the device did not answer in time";
        return nullptr;
    }
    if (opened->pcm == nullptr) {
        *error = "input " + quoted + ": " + alsa->snd_strerror(opened->error);
        return nullptr;
    }
    return std::unique_ptr<AlsaCapture>(
        new AlsaCapture(*alsa, opened->pcm, name, opened->converted));
}

AlsaCapture::AlsaCapture(const AlsaLibrary& alsa, void* pcm, std::string name, bool converted)
    : alsa_(alsa), pcm_(pcm), name_(std::move(name)), converted_(converted) {}

// Drop stops the recording at once and discards unread frames. The handle needs no null check,
// since Open builds the object only around an opened pcm.
AlsaCapture::~AlsaCapture() {
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    alsa_.snd_pcm_drop(pcm);
    alsa_.snd_pcm_close(pcm);
}

// Returns the number of frames read, 0 when none came in time, or -1 with `error` set. `frames`
// must hold `maxFrames` times the channel count in floats. Fewer frames than asked for is normal:
// with 300 waiting and room for 1024, it returns 300 without polling.
long AlsaCapture::Read(float* frames, unsigned long maxFrames, int timeoutMs, std::string* error) {
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    snd_pcm_sframes_t got = alsa_.snd_pcm_readi(pcm, frames, maxFrames);
    if (got == -EAGAIN) {
        const int count = alsa_.snd_pcm_poll_descriptors_count(pcm);
        std::vector<pollfd> fds(count > 0 ? static_cast<size_t>(count) : 0);
        if (count > 0)
            alsa_.snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(count));
        // A timeout and an interrupted poll both give 0, so the caller can simply read again.
        // Without descriptors this just sleeps for `timeoutMs`; a negative value waits without
        // limit.
        if (::poll(fds.data(), fds.size(), timeoutMs) <= 0)
            return 0;
        got = alsa_.snd_pcm_readi(pcm, frames, maxFrames);
        // Waking up does not promise frames, so a second empty read counts as nothing yet.
        if (got == -EAGAIN)
            return 0;
    }
    if (got >= 0)
        return static_cast<long>(got);
    const std::string quoted = QuotedForMessage(name_);
    // After an overrun, recover only prepares the pcm, so it must be started again. The call still
    // returns -1 to report the gap, but the next Read can go on recording.
    if (got == -EPIPE) {
        alsa_.snd_pcm_recover(pcm, static_cast<int>(got), 1);
        alsa_.snd_pcm_start(pcm);
        *error = "input " + quoted + ": recording overran; frames were lost";
        return -1;
    }
    *error = "input " + quoted + ": " + alsa_.snd_strerror(static_cast<int>(got));
    return -1;
}

}  // namespace kalvren
