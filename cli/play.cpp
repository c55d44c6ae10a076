#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "check_steps.h"
#include "commands.h"
#include "kalvren.h"
#include "signal_texts.h"
#include "start.h"

namespace cli {
namespace {

// Signals shorter than this end before a status line would tell the user anything.
constexpr int kElapsedFromSeconds = 5;

void PrintWarning(const char* message) {
    std::fprintf(stderr, "%s\n", message);
}

// The end of a signal that does not loop, as the engine's end handler tells it: on a
// device thread, which only marks it and wakes the waiting thread through an eventfd.
// The waiting thread then has kalvren_stop close the device, once its last blocks have
// played, so that the process neither exits before the device is closed nor closes it
// from the device's own notice.
class EndOfPlay {
  public:
    EndOfPlay() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        kalvren_set_end_handler(&EndOfPlay::Ended, this);
    }
    ~EndOfPlay() {
        kalvren_set_end_handler(nullptr, nullptr);
        ::close(fd_);
    }
    EndOfPlay(const EndOfPlay&) = delete;
    EndOfPlay& operator=(const EndOfPlay&) = delete;

    int fd() const { return fd_; }

    // Closes the ended signal's device once the end has come: true when the signal has
    // ended.
    bool Finish() {
        if (!ended_.exchange(false))
            return false;
        kalvren_stop();
        return true;
    }

  private:
    static void Ended(void* user) {
        auto* self = static_cast<EndOfPlay*>(user);
        self->ended_.store(true);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(self->fd_, &one, sizeof one);
    }

    int fd_;
    std::atomic<bool> ended_{false};
};

}  // namespace

void ReportEngineWarnings() {
    fnKalvrenSetWarningHandler(&PrintWarning);
}

namespace {

// How one signal's play ended.
enum class PlayEnd { kEnded, kStopped, kFailed };

// Plays `signal`, `seconds` long, until it ends or a stop signal comes, telling on lines of
// their own when the output is lost and when it is back; with `showStatus`, what plays
// and how long it has left below.
PlayEnd PlayToEnd(const KalvrenSignal& signal, double seconds, StopSignals& stop, bool showStatus) {
    EndOfPlay end;
    switch (StartUnlessStopped(signal, stop.fd())) {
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
    if (kalvren_signal_frames(&signal) == 0) {
        kalvren_stop();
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
            const StatusText status = PlayStatus(signal, seconds, static_cast<double>(whole));
            line.Show(status.text, whole, status.brief);
            shown = whole;
        }
        const auto nextSecond = std::chrono::seconds(whole + 1) - elapsed;
        const int timeout = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(nextSecond).count() + 1);
        pollfd fds[] = {{stop.fd(), POLLIN, 0}, {end.fd(), POLLIN, 0}};
        ::poll(fds, 2, timeout);
        if (stop.Take() != 0) {
            kalvren_stop();
            // The signal may have ended on its own meanwhile; its device closes too.
            end.Finish();
            line.Finish();
            return PlayEnd::kStopped;
        }
        if (end.Finish()) {
            line.Finish();
            return PlayEnd::kEnded;
        }
        const int now = kalvren_output_state();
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

int RunPlay(const PlayRequest& request, StopSignals& stop) {
    const KalvrenSignal& signal = request.signal;
    const double seconds = request.seconds;
    std::printf("Playing %s\n", Describe(signal, seconds).c_str());
    std::fflush(stdout);
    return ExitAfter(
        PlayToEnd(signal, seconds, stop, signal.loop || seconds >= kElapsedFromSeconds));
}

int RunCheck(const CheckRequest& request, StopSignals& stop) {
    const KalvrenSignal& signal = request.signal;
    const std::string rounds = request.rounds == 0   ? "until stopped"
                               : request.rounds == 1 ? "once"
                                                     : std::to_string(request.rounds) + " times";
    std::printf("Checking the stereo pair, 2 s of pink noise a step at %u Hz, %d bits, %s, %s\n",
                static_cast<unsigned>(signal.rate), signal.bits,
                LevelText(signal.level, signal.bits).c_str(), rounds.c_str());
    const std::vector<CheckStep> steps = CheckSteps(signal);
    for (int round = 0; request.rounds == 0 || round < request.rounds; ++round) {
        for (const CheckStep& step : steps) {
            std::printf("%s\n", step.announcement);
            std::fflush(stdout);
            const PlayEnd end = PlayToEnd(step.signal, step.signal.seconds, stop, false);
            if (end != PlayEnd::kEnded)
                return ExitAfter(end);
        }
    }
    return 0;
}

}  // namespace cli
