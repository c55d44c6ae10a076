#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "playback.h"
#include "prompt.h"
#include "start.h"

namespace cli {
namespace {

// Signals shorter than this end before a status line would tell the user anything.
constexpr int kElapsedFromSeconds = 5;

void PrintWarning(const char* message) {
    std::fprintf(stderr, "%s\n", message);
}

// Where the engine hands the end of a signal that does not loop. The job closes the
// device once its last blocks have played; it runs here, on the waiting thread, so the
// process neither exits before the device is closed nor closes it from the device's own
// notice.
class EndOfPlay {
  public:
    EndOfPlay() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        kalvren::SetEndOfPlayDispatcher([this](kalvren::EndOfPlayJob job) {
            {
                std::lock_guard lock(mutex_);
                job_ = std::move(job);
            }
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
        });
    }
    ~EndOfPlay() {
        kalvren::SetEndOfPlayDispatcher({});
        ::close(fd_);
    }
    EndOfPlay(const EndOfPlay&) = delete;
    EndOfPlay& operator=(const EndOfPlay&) = delete;

    int fd() const { return fd_; }

    // Runs the job once it has come: true when the signal has ended.
    bool Finish() {
        std::optional<kalvren::EndOfPlayJob> job;
        {
            std::lock_guard lock(mutex_);
            job.swap(job_);
        }
        if (!job)
            return false;
        job->Run();
        return true;
    }

  private:
    int fd_;
    std::mutex mutex_;
    std::optional<kalvren::EndOfPlayJob> job_;
};

}  // namespace

void ReportEngineWarnings() {
    kalvren::SetWarningHandler(&PrintWarning);
}

namespace {

// How one signal's play ended.
enum class PlayEnd { kEnded, kStopped, kFailed };

// Plays `call`, `seconds` long, until it ends or a stop signal comes, telling on lines of
// their own when the output is lost and when it is back; with `showStatus`, what plays
// and how long it has left below.
PlayEnd PlayToEnd(const kalvren::StartRequest& call, double seconds, StopSignals& stop,
                  bool showStatus) {
    EndOfPlay end;
    switch (StartUnlessStopped(call, stop.fd())) {
        case StartOutcome::kPlaying:
            break;
        case StartOutcome::kFailed:
            return PlayEnd::kFailed;
        case StartOutcome::kStopped:
            // A short signal may have played out before the stop; its device closes too.
            end.Finish();
            return PlayEnd::kStopped;
    }
    // A signal of no length queues nothing, so no block comes back to end it.
    if (kalvren::FramesOf(call) == 0) {
        kalvren::PlayStop();
        return PlayEnd::kEnded;
    }

    const auto started = std::chrono::steady_clock::now();
    StatusLine line(stdout);
    long long shown = -1;
    int output = KALVREN_OUTPUT_PLAYING;
    for (;;) {
        const auto elapsed = std::chrono::steady_clock::now() - started;
        const long long whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
        if (showStatus && whole != shown) {
            const StatusText status = PlayStatus(call, seconds, static_cast<double>(whole));
            line.Show(status.text, whole, status.brief);
            shown = whole;
        }
        const auto nextSecond = std::chrono::seconds(whole + 1) - elapsed;
        const int timeout = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(nextSecond).count() + 1);
        pollfd fds[] = {{stop.fd(), POLLIN, 0}, {end.fd(), POLLIN, 0}};
        ::poll(fds, 2, timeout);
        if (stop.Take() != 0) {
            kalvren::PlayStop();
            // The signal may have ended on its own meanwhile; its device closes too.
            end.Finish();
            line.Finish();
            return PlayEnd::kStopped;
        }
        if (end.Finish()) {
            line.Finish();
            return PlayEnd::kEnded;
        }
        const int now = kalvren::GetOutputState();
        if (const char* notice = OutputNotice(output, now))
            line.Announce(notice);
        output = now;
    }
}

// The exit status after a play that ended as `end`, saying so when it was stopped.
int ExitAfter(PlayEnd end) {
    switch (end) {
        case PlayEnd::kEnded:
            return 0;
        case PlayEnd::kStopped:
            std::printf("Stopped.\n");
            return 0;
        case PlayEnd::kFailed:
            break;
    }
    return kExitFailure;
}

}  // namespace

int RunPlay(const Request& request, StopSignals& stop) {
    const kalvren::StartRequest& call = request.call;
    const double seconds = request.seconds;
    std::printf("Playing %s\n", Describe(call, seconds).c_str());
    std::fflush(stdout);
    return ExitAfter(PlayToEnd(call, seconds, stop, call.bLoop || seconds >= kElapsedFromSeconds));
}

int RunCheck(const Request& request, StopSignals& stop) {
    const kalvren::StartRequest& call = request.call;
    const std::string rounds = request.rounds == 0   ? "until stopped"
                               : request.rounds == 1 ? "once"
                                                     : std::to_string(request.rounds) + " times";
    std::printf("Checking the stereo pair, 2 s of pink noise a step at %u Hz, %d bits, %s, %s\n",
                kalvren::RateFromIndex(call.nRateIndex), call.nBitsPerSample,
                LevelText(call.dLevel, call.nBitsPerSample).c_str(), rounds.c_str());
    const std::vector<CheckStep> steps = CheckSteps(call);
    for (int round = 0; request.rounds == 0 || round < request.rounds; ++round) {
        for (const CheckStep& step : steps) {
            std::printf("%s\n", step.announcement);
            std::fflush(stdout);
            const PlayEnd end = PlayToEnd(step.call, step.call.nSeconds, stop, false);
            if (end != PlayEnd::kEnded)
                return ExitAfter(end);
        }
    }
    return 0;
}

}  // namespace cli
