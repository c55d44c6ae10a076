// The named API of kalvren.h: plain C calls that check a KalvrenSignal, turn it into the
// engine's start request and forward.
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "alsa_capture.h"
#include "codes.h"
#include "engine_calls.h"
#include "frame_writer.h"
#include "kalvren.h"
#include "last_error.h"
#include "output_choice.h"
#include "playback.h"
#include "signal_format.h"
#include "synth.h"

namespace kalvren {
namespace {

// The public list of rates is the rate codes' list, in their order.
constexpr int kPublicRates[] = KALVREN_RATES;
static_assert(std::size(kPublicRates) == CodeOf(RateCode::k192000) + 1);
static_assert([] {
    for (int code = 0; code < static_cast<int>(std::size(kPublicRates)); ++code) {
        if (HertzOf(*RateCodeFromCode(code)) != static_cast<uint32_t>(kPublicRates[code]))
            return false;
    }
    return true;
}());

std::optional<int> RateIndexOfHertz(int hertz) {
    for (int code = CodeOf(RateCode::k11025); code <= CodeOf(RateCode::k192000); ++code) {
        if (RateFromIndex(code) == static_cast<uint32_t>(hertz))
            return code;
    }
    return std::nullopt;
}

bool IsFrequency(double hertz) {
    return std::isfinite(hertz) && hertz >= 0.0;
}

// The start request for `s`, or nothing with the reason set as this thread's last error.
// The bytes of one frame of `s` as given: its channels of its depth's container; 0 for a
// depth the engine does not have or no channel.
uint64_t FrameBytesOf(const KalvrenSignal& s) {
    return s.channels < 1 ? 0
                          : uint64_t{BytesPerSample(s.bits)} * static_cast<uint64_t>(s.channels);
}

std::optional<StartRequest> RequestOf(const KalvrenSignal* s) {
    auto refuse = [](std::string reason) -> std::optional<StartRequest> {
        SetLastError(std::move(reason));
        return std::nullopt;
    };
    if (s == nullptr)
        return refuse("no signal given");
    if (!WaveTypeFromCode(s->wave))
        return refuse("the engine has no wave " + std::to_string(s->wave));
    if (s->sweep < KALVREN_SWEEP_NONE || s->sweep > KALVREN_SWEEP_LOG)
        return refuse("the engine has no sweep " + std::to_string(s->sweep));
    const std::optional<int> rate = RateIndexOfHertz(s->rate);
    if (!rate)
        return refuse("the engine has no rate of " + std::to_string(s->rate) + " Hz");
    if (BytesPerSample(s->bits) == 0)
        return refuse("the engine has no depth of " + std::to_string(s->bits) + " bits");
    if (s->channels < 1)
        return refuse("a signal needs at least one channel");
    if (s->opposite_phase && s->channels != 2)
        return refuse("opposite phase needs two channels");
    if (s->channel < -1 || s->channel >= s->channels || (s->opposite_phase && s->channel != -1))
        return refuse("the signal has no channel " + std::to_string(s->channel));
    if (!std::isfinite(s->level))
        return refuse("the level is not a finite number");
    if (!std::isfinite(s->seconds) || s->seconds < 0.0)
        return refuse("the length is not a number of seconds from 0");
    if (!IsFrequency(s->frequency) || !IsFrequency(s->start_frequency) ||
        !IsFrequency(s->end_frequency))
        return refuse("a frequency is not a number of hertz from 0");
    if (s->sweep == KALVREN_SWEEP_LOG && !(s->start_frequency > 0.0 && s->end_frequency > 0.0))
        return refuse("a logarithmic sweep cannot start or end at 0 Hz");
    const double frames = std::nearbyint(s->seconds * s->rate);
    if (frames > 9.0e15)
        return refuse("the length is too long");

    StartRequest r;
    r.nWaveType = s->wave;
    r.nRateIndex = *rate;
    r.nBitsPerSample = s->bits;
    r.nChannelCount = s->opposite_phase ? 0 : s->channels;
    r.bLoop = s->loop ? 1 : 0;
    r.dLevel = s->level;
    r.nSweepMode = s->sweep == KALVREN_SWEEP_LOG ? CodeOf(SweepMode::kExponential) : s->sweep;
    r.bLogSweep = s->sweep == KALVREN_SWEEP_LOG;
    r.nSoleChannel = s->channel + 1;
    r.nFrames = static_cast<int64_t>(frames);
    r.dFrequency = s->frequency;
    r.dStartFrequency = s->start_frequency;
    r.dEndFrequency = s->end_frequency;
    if (s->output != nullptr && *s->output != '\0') {
        if (std::string refusal = OutputNameRefusal(s->output); !refusal.empty())
            return refuse("output " + QuotedForMessage(s->output) + ": " + refusal);
        r.output = s->output;
    }
    return r;
}

// The ends of play an end handler was told of, whose devices are left for kalvren_stop
// (or the handler's replacement) to close on the caller's thread. Device threads add to
// it through the dispatcher; the caller's thread takes them. Never destroyed: a device
// thread may end a signal while the process exits.
struct HeldEnds {
    std::mutex mutex;
    std::vector<EndOfPlayJob> jobs;  // guarded by mutex
};

HeldEnds& Held() {
    static HeldEnds* const held = new HeldEnds;
    return *held;
}

// Closes the devices of the ends held so far, waiting for each to play out.
void CloseHeldEnds() {
    std::vector<EndOfPlayJob> jobs;
    {
        std::lock_guard lock(Held().mutex);
        jobs.swap(Held().jobs);
    }
    for (EndOfPlayJob& job : jobs)
        job.Run();
}

// Copies handed out by the calls that answer with a string, valid until the thread's
// next call that answers with one.
thread_local std::string t_outputName;
thread_local std::string t_openFailure;

}  // namespace
}  // namespace kalvren

struct KalvrenSynth {
    std::unique_ptr<kalvren::SignalStretches> stretches;
    uint32_t stretchFrames;
};

struct KalvrenCapture {
    std::unique_ptr<kalvren::AlsaCapture> capture;
};

extern "C" {

void kalvren_signal_init(KalvrenSignal* signal) {
    if (signal == nullptr)
        return;
    *signal = KalvrenSignal{};
    signal->wave = KALVREN_WAVE_SINE;
    signal->sweep = KALVREN_SWEEP_NONE;
    signal->frequency = 1000.0;
    signal->start_frequency = 20.0;
    signal->end_frequency = 20000.0;
    signal->rate = 48000;
    signal->bits = 16;
    signal->channels = 2;
    signal->opposite_phase = 0;
    signal->channel = -1;
    signal->loop = 0;
    signal->level = 0.25;
    signal->seconds = 2.0;
    signal->output = nullptr;
}

int kalvren_play(const KalvrenSignal* signal) {
    const std::optional<kalvren::StartRequest> request = kalvren::RequestOf(signal);
    if (!request)
        return -1;
    if (kalvren::SignalBytes(*request) < 0) {
        kalvren::SetLastError("the signal is longer than the engine's 2 GiB buffer holds");
        return -1;
    }
    return kalvren::CreateAndPlay(*request);
}

int kalvren_play_frames(const KalvrenSignal* format, const void* frames, uint64_t count) {
    if (format != nullptr && format->opposite_phase) {
        kalvren::SetLastError(
            "frames of the caller's carry their channels as they are; "
            "opposite phase is not made of them");
        return -1;
    }
    const std::optional<kalvren::StartRequest> request = kalvren::RequestOf(format);
    if (!request)
        return -1;
    if (frames == nullptr && count > 0) {
        kalvren::SetLastError("no frames given");
        return -1;
    }
    const uint64_t frameBytes = kalvren::FrameBytesOf(*format);
    if (frameBytes == 0 || frameBytes > KALVREN_MAX_FRAME_BYTES ||
        count > KALVREN_MAX_SIGNAL_BYTES / frameBytes) {
        kalvren::SetLastError("the frames are more than the engine's 2 GiB buffer holds");
        return -1;
    }
    const auto bytes = static_cast<int32_t>(count * frameBytes);
    std::unique_ptr<uint8_t[]> signal(new (std::nothrow) uint8_t[static_cast<size_t>(bytes) + 2]);
    if (!signal) {
        kalvren::SetLastError("no memory for the frames");
        return -1;
    }
    if (bytes > 0)
        std::memcpy(signal.get(), frames, static_cast<size_t>(bytes));
    signal[bytes] = signal[bytes + 1] = 0;
    return kalvren::PlaySignal(std::move(signal), bytes, static_cast<uint32_t>(format->channels),
                               static_cast<uint32_t>(format->rate),
                               static_cast<uint32_t>(format->bits), format->loop ? 1 : 0,
                               request->output);
}

int kalvren_stop(void) {
    const int result = kalvren::PlayStop();
    // Ends an end handler was told of left their devices open for this call to close.
    kalvren::CloseHeldEnds();
    // A signal that ended on its own may still be closing its device, its last blocks
    // playing out: once this returns, the device is closed either way.
    kalvren::WaitForEndOfPlayJobs();
    return result;
}

int kalvren_output_state(void) {
    return kalvren::GetOutputState();
}

int64_t kalvren_played_frames(void) {
    return kalvren::PlayedFrames();
}

const char* kalvren_last_error(void) {
    return kalvren::LastError();
}

int64_t kalvren_signal_frames(const KalvrenSignal* signal) {
    const std::optional<kalvren::StartRequest> request = kalvren::RequestOf(signal);
    if (!request)
        return -1;
    const uint64_t frameBytes = kalvren::FrameBytesOf(*signal);
    if (frameBytes > KALVREN_MAX_FRAME_BYTES) {
        kalvren::SetLastError("a frame of " + std::to_string(frameBytes) + " bytes is more than " +
                              std::to_string(KALVREN_MAX_FRAME_BYTES));
        return -1;
    }
    return request->nFrames;
}

int64_t kalvren_frame_bytes(const KalvrenSignal* signal) {
    if (signal == nullptr) {
        kalvren::SetLastError("no signal given");
        return -1;
    }
    if (kalvren::BytesPerSample(signal->bits) == 0) {
        kalvren::SetLastError("the engine has no depth of " + std::to_string(signal->bits) +
                              " bits");
        return -1;
    }
    if (signal->channels < 1) {
        kalvren::SetLastError("a signal needs at least one channel");
        return -1;
    }
    return static_cast<int64_t>(kalvren::FrameBytesOf(*signal));
}

int kalvren_set_end_handler(KalvrenEndFn handler, void* user) {
    if (handler == nullptr) {
        kalvren::SetEndOfPlayDispatcher({});
    } else {
        // The job is held before the handler hears of the end, so that a kalvren_stop the
        // handler's news leads to finds the device to close.
        kalvren::SetEndOfPlayDispatcher([handler, user](kalvren::EndOfPlayJob job) {
            {
                std::lock_guard lock(kalvren::Held().mutex);
                kalvren::Held().jobs.push_back(std::move(job));
            }
            handler(user);
        });
    }
    // No call of the previous handler is under way any more: what its ends left is closed.
    kalvren::CloseHeldEnds();
    return 0;
}

const char* kalvren_output_name(int* chosen) {
    kalvren::OutputTarget target = kalvren::CurrentOutput();
    if (chosen != nullptr)
        *chosen = target.chosen ? 1 : 0;
    kalvren::t_outputName = std::move(target.name);
    return kalvren::t_outputName.c_str();
}

const char* kalvren_open_failure(void) {
    kalvren::t_openFailure = kalvren::LastOpenFailure();
    return kalvren::t_openFailure.c_str();
}

int kalvren_check_output_name(const char* name) {
    if (name == nullptr || kalvren::IsValidOutputName(name))
        return 0;
    kalvren::SetLastError("output " + kalvren::QuotedForMessage(name) +
                          ": not a name an output may have (too long, a control character, or "
                          "ALSA arguments other than a card's plain ones)");
    return -1;
}

KalvrenSynth* kalvren_synth_open(const KalvrenSignal* signal, uint32_t seed,
                                 uint32_t stretch_frames) {
    const int64_t frames = kalvren_signal_frames(signal);
    if (frames < 0)
        return nullptr;
    if (stretch_frames == 0) {
        kalvren::SetLastError("a stretch needs at least one frame");
        return nullptr;
    }
    auto* synth = new (std::nothrow)
        KalvrenSynth{kalvren::MakeSignalStretches(*kalvren::RequestOf(signal),
                                                  static_cast<kalvren::FrameIndex>(frames),
                                                  stretch_frames, seed),
                     stretch_frames};
    if (synth == nullptr || !synth->stretches) {
        delete synth;
        kalvren::SetLastError("no memory for the synthesizer");
        return nullptr;
    }
    return synth;
}

int kalvren_synth_next(KalvrenSynth* synth, void* buffer, uint32_t frames) {
    if (synth == nullptr || buffer == nullptr || frames > synth->stretchFrames) {
        kalvren::SetLastError("no synthesizer, no buffer or a stretch too long");
        return -1;
    }
    synth->stretches->Next(static_cast<uint8_t*>(buffer), frames);
    return 0;
}

void kalvren_synth_close(KalvrenSynth* synth) {
    delete synth;
}

KalvrenCapture* kalvren_capture_open(const char* input, int rate, int channels) {
    std::string error;
    if (rate <= 0 || channels <= 0) {
        kalvren::SetLastError("an input needs a rate and at least one channel");
        return nullptr;
    }
    auto capture = kalvren::AlsaCapture::Open(input ? input : "", static_cast<uint32_t>(rate),
                                              static_cast<uint32_t>(channels), &error);
    if (!capture) {
        kalvren::SetLastError(error);
        return nullptr;
    }
    auto* handle = new (std::nothrow) KalvrenCapture{std::move(capture)};
    if (handle == nullptr)
        kalvren::SetLastError("no memory for the capture");
    return handle;
}

long kalvren_capture_read(KalvrenCapture* capture, float* frames, unsigned long max_frames,
                          int timeout_ms) {
    if (capture == nullptr || frames == nullptr) {
        kalvren::SetLastError("no capture or no buffer");
        return -1;
    }
    std::string error;
    const long got = capture->capture->Read(frames, max_frames, timeout_ms, &error);
    if (got < 0)
        kalvren::SetLastError(error);
    return got;
}

int kalvren_capture_converted(const KalvrenCapture* capture) {
    return capture != nullptr && capture->capture->converted() ? 1 : 0;
}

void kalvren_capture_close(KalvrenCapture* capture) {
    delete capture;
}

}  // extern "C"
