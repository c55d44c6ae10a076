#include "alsa_device.h"

#include "alsa_format.h"
#include "alsa_library.h"
#include "alsa_pcm_open.h"
#include "background_call.h"
#include "kalvren.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace kalvren {
namespace {

using Clock = std::chrono::steady_clock;

// The hw_params steps the format query and the open share. Returns 0 or the negative
// error of the step that failed; `refused` tells a format the device does not play
// (-EINVAL from a set_* step) apart from every other error.
int ApplyFormat(const AlsaLibrary& alsa, snd_pcm_t* pcm, snd_pcm_hw_params_t* hw,
                const AlsaFormat& f, bool* refused) {
    *refused = false;
    int err = alsa.snd_pcm_hw_params_any(pcm, hw);  // may return 1
    if (err < 0)
        return err;
    err = alsa.snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0)
        err = alsa.snd_pcm_hw_params_set_format(pcm, hw, f.format);
    if (err >= 0)
        err = alsa.snd_pcm_hw_params_set_channels(pcm, hw, f.channels);
    if (err >= 0)
        err = alsa.snd_pcm_hw_params_set_rate(pcm, hw, f.rate, 0);
    if (err < 0) {
        *refused = err == -EINVAL;
        return err;
    }
    return 0;
}

int OpenOutput(const AlsaLibrary& alsa, const OutputTarget& output, snd_pcm_t** pcm) {
    return OpenNamedPcm(alsa, output, SND_PCM_STREAM_PLAYBACK, pcm);
}

FormatQuery QueryFormat(const AlsaLibrary& alsa, const OutputTarget& output, const AlsaFormat& f) {
    snd_pcm_t* pcm = nullptr;
    if (OpenOutput(alsa, output, &pcm) < 0)
        return FormatQuery::kError;
    snd_pcm_hw_params_t* hw = nullptr;
    FormatQuery answer = FormatQuery::kError;
    if (alsa.snd_pcm_hw_params_malloc(&hw) >= 0) {
        bool refused = false;
        if (ApplyFormat(alsa, pcm, hw, f, &refused) >= 0) {
            answer = FormatQuery::kSupported;
        } else if (refused) {
            answer = FormatQuery::kUnsupportedFormat;
        }
        alsa.snd_pcm_hw_params_free(hw);
    }
    alsa.snd_pcm_close(pcm);
    return answer;
}

struct RingTimes {
    unsigned bufferMicros;
    unsigned periodMicros;
};

// A PCM opened and configured for playback; pcm is null when the open failed, with
// ALSA's negative error code in `error`.
struct OpenedPcm {
    snd_pcm_t* pcm = nullptr;
    int error = 0;
    snd_pcm_uframes_t bufferFrames = 0;
    int descriptors = 0;
};

// Opens `output` non-blocking for `f` with a ring of about `ring`, starting once the ring
// is full so that the first period does not underrun.
OpenedPcm OpenPcm(const AlsaLibrary& alsa, const OutputTarget& output, const AlsaFormat& f,
                  RingTimes ring) {
    OpenedPcm out;
    if (const int err = OpenOutput(alsa, output, &out.pcm); err < 0)
        return {nullptr, err};
    snd_pcm_t* const pcm = out.pcm;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_uframes_t periodFrames = 0;
    bool refused = false;
    // The first step that fails leaves its error in `err`; the steps after it are skipped.
    int err = 0;
    const auto ok = [&err](int result) {
        if (result < 0)
            err = result;
        return result >= 0;
    };
    const bool configured =
        ok(alsa.snd_pcm_hw_params_malloc(&hw)) && ok(alsa.snd_pcm_sw_params_malloc(&sw)) &&
        ok(ApplyFormat(alsa, pcm, hw, f, &refused)) &&
        ok(alsa.snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &ring.bufferMicros, nullptr)) &&
        ok(alsa.snd_pcm_hw_params_set_period_time_near(pcm, hw, &ring.periodMicros, nullptr)) &&
        ok(alsa.snd_pcm_hw_params(pcm, hw)) &&
        ok(alsa.snd_pcm_hw_params_get_buffer_size(hw, &out.bufferFrames)) &&
        ok(alsa.snd_pcm_hw_params_get_period_size(hw, &periodFrames, nullptr)) &&
        ok(alsa.snd_pcm_sw_params_current(pcm, sw)) &&
        ok(alsa.snd_pcm_sw_params_set_start_threshold(pcm, sw, out.bufferFrames)) &&
        ok(alsa.snd_pcm_sw_params_set_avail_min(pcm, sw, periodFrames)) &&
        ok(alsa.snd_pcm_sw_params(pcm, sw));
    if (sw)
        alsa.snd_pcm_sw_params_free(sw);
    if (hw)
        alsa.snd_pcm_hw_params_free(hw);
    out.descriptors = configured ? alsa.snd_pcm_poll_descriptors_count(pcm) : err;
    if (out.descriptors < 0) {
        alsa.snd_pcm_close(pcm);
        return {nullptr, out.descriptors};
    }
    return out;
}

using PendingOpen = BackgroundCall<OpenedPcm>;

class AlsaWaveOut final : public WaveOut {
  public:
    AlsaWaveOut(const AlsaLibrary& alsa, OutputTarget output, const AlsaFormat& format,
                const OpenRequest& request)
        : alsa_(alsa),
          output_(std::move(output)),
          format_(format),
          ring_(request.looping ? RingTimes{kAlsaLoopBufferMicros, kAlsaLoopPeriodMicros}
                                : RingTimes{kAlsaBufferMicros, kAlsaPeriodMicros}),
          done_(request.done),
          lost_(request.lost) {}

    ~AlsaWaveOut() override {
        Close();
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
    }

    // Opens the PCM within `limit` and starts the audio thread. Returns why it could not
    // (LastOpenFailure), or nothing.
    std::optional<std::string> Start(const OpenLimit& limit) {
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0)
            return std::strerror(errno);
        const std::shared_ptr<PendingOpen> open = StartOpen(-1);
        if (!open)
            return "no thread could be started for the open";
        const std::optional<OpenedPcm> opened = open->Wait(limit);
        if (!opened)
            return "the device did not answer in time";
        if (!opened->pcm)
            return alsa_.snd_strerror(opened->error);
        Adopt(*opened);
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error& e) {
            alsa_.snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return e.what();
        }
        return std::nullopt;
    }

    void Queue(WaveBlock* block) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(block);
        }
        Wake();
    }

    void Reset() override {
        std::unique_lock lock(mutex_);
        if (closeAsked_ || !thread_.joinable())
            return;
        const uint64_t ticket = ++resetsAsked_;
        Wake();
        changed_.wait(lock, [&] { return resetsDone_ >= ticket; });
    }

    void Close() override {
        {
            std::lock_guard lock(mutex_);
            if (closeAsked_)
                return;
            closeAsked_ = true;
        }
        Wake();
        if (thread_.joinable())
            thread_.join();
    }

  private:
    enum class Step { kProgress, kWaitForRoom };

    void Wake() {
        const uint64_t one = 1;
        const ssize_t written = ::write(wakeFd_, &one, sizeof one);
        static_cast<void>(written);  // a full counter still wakes the thread
    }

    std::shared_ptr<PendingOpen> StartOpen(int notifyFd) {
        const AlsaLibrary& alsa = alsa_;
        return PendingOpen::Start([&alsa, output = output_, format = format_,
                                   ring = ring_] { return OpenPcm(alsa, output, format, ring); },
                                  [&alsa](OpenedPcm& opened) {
                                      if (opened.pcm)
                                          alsa.snd_pcm_close(opened.pcm);
                                  },
                                  notifyFd);
    }

    void Adopt(const OpenedPcm& opened) {
        pcm_ = opened.pcm;
        fds_.resize(1 + static_cast<size_t>(opened.descriptors));
        carry_.resize(format_.frameBytes);
    }

    // Everything below runs on the audio thread (Adopt also on the start call's, before
    // the audio thread exists).

    void Run() {
        for (;;) {
            bool reset = false;
            bool close = false;
            WaveBlock* front = nullptr;
            {
                std::lock_guard lock(mutex_);
                reset = resetsDone_ != resetsAsked_;
                close = closeAsked_;
                if (!queue_.empty())
                    front = queue_.front();
            }
            if (reset) {
                ServeReset();
                continue;
            }
            if (close) {
                PlayOutAndClose();
                return;
            }
            if (!pcm_) {
                const int timeout = TendReopen();
                if (pcm_)
                    continue;
                Wait(false, timeout);
                continue;
            }
            bool waitForRoom = false;
            if (front) {
                const Step step = WriteSome(front);
                if (step == Step::kProgress)
                    continue;
                waitForRoom = true;
            }
            // A device that dies may stop waking its poller without an error: while
            // waiting for room, look at it once a second.
            Wait(waitForRoom, waitForRoom ? 1000 : -1);
        }
    }

    // Hands ALSA what fits of the front block. ALSA takes whole frames only: the last
    // part of a frame that a block ends with is carried over and completed from the
    // next block, so blocks keep their byte sizes whatever the frame size. The block
    // goes back once all of it has been taken.
    Step WriteSome(WaveBlock* front) {
        const size_t frameBytes = format_.frameBytes;
        if (carryLen_ > 0 && carryLen_ < frameBytes && offset_ < front->length) {
            const size_t take = std::min<size_t>(frameBytes - carryLen_, front->length - offset_);
            std::memcpy(carry_.data() + carryLen_, front->data + offset_, take);
            carryLen_ += take;
            offset_ += static_cast<uint32_t>(take);
        }
        if (carryLen_ == frameBytes) {
            const snd_pcm_sframes_t n = alsa_.snd_pcm_writei(pcm_, carry_.data(), 1);
            if (n < 0)
                return OnWriteError(static_cast<int>(n));
            if (n == 0)
                return Step::kWaitForRoom;
            carryLen_ = 0;
            framesWritten_ += 1;
        } else if (carryLen_ == 0) {
            const uint32_t left = front->length - offset_;
            const snd_pcm_uframes_t frames = left / frameBytes;
            if (frames > 0) {
                const snd_pcm_sframes_t n =
                    alsa_.snd_pcm_writei(pcm_, front->data + offset_, frames);
                if (n < 0)
                    return OnWriteError(static_cast<int>(n));
                if (n == 0)
                    return Step::kWaitForRoom;
                offset_ += static_cast<uint32_t>(n * frameBytes);
                framesWritten_ += static_cast<uint64_t>(n);
            } else if (left > 0) {
                std::memcpy(carry_.data(), front->data + offset_, left);
                carryLen_ = left;
                offset_ = front->length;
            }
        }
        if (offset_ >= front->length) {
            {
                std::lock_guard lock(mutex_);
                queue_.pop_front();
            }
            offset_ = 0;
            done_(this, front);
        }
        return Step::kProgress;
    }

    Step OnWriteError(int err) {
        if (err == -EAGAIN)
            return Step::kWaitForRoom;
        if ((err == -EPIPE || err == -ESTRPIPE) && alsa_.snd_pcm_recover(pcm_, err, 1) >= 0)
            return Step::kProgress;
        // Anything recover cannot mend (-ENODEV, -EBADFD, -EIO, a server connection
        // that is gone) means the device is lost.
        LoseOutput();
        return Step::kProgress;
    }

    // Closes a PCM that no longer plays; the blocks stay queued, and the one ALSA was
    // taking goes on from where it stopped once the device is open again.
    void LoseOutput() {
        alsa_.snd_pcm_close(pcm_);
        pcm_ = nullptr;
        nextReopen_ = Clock::now() + kAlsaReopenInterval;
        if (lost_)
            lost_(this, true);
    }

    // While the output is lost: starts an open every kAlsaReopenInterval after the last
    // one failed, and takes its answer when it comes. Returns how long to sleep (ms) at
    // most before the next step is due.
    int TendReopen() {
        const auto now = Clock::now();
        if (reopen_) {
            std::optional<OpenedPcm> opened = reopen_->TryTake();
            if (opened) {
                reopen_.reset();
                if (opened->pcm) {
                    Adopt(*opened);
                    if (lost_)
                        lost_(this, false);
                    return 0;
                }
                nextReopen_ = now + kAlsaReopenInterval;
            } else if (now >= reopenDeadline_) {
                reopen_->Abandon();
                reopen_.reset();
                nextReopen_ = now + kAlsaReopenInterval;
            } else {
                return MillisUntil(reopenDeadline_, now);
            }
        }
        if (now < nextReopen_)
            return MillisUntil(nextReopen_, now);
        reopen_ = StartOpen(wakeFd_);
        if (!reopen_) {
            nextReopen_ = now + kAlsaReopenInterval;
            return MillisUntil(nextReopen_, now);
        }
        reopenDeadline_ = now + kAlsaReopenLimit;
        return MillisUntil(reopenDeadline_, now);
    }

    static int MillisUntil(Clock::time_point when, Clock::time_point now) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
        return static_cast<int>(std::max<long long>(ms, 0));
    }

    // Notes how many frames have left the ring by now (written, less ALSA's delay), for
    // PlayedFrames on other threads.
    void NotePosition() {
        snd_pcm_sframes_t delay = 0;
        if (pcm_ == nullptr || alsa_.snd_pcm_delay(pcm_, &delay) < 0 || delay < 0)
            delay = 0;
        const uint64_t ringFrames =
            std::min<uint64_t>(static_cast<uint64_t>(delay), framesWritten_);
        std::lock_guard lock(positionMutex_);
        position_ = {framesWritten_, framesWritten_ - ringFrames, Clock::now(), pcm_ != nullptr};
    }

  public:
    uint64_t PlayedFrames() const override {
        std::lock_guard lock(positionMutex_);
        if (!position_.running)
            return position_.played;
        // Played on since the note, at the device's rate, but never past what it was given.
        const auto since = std::chrono::duration<double>(Clock::now() - position_.when).count();
        const auto more = static_cast<uint64_t>(std::max(0.0, since) * format_.rate);
        return std::min(position_.played + more, position_.written);
    }

  private:
    // Sleeps until a request arrives, `timeoutMs` passes (-1: no limit) or, with
    // `forRoom`, the ring has room.
    void Wait(bool forRoom, int timeoutMs) {
        fds_[0] = pollfd{wakeFd_, POLLIN, 0};
        nfds_t count = 1;
        if (forRoom) {
            const int n = alsa_.snd_pcm_poll_descriptors(pcm_, &fds_[1],
                                                         static_cast<unsigned>(fds_.size() - 1));
            if (n > 0)
                count += static_cast<nfds_t>(n);
        }
        const int ready = ::poll(fds_.data(), count, timeoutMs);
        NotePosition();
        if (ready < 0)
            return;
        if (fds_[0].revents & POLLIN) {
            uint64_t value = 0;
            const ssize_t got = ::read(wakeFd_, &value, sizeof value);
            static_cast<void>(got);
        }
        if (!forRoom)
            return;
        bool lost = false;
        if (ready == 0) {
            lost = alsa_.snd_pcm_state(pcm_) == SND_PCM_STATE_DISCONNECTED;
        } else if (count > 1) {
            unsigned short revents = 0;
            const int err = alsa_.snd_pcm_poll_descriptors_revents(
                pcm_, &fds_[1], static_cast<unsigned>(count - 1), &revents);
            lost = err < 0 || ((revents & (POLLERR | POLLHUP | POLLNVAL)) &&
                               alsa_.snd_pcm_state(pcm_) == SND_PCM_STATE_DISCONNECTED);
        }
        if (lost)
            LoseOutput();
    }

    void ServeReset() {
        if (pcm_)
            alsa_.snd_pcm_drop(pcm_);
        std::deque<WaveBlock*> blocks;
        {
            std::lock_guard lock(mutex_);
            blocks.swap(queue_);
        }
        offset_ = 0;
        carryLen_ = 0;
        HandBack(blocks);
        if (pcm_ && alsa_.snd_pcm_prepare(pcm_) < 0)
            LoseOutput();
        {
            std::lock_guard lock(mutex_);
            resetsDone_ = resetsAsked_;
        }
        changed_.notify_all();
    }

    void PlayOutAndClose() {
        if (reopen_) {
            reopen_->Abandon();
            reopen_.reset();
        }
        bool queued = false;
        {
            std::lock_guard lock(mutex_);
            queued = !queue_.empty();
        }
        if (pcm_) {
            if (!queued)
                Drain();
            alsa_.snd_pcm_drop(pcm_);
            alsa_.snd_pcm_close(pcm_);
            pcm_ = nullptr;
        }
        std::deque<WaveBlock*> blocks;
        {
            std::lock_guard lock(mutex_);
            blocks.swap(queue_);
        }
        HandBack(blocks);
    }

    // Lets the ring play out, so that the end of a signal is heard; bounded, since a
    // device may stop advancing without reporting an error.
    void Drain() {
        carryLen_ = 0;  // part of a frame cannot be played
        snd_pcm_sframes_t delay = 0;
        if (alsa_.snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED &&
            alsa_.snd_pcm_delay(pcm_, &delay) >= 0 && delay > 0) {
            alsa_.snd_pcm_start(pcm_);
        }
        const auto deadline = Clock::now() + std::chrono::microseconds(ring_.bufferMicros) +
                              std::chrono::milliseconds(500);
        while (alsa_.snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING && Clock::now() < deadline) {
            if (alsa_.snd_pcm_delay(pcm_, &delay) < 0 || delay <= 0)
                break;
            const long long millis = delay * 1000LL / format_.rate + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(millis, 20LL)));
        }
    }

    void HandBack(std::deque<WaveBlock*>& blocks) {
        for (WaveBlock* block : blocks)
            done_(this, block);
        blocks.clear();
    }

    const AlsaLibrary& alsa_;
    const OutputTarget output_;
    const AlsaFormat format_;
    const RingTimes ring_;
    const WaveOutDoneFn done_;
    const WaveOutLostFn lost_;
    int wakeFd_ = -1;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_; the audio thread alone pops from queue_.
    std::deque<WaveBlock*> queue_;
    uint64_t resetsAsked_ = 0;
    uint64_t resetsDone_ = 0;
    bool closeAsked_ = false;

    // The audio thread's own. pcm_ is null while the output is lost; reopen_ is the
    // open under way then.
    snd_pcm_t* pcm_ = nullptr;
    std::vector<pollfd> fds_;
    uint32_t offset_ = 0;  // bytes of the front block ALSA has taken
    std::vector<uint8_t> carry_;
    size_t carryLen_ = 0;
    uint64_t framesWritten_ = 0;

    // The position last noted by the audio thread, guarded by positionMutex_.
    struct Position {
        uint64_t written = 0;
        uint64_t played = 0;
        Clock::time_point when{};
        bool running = false;  // the device plays (its output is not lost)
    };
    mutable std::mutex positionMutex_;
    Position position_;
    std::shared_ptr<PendingOpen> reopen_;
    Clock::time_point nextReopen_{};
    Clock::time_point reopenDeadline_{};
};

class AlsaWaveOutDriver final : public WaveOutDriver {
  public:
    FormatQuery Query(const SignalFormat& format, const OpenLimit& limit,
                      const std::optional<OutputTarget>& output) override {
        RecordOpenFailure("");
        AlsaFormat f{};
        if (!ToAlsaFormat(format, &f))
            return FormatQuery::kUnsupportedFormat;
        const AlsaLibrary* const alsa = Alsa();
        if (alsa == nullptr)
            return FormatQuery::kError;
        const auto query =
            BackgroundCall<FormatQuery>::Start([alsa, target = output.value_or(CurrentOutput()),
                                                f] { return QueryFormat(*alsa, target, f); },
                                               {}, -1);
        if (!query)
            return FormatQuery::kError;
        return query->Wait(limit).value_or(FormatQuery::kError);
    }

    std::unique_ptr<WaveOut> Open(const SignalFormat& format, const OpenRequest& request) override {
        AlsaFormat f{};
        const AlsaLibrary* const alsa = Alsa();
        if (alsa == nullptr) {
            RecordOpenFailure("libasound.so.2 could not be loaded");
            return nullptr;
        }
        if (!ToAlsaFormat(format, &f) || request.done == nullptr) {
            RecordOpenFailure("the format has no ALSA equivalent");
            return nullptr;
        }
        auto device = std::make_unique<AlsaWaveOut>(*alsa, request.output.value_or(CurrentOutput()),
                                                    f, request);
        const std::optional<std::string> failure = device->Start(request.limit);
        RecordOpenFailure(failure.value_or(""));
        if (failure)
            return nullptr;
        return device;
    }
};

}  // namespace

bool ToAlsaFormat(const SignalFormat& format, AlsaFormat* out) {
    if (!format.IsPlayable() || format.FrameBytes() > KALVREN_MAX_FRAME_BYTES)
        return false;
    // Fewer valid bits than the container's sit at its top, so the container is what
    // ALSA plays.
    switch (format.SampleBytes()) {
        case 1:
            out->format = SND_PCM_FORMAT_U8;
            break;
        case 2:
            out->format = SND_PCM_FORMAT_S16_LE;
            break;
        default:
            out->format = format.IsFloat() ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_S32_LE;
            break;
    }
    out->channels = format.channels;
    out->rate = format.rate;
    out->frameBytes = format.FrameBytes();
    return true;
}

WaveOutDriver& AlsaDriver() {
    static AlsaWaveOutDriver* const driver = new AlsaWaveOutDriver;
    return *driver;
}

}  // namespace kalvren
