// One call that may block in the sound system, run on a thread of its own so that its
// waiter can give up on it: used by the output's opens and the input's.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "wave_device.h"

namespace kalvren {

// One call that may block in the sound system (an open waiting for a server that has
// no output, a server that has stopped answering), run on a thread of its own so that
// whoever needs its answer can stop waiting. The answer of a call given up on is
// disposed of (an opened PCM closed) when the call completes.
template <class T>
class BackgroundCall {
  public:
    using Dispose = std::function<void(T&)>;

    // Starts `work`; once it is done, writes to `notifyFd` (an eventfd, or -1) unless
    // the call has been given up on. Null when no thread could be started.
    static std::shared_ptr<BackgroundCall> Start(std::function<T()> work, Dispose dispose,
                                                 int notifyFd) {
        auto call = std::make_shared<BackgroundCall>(std::move(dispose), notifyFd);
        try {
            std::thread([call, work = std::move(work)] { call->Complete(work()); }).detach();
        } catch (const std::system_error&) {
            return nullptr;
        }
        return call;
    }

    BackgroundCall(Dispose dispose, int notifyFd)
        : dispose_(std::move(dispose)), notifyFd_(notifyFd) {}

    // Waits for the answer within `limit`; gives up on the call and answers nothing when
    // the limit comes first.
    std::optional<T> Wait(const OpenLimit& limit) {
        // `voided` is the caller's code and may take the caller's locks: it is asked
        // without this call's lock, a few times a second rather than on a wake-up.
        constexpr auto kVoidedPoll = std::chrono::milliseconds(10);
        std::unique_lock lock(mutex_);
        for (;;) {
            if (done_)
                return Take(lock);
            const auto now = std::chrono::steady_clock::now();
            if (now >= limit.deadline)
                break;
            lock.unlock();
            const bool voided = limit.voided && limit.voided();
            lock.lock();
            if (voided)
                break;
            const auto until =
                limit.deadline - now > kVoidedPoll ? now + kVoidedPoll : limit.deadline;
            done_changed_.wait_until(lock, until, [this] { return done_; });
        }
        lock.unlock();
        Abandon();
        return std::nullopt;
    }

    // The answer once the call has completed (taken once), or nothing while it runs.
    std::optional<T> TryTake() {
        std::unique_lock lock(mutex_);
        if (!done_)
            return std::nullopt;
        return Take(lock);
    }

    // Gives up on the call: its answer, now or when it comes, is disposed of.
    void Abandon() {
        std::optional<T> leftover;
        {
            std::lock_guard lock(mutex_);
            if (abandoned_)
                return;
            abandoned_ = true;
            notifyFd_ = -1;
            if (done_ && !taken_)
                leftover = std::move(result_);
            taken_ = true;
        }
        if (leftover && dispose_)
            dispose_(*leftover);
    }

  private:
    std::optional<T> Take(std::unique_lock<std::mutex>&) {
        if (taken_)
            return std::nullopt;
        taken_ = true;
        return std::move(result_);
    }

    void Complete(T answer) {
        {
            std::lock_guard lock(mutex_);
            if (!abandoned_) {
                result_ = std::move(answer);
                done_ = true;
                if (notifyFd_ >= 0) {
                    const uint64_t one = 1;
                    [[maybe_unused]] const ssize_t n = ::write(notifyFd_, &one, sizeof one);
                }
                done_changed_.notify_all();
                return;
            }
        }
        if (dispose_)
            dispose_(answer);
    }

    const Dispose dispose_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    // Guarded by mutex_.
    int notifyFd_;
    std::optional<T> result_;
    bool done_ = false;
    bool taken_ = false;
    bool abandoned_ = false;
};

}  // namespace kalvren
