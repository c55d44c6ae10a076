#include "playback.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "alsa_device.h"
#include "last_error.h"
#include "prompt.h"

namespace kalvren {
namespace {

std::atomic<WaveOutDriver*> g_driver{nullptr};

// Closes finished devices off the device threads: a device cannot be closed from its
// own completion notice, since closing waits for that very thread. Never destroyed, as
// its thread may outlive main.
class EndOfPlayWorker {
  public:
    void Post(EndOfPlayJob job) {
        std::lock_guard lock(mutex_);
        if (!started_) {
            std::thread([this] { Loop(); }).detach();
            started_ = true;
        }
        jobs_.push_back(std::move(job));
        ++unfinished_;
        wake_.notify_one();
    }

    void WaitIdle() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return unfinished_ == 0; });
    }

  private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            EndOfPlayJob job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job.Run();
            lock.lock();
            --unfinished_;
            done_.notify_all();
        }
    }

    // Three kinds of thread meet here: the device threads post jobs (Post, through
    // Dispatch from the completion and output notices), the worker runs them (Loop), and
    // WaitForEndOfPlayJobs's caller waits for them (WaitIdle). mutex_ guards jobs_,
    // unfinished_ and started_; the worker lets go of it while a job runs, since closing a
    // device may take as long as draining its ring.
    std::mutex mutex_;
    // The worker sleeps on it, with mutex_, until jobs_ holds a job; Post wakes it.
    std::condition_variable wake_;
    // WaitIdle's callers sleep on it, with mutex_, until unfinished_ is 0; the worker wakes
    // them after every job.
    std::condition_variable done_;
    // Guarded by mutex_. Jobs posted and not yet taken: Post appends (device threads), the
    // worker takes them from the front.
    std::deque<EndOfPlayJob> jobs_;
    // Guarded by mutex_. Jobs posted and not yet finished, the one running included: Post
    // counts up, the worker counts down once a job has run, WaitIdle reads it.
    int unfinished_ = 0;
    // Guarded by mutex_. Whether the worker thread has been started; written once, by the
    // first Post, which starts it.
    bool started_ = false;
};

EndOfPlayWorker& Worker() {
    static EndOfPlayWorker* const worker = new EndOfPlayWorker;
    return *worker;
}

// Where end-of-play jobs go. Clearing or replacing the dispatcher waits until no call
// of the previous one is under way, so that its owner may go away once it has cleared
// it. Never destroyed, like the engine state: a device thread may dispatch while the
// process exits.
class DispatcherSlot {
  public:
    void Set(EndOfPlayDispatcher dispatcher) {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return inFlight_ == 0; });
        dispatcher_ = std::move(dispatcher);
    }

    void Dispatch(EndOfPlayJob job) {
        {
            std::lock_guard lock(mutex_);
            if (!dispatcher_) {
                Worker().Post(std::move(job));
                return;
            }
            ++inFlight_;
        }
        // Called without the lock (the dispatcher may take its own), and read without
        // it: Set does not replace it while a call is in flight.
        dispatcher_(std::move(job));
        std::lock_guard lock(mutex_);
        if (--inFlight_ == 0)
            idle_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    // Guarded by mutex_; dispatcher_ is also read without it while inFlight_ > 0.
    EndOfPlayDispatcher dispatcher_;
    int inFlight_ = 0;
};

DispatcherSlot& Dispatcher() {
    static DispatcherSlot* const slot = new DispatcherSlot;
    return *slot;
}

void Dispatch(EndOfPlayJob job) {
    Dispatcher().Dispatch(std::move(job));
}

// How long a start call waits for the device, query and open together.
constexpr std::chrono::seconds kOpenLimit{3};

}  // namespace

void SetWaveOutDriver(WaveOutDriver* driver) {
    g_driver.store(driver);
}

WaveOutDriver& ActiveWaveOutDriver() {
    WaveOutDriver* driver = g_driver.load();
    return driver ? *driver : AlsaDriver();
}

void SetEndOfPlayDispatcher(EndOfPlayDispatcher dispatcher) {
    Dispatcher().Set(std::move(dispatcher));
}

void WaitForEndOfPlayJobs() {
    Worker().WaitIdle();
}

void RefillLocked(EngineState& e) {
    const int32_t length = std::min(e.g_nChunkBytes, e.g_nSignalBytes - e.g_nPlayPos);
    // A block that cannot be described is not queued; like a block the device never
    // returns, it stalls a signal that does not loop until PlayStop.
    auto* block = new (std::nothrow)
        WaveBlock{e.g_pSignal.get() + e.g_nPlayPos, static_cast<uint32_t>(length)};
    if (!block)
        return;
    e.g_hWaveOut->Queue(block);
    e.g_nPlayPos += length;
    ++e.g_nQueued;
    if (e.g_bLoop && e.g_nPlayPos >= e.g_nSignalBytes)
        e.g_nPlayPos = 0;
}

int BeginPlayback(uint64_t generation, std::unique_ptr<uint8_t[]> signal, int32_t bytes,
                  uint32_t channels, uint32_t rate, uint32_t bits, OutputTarget output) {
    EngineState& e = Engine();
    {
        // A PlayStop from the progress callback voids the request before the device
        // is touched.
        std::lock_guard lock(e.mutex);
        if (e.nGeneration != generation)
            return -1;
    }
    WaveOutDriver& driver = ActiveWaveOutDriver();
    const SignalFormat format{channels, rate, bits};

    // Query and open may block in the sound system: no lock is held, and neither keeps
    // the call past the limit or past a PlayStop made meanwhile on another thread.
    OpenRequest request;
    request.done = &WaveOutCallback;
    request.lost = &WaveOutLost;
    {
        std::lock_guard lock(e.mutex);
        request.looping = e.g_bLoop != 0;
    }
    request.limit.deadline = std::chrono::steady_clock::now() + kOpenLimit;
    request.limit.voided = [generation] {
        EngineState& state = Engine();
        std::lock_guard lock(state.mutex);
        return state.nGeneration != generation;
    };
    request.output = output;
    const char* failure = nullptr;
    std::unique_ptr<WaveOut> device;
    if (driver.Query(format, request.limit, output) == FormatQuery::kUnsupportedFormat) {
        failure = kUnsupportedFormatMessage;
        SetLastError("output " + QuotedForMessage(output.name) + " does not play " +
                     std::to_string(bits) + " bits, " + std::to_string(channels) + " channels at " +
                     std::to_string(rate) + " Hz");
    } else {
        device = driver.Open(format, request);
        if (!device) {
            failure = kOpenFailedMessage;
            const std::string reason = LastOpenFailure();
            SetLastError("output " + QuotedForMessage(output.name) + ": " +
                         (reason.empty() ? "the start was stopped" : reason));
        }
    }

    bool current = false;
    {
        std::lock_guard lock(e.mutex);
        current = e.nGeneration == generation;
        if (current) {
            e.g_pSignal = std::move(signal);
            e.g_nSignalBytes = bytes;
            if (!failure) {
                e.g_hWaveOut = std::move(device);
                e.bOutputLost = false;
                e.g_nQueued = 0;
                e.g_nPlayPos = 0;
                e.g_bIdle = 0;
                for (int i = 0; i < 4; ++i) {
                    if (e.g_nPlayPos < e.g_nSignalBytes)
                        RefillLocked(e);
                }
                return 0;
            }
        }
    }
    if (!current) {
        // A PlayStop ran while this call had let go of the lock: the request is void and
        // what it opened is closed again, silently.
        if (device)
            device->Close();
        return -1;
    }
    // The failed call's buffer stays with the engine until PlayStop; the prompt runs last,
    // when the record is complete, so that a PlayStop or start call made while it waits
    // finds a consistent engine.
    ShowWarning(failure);
    return -1;
}

namespace {

// The end of play under the lock: the engine is idle at once, and what is left to close
// moves out with the job, so neither a PlayStop nor a later start can be caught by it.
EndOfPlayJob EndLocked(EngineState& e) {
    e.g_bIdle = 1;
    ++e.nGeneration;
    e.bOutputLost = false;
    EndOfPlayJob job;
    job.device = std::move(e.g_hWaveOut);
    job.signal = std::move(e.g_pSignal);
    return job;
}

}  // namespace

void WaveOutCallback(WaveOut* device, WaveBlock* block) {
    const std::unique_ptr<WaveBlock> released(block);
    EngineState& e = Engine();
    EndOfPlayJob job;
    {
        std::lock_guard lock(e.mutex);
        // Blocks of a device that is being stopped or closed only need releasing.
        if (device != e.g_hWaveOut.get())
            return;
        --e.g_nQueued;
        if (e.g_nPlayPos < e.g_nSignalBytes) {
            if (!e.g_bIdle)
                RefillLocked(e);
            return;
        }
        if (e.g_bIdle || e.g_nQueued > 0)
            return;
        // The last block of a signal that does not loop is back.
        job = EndLocked(e);
    }
    Dispatch(std::move(job));
}

void WaveOutLost(WaveOut* device, bool lost) {
    EngineState& e = Engine();
    EndOfPlayJob job;
    {
        std::lock_guard lock(e.mutex);
        if (device != e.g_hWaveOut.get())
            return;
        e.bOutputLost = lost;
        // A signal that loops waits for its device; one that does not ends here, since
        // what it would resume is no longer what the user started.
        if (!lost || e.g_bLoop || e.g_bIdle)
            return;
        job = EndLocked(e);
    }
    Dispatch(std::move(job));
}

void StopAndRelease(std::unique_ptr<WaveOut> device, std::unique_ptr<uint8_t[]> signal) {
    if (device) {
        device->Reset();
        device->Close();
        device.reset();
    }
    signal.reset();
}

void EndOfPlayJob::Run() {
    if (device) {
        device->Close();
        device.reset();
    }
    signal.reset();
}

}  // namespace kalvren
