// A wave output driven by the test: blocks come back when the test says so (or at once,
// from the driver's own thread, in automatic mode), so block order, sizes, loop wrap and
// the end-of-play rules can be checked step by step.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wave_device.h"

namespace kalvren::testing {

// What happened to one opened device; kept by the driver after the device is closed.
struct DeviceLog {
    struct Block {
        int64_t offset;  // from the first block's data pointer
        uint32_t length;
    };
    const uint8_t* base = nullptr;  // data pointer of the first block queued
    std::vector<Block> queued;      // every block, in queue order
    std::string bytes;              // their contents, when the driver keeps them
    int returned = 0;               // blocks handed back (played, reset or closed)
    int resets = 0;
    bool closed = false;
    bool looping = false;  // what the open was asked for
};

class ScriptedDriver;

// One opened device. Owned by the driver, so that a test may still hold it while the
// engine closes it.
class ScriptedDevice {
  public:
    ScriptedDevice(ScriptedDriver& driver, size_t index, WaveOut* handle, WaveOutDoneFn done,
                   WaveOutLostFn lost)
        : driver_(driver), index_(index), handle_(handle), done_(done), lost_(lost) {}

    void Queue(WaveBlock* block);
    void Reset() { HandBack(true); }
    void Close();

    // Hands the oldest queued block back on the calling thread; false when none is
    // queued, the output is lost or the device is closing.
    bool ReturnNext();

    // The output goes away (true) or comes back (false), told through the output
    // notice on the calling thread. While it is away, queued blocks stay queued.
    void SetLost(bool lost);
    size_t pendingCount() {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }

  private:
    void HandBack(bool isReset);

    ScriptedDriver& driver_;
    const size_t index_;
    WaveOut* const handle_;
    const WaveOutDoneFn done_;
    const WaveOutLostFn lost_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<WaveBlock*> pending_;
    int inFlight_ = 0;  // notices under way from ReturnNext or SetLost
    bool closing_ = false;
    bool outputLost_ = false;
};

// What the engine holds: forwards to the driver's device.
class ScriptedHandle final : public WaveOut {
  public:
    ~ScriptedHandle() override { device->Close(); }
    void Queue(WaveBlock* block) override { device->Queue(block); }
    void Reset() override { device->Reset(); }
    void Close() override { device->Close(); }
    std::shared_ptr<ScriptedDevice> device;
};

class ScriptedDriver final : public WaveOutDriver {
  public:
    FormatQuery queryAnswer = FormatQuery::kSupported;
    bool openFails = false;
    bool keepBytes = false;  // copy every queued block's contents into its DeviceLog
    bool automatic = false;  // a driver thread hands every block back as soon as queued

    ~ScriptedDriver() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        if (autoThread_.joinable())
            autoThread_.join();
    }

    // An open that never completes by itself: it waits for its limit, as a sound server
    // that has no output keeps an ALSA open waiting.
    bool openHangs = false;

    FormatQuery Query(const SignalFormat& format, const OpenLimit&,
                      const std::optional<OutputTarget>&) override {
        std::lock_guard lock(mutex_);
        ++queries_;
        lastFormat_ = format;
        return queryAnswer;
    }

    std::unique_ptr<WaveOut> Open(const SignalFormat& format, const OpenRequest& request) override {
        std::unique_lock lock(mutex_);
        ++opens_;
        lastFormat_ = format;
        if (openHangs) {
            lock.unlock();
            while (std::chrono::steady_clock::now() < request.limit.deadline &&
                   !(request.limit.voided && request.limit.voided())) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return nullptr;
        }
        if (openFails)
            return nullptr;
        logs_.emplace_back();
        logs_.back().looping = request.looping;
        auto handle = std::make_unique<ScriptedHandle>();
        handle->device = std::make_shared<ScriptedDevice>(*this, logs_.size() - 1, handle.get(),
                                                          request.done, request.lost);
        devices_.push_back(handle->device);
        if (automatic && !autoThread_.joinable()) {
            autoThread_ = std::thread([this] { AutoLoop(); });
        }
        return handle;
    }

    int queries() {
        std::lock_guard lock(mutex_);
        return queries_;
    }
    int opens() {
        std::lock_guard lock(mutex_);
        return opens_;
    }
    SignalFormat lastFormat() {
        std::lock_guard lock(mutex_);
        return lastFormat_;
    }
    size_t deviceCount() {
        std::lock_guard lock(mutex_);
        return logs_.size();
    }
    DeviceLog log(size_t index) {
        std::lock_guard lock(mutex_);
        return logs_.at(index);
    }
    // Returns the oldest block of device `index`; false when it has none.
    bool ReturnNext(size_t index) { return device(index)->ReturnNext(); }

    std::shared_ptr<ScriptedDevice> device(size_t index) {
        std::lock_guard lock(mutex_);
        return devices_.at(index);
    }

  private:
    friend class ScriptedDevice;

    void Queued(size_t index) {
        if (!automatic)
            return;
        std::lock_guard lock(mutex_);
        ready_.push_back(devices_[index]);
        work_.notify_one();
    }

    void AutoLoop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
            if (stopping_)
                return;
            std::shared_ptr<ScriptedDevice> device = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            device->ReturnNext();
            device.reset();
            // A looping signal refills at once; give the engine's caller a chance at
            // the lock, as a paced device would.
            std::this_thread::yield();
            lock.lock();
        }
    }

    std::mutex mutex_;
    int queries_ = 0;
    int opens_ = 0;
    SignalFormat lastFormat_{};
    std::vector<DeviceLog> logs_;
    std::vector<std::shared_ptr<ScriptedDevice>> devices_;
    std::condition_variable work_;
    std::deque<std::shared_ptr<ScriptedDevice>> ready_;
    bool stopping_ = false;
    std::thread autoThread_;
};

inline void ScriptedDevice::Queue(WaveBlock* block) {
    {
        std::lock_guard lock(driver_.mutex_);
        DeviceLog& log = driver_.logs_[index_];
        if (!log.base)
            log.base = block->data;
        log.queued.push_back({block->data - log.base, block->length});
        if (driver_.keepBytes) {
            log.bytes.append(reinterpret_cast<const char*>(block->data), block->length);
        }
    }
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(block);
    }
    driver_.Queued(index_);
}

inline bool ScriptedDevice::ReturnNext() {
    WaveBlock* block = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty() || closing_ || outputLost_)
            return false;
        block = pending_.front();
        pending_.pop_front();
        ++inFlight_;
    }
    {
        std::lock_guard lock(driver_.mutex_);
        ++driver_.logs_[index_].returned;
    }
    done_(handle_, block);
    std::lock_guard lock(mutex_);
    --inFlight_;
    idle_.notify_all();
    return true;
}

inline void ScriptedDevice::SetLost(bool lost) {
    {
        std::lock_guard lock(mutex_);
        if (closing_ || outputLost_ == lost)
            return;
        outputLost_ = lost;
        ++inFlight_;
    }
    if (lost_)
        lost_(handle_, lost);
    std::lock_guard lock(mutex_);
    --inFlight_;
    idle_.notify_all();
}

inline void ScriptedDevice::HandBack(bool isReset) {
    std::deque<WaveBlock*> blocks;
    {
        std::lock_guard lock(mutex_);
        blocks.swap(pending_);
    }
    {
        std::lock_guard lock(driver_.mutex_);
        if (isReset)
            ++driver_.logs_[index_].resets;
        driver_.logs_[index_].returned += static_cast<int>(blocks.size());
    }
    for (WaveBlock* block : blocks)
        done_(handle_, block);
}

inline void ScriptedDevice::Close() {
    {
        // Like a real device, nothing is notified once Close has returned.
        std::unique_lock lock(mutex_);
        if (closing_)
            return;
        closing_ = true;
        idle_.wait(lock, [this] { return inFlight_ == 0; });
    }
    HandBack(false);
    std::lock_guard lock(driver_.mutex_);
    driver_.logs_[index_].closed = true;
}

}  // namespace kalvren::testing
