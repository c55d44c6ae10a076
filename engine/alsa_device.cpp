#include "alsa_device.h"

#include "alsa_library.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kalvren {
namespace {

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

class AlsaWaveOut final : public WaveOut {
  public:
    AlsaWaveOut(const AlsaLibrary& alsa, std::string name, const AlsaFormat& format,
                WaveOutDoneFn done)
        : alsa_(alsa), name_(std::move(name)), format_(format), done_(done) {}

    ~AlsaWaveOut() override {
        Close();
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
    }

    // Starts the audio thread, which opens the PCM; false when it could not.
    bool Start() {
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0)
            return false;
        thread_ = std::thread([this] { Run(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return openState_ != OpenState::kOpening; });
        if (openState_ == OpenState::kOpen)
            return true;
        lock.unlock();
        thread_.join();
        return false;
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
        if (closeAsked_)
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
    enum class OpenState { kOpening, kOpen, kFailed };
    enum class Step { kProgress, kWaitForRoom, kDead };

    void Wake() {
        const uint64_t one = 1;
        const ssize_t written = ::write(wakeFd_, &one, sizeof one);
        static_cast<void>(written);  // a full counter still wakes the thread
    }

    // Everything below runs on the audio thread.

    void Run() {
        const bool open = OpenPcm();
        {
            std::lock_guard lock(mutex_);
            openState_ = open ? OpenState::kOpen : OpenState::kFailed;
        }
        changed_.notify_all();
        if (!open)
            return;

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
            bool waitForRoom = false;
            if (front && !dead_) {
                const Step step = WriteSome(front);
                if (step == Step::kProgress)
                    continue;
                waitForRoom = step == Step::kWaitForRoom;
            }
            Wait(waitForRoom);
        }
    }

    bool OpenPcm() {
        if (alsa_.snd_pcm_open(&pcm_, name_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) <
            0) {
            pcm_ = nullptr;
            return false;
        }
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_sw_params_t* sw = nullptr;
        bool ok =
            alsa_.snd_pcm_hw_params_malloc(&hw) >= 0 && alsa_.snd_pcm_sw_params_malloc(&sw) >= 0;
        bool refused = false;
        ok = ok && ApplyFormat(alsa_, pcm_, hw, format_, &refused) >= 0;
        unsigned bufferMicros = kAlsaBufferMicros;
        unsigned periodMicros = kAlsaPeriodMicros;
        ok = ok &&
             alsa_.snd_pcm_hw_params_set_buffer_time_near(pcm_, hw, &bufferMicros, nullptr) >= 0;
        ok = ok &&
             alsa_.snd_pcm_hw_params_set_period_time_near(pcm_, hw, &periodMicros, nullptr) >= 0;
        ok = ok && alsa_.snd_pcm_hw_params(pcm_, hw) >= 0;
        snd_pcm_uframes_t periodFrames = 0;
        ok = ok && alsa_.snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames_) >= 0;
        ok = ok && alsa_.snd_pcm_hw_params_get_period_size(hw, &periodFrames, nullptr) >= 0;
        // Start once the ring is full, so that the first period does not underrun.
        ok = ok && alsa_.snd_pcm_sw_params_current(pcm_, sw) >= 0;
        ok = ok && alsa_.snd_pcm_sw_params_set_start_threshold(pcm_, sw, bufferFrames_) >= 0;
        ok = ok && alsa_.snd_pcm_sw_params_set_avail_min(pcm_, sw, periodFrames) >= 0;
        ok = ok && alsa_.snd_pcm_sw_params(pcm_, sw) >= 0;
        alsa_.snd_pcm_sw_params_free(sw);
        alsa_.snd_pcm_hw_params_free(hw);
        const int pcmDescriptors = ok ? alsa_.snd_pcm_poll_descriptors_count(pcm_) : -1;
        if (pcmDescriptors < 0) {
            alsa_.snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return false;
        }
        fds_.resize(1 + static_cast<size_t>(pcmDescriptors));
        carry_.resize(format_.frameBytes);
        return true;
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
        if ((err == -EPIPE || err == -ESTRPIPE) && alsa_.snd_pcm_recover(pcm_, err, 1) >= 0) {
            return Step::kProgress;
        }
        // The device is gone (the sound server went away, the card was unplugged):
        // its blocks stay queued until a reset hands them back, nothing is written, and
        // the thread only answers requests from now on.
        dead_ = true;
        return Step::kDead;
    }

    // Sleeps until a request arrives or, with `forRoom`, until the ring has room.
    void Wait(bool forRoom) {
        fds_[0] = pollfd{wakeFd_, POLLIN, 0};
        nfds_t count = 1;
        if (forRoom) {
            const int n = alsa_.snd_pcm_poll_descriptors(pcm_, &fds_[1],
                                                         static_cast<unsigned>(fds_.size() - 1));
            if (n > 0)
                count += static_cast<nfds_t>(n);
        }
        if (::poll(fds_.data(), count, -1) < 0)
            return;
        if (fds_[0].revents & POLLIN) {
            uint64_t value = 0;
            const ssize_t got = ::read(wakeFd_, &value, sizeof value);
            static_cast<void>(got);
        }
        if (count > 1) {
            unsigned short revents = 0;
            const int err = alsa_.snd_pcm_poll_descriptors_revents(
                pcm_, &fds_[1], static_cast<unsigned>(count - 1), &revents);
            if (err < 0 || ((revents & (POLLERR | POLLHUP | POLLNVAL)) &&
                            alsa_.snd_pcm_state(pcm_) == SND_PCM_STATE_DISCONNECTED)) {
                dead_ = true;
            }
        }
    }

    void ServeReset() {
        alsa_.snd_pcm_drop(pcm_);
        std::deque<WaveBlock*> blocks;
        {
            std::lock_guard lock(mutex_);
            blocks.swap(queue_);
        }
        offset_ = 0;
        carryLen_ = 0;
        HandBack(blocks);
        dead_ = alsa_.snd_pcm_prepare(pcm_) < 0;
        {
            std::lock_guard lock(mutex_);
            resetsDone_ = resetsAsked_;
        }
        changed_.notify_all();
    }

    void PlayOutAndClose() {
        bool queued = false;
        {
            std::lock_guard lock(mutex_);
            queued = !queue_.empty();
        }
        if (!dead_ && !queued)
            Drain();
        alsa_.snd_pcm_drop(pcm_);
        alsa_.snd_pcm_close(pcm_);
        pcm_ = nullptr;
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
        using Clock = std::chrono::steady_clock;
        carryLen_ = 0;  // part of a frame cannot be played
        snd_pcm_sframes_t delay = 0;
        if (alsa_.snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED &&
            alsa_.snd_pcm_delay(pcm_, &delay) >= 0 && delay > 0) {
            alsa_.snd_pcm_start(pcm_);
        }
        const auto deadline = Clock::now() + std::chrono::microseconds(kAlsaBufferMicros) +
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
    const std::string name_;
    const AlsaFormat format_;
    const WaveOutDoneFn done_;
    int wakeFd_ = -1;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_; the audio thread alone pops from queue_.
    std::deque<WaveBlock*> queue_;
    uint64_t resetsAsked_ = 0;
    uint64_t resetsDone_ = 0;
    bool closeAsked_ = false;
    OpenState openState_ = OpenState::kOpening;

    // The audio thread's own.
    snd_pcm_t* pcm_ = nullptr;
    std::vector<pollfd> fds_;
    snd_pcm_uframes_t bufferFrames_ = 0;
    uint32_t offset_ = 0;  // bytes of the front block ALSA has taken
    std::vector<uint8_t> carry_;
    size_t carryLen_ = 0;
    bool dead_ = false;
};

class AlsaWaveOutDriver final : public WaveOutDriver {
  public:
    FormatQuery Query(const WaveFormatExtensible& format) override {
        AlsaFormat f{};
        if (!ToAlsaFormat(format, &f))
            return FormatQuery::kUnsupportedFormat;
        const AlsaLibrary* const alsa = Alsa();
        if (alsa == nullptr)
            return FormatQuery::kError;
        snd_pcm_t* pcm = nullptr;
        if (alsa->snd_pcm_open(&pcm, AlsaDeviceName().c_str(), SND_PCM_STREAM_PLAYBACK,
                               SND_PCM_NONBLOCK) < 0) {
            return FormatQuery::kError;
        }
        snd_pcm_hw_params_t* hw = nullptr;
        FormatQuery answer = FormatQuery::kError;
        if (alsa->snd_pcm_hw_params_malloc(&hw) >= 0) {
            bool refused = false;
            if (ApplyFormat(*alsa, pcm, hw, f, &refused) >= 0) {
                answer = FormatQuery::kSupported;
            } else if (refused) {
                answer = FormatQuery::kUnsupportedFormat;
            }
            alsa->snd_pcm_hw_params_free(hw);
        }
        alsa->snd_pcm_close(pcm);
        return answer;
    }

    std::unique_ptr<WaveOut> Open(const WaveFormatExtensible& format, WaveOutDoneFn done) override {
        AlsaFormat f{};
        const AlsaLibrary* const alsa = Alsa();
        if (!ToAlsaFormat(format, &f) || alsa == nullptr)
            return nullptr;
        auto device = std::make_unique<AlsaWaveOut>(*alsa, AlsaDeviceName(), f, done);
        if (!device->Start())
            return nullptr;
        return device;
    }
};

}  // namespace

std::string AlsaDeviceName() {
    const char* name = std::getenv("KALVREN_ALSA_DEVICE");
    return name && *name ? name : "default";
}

WaveOutDriver& AlsaDriver() {
    static AlsaWaveOutDriver* const driver = new AlsaWaveOutDriver;
    return *driver;
}

}  // namespace kalvren
