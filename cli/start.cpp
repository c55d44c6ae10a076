#include "start.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "terminal.h"
#include "words.h"

namespace cli {
namespace {

// After the engine's own warning of an open failure: which output, why, and where the
// outputs are listed.
void ExplainOpenFailure() {
    const std::string reason = kalvren_open_failure();
    if (reason.empty())
        return;
    std::fprintf(stderr, "kalvren: output %s: %s; \"kalvren devices\" lists the outputs\n",
                 Quoted(kalvren_output_name(nullptr)).c_str(), Escaped(reason).c_str());
}

}  // namespace

StartOutcome StartUnlessStopped(const KalvrenSignal& signal, int stopFd) {
    // A stop that came before the call (while the command got ready) needs no start.
    if (TakeStopSignal(stopFd) != 0)
        return StartOutcome::kStopped;
    const int doneFd = eventfd(0, EFD_CLOEXEC);
    if (doneFd < 0)
        throw std::runtime_error("cannot create an eventfd");
    int result = -1;
    // The thread inherits the blocked stop signals, so they keep coming to stopFd.
    std::thread starter([&] {
        result = kalvren_play(&signal);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(doneFd, &one, sizeof one);
    });
    bool stopped = false;
    for (;;) {
        pollfd fds[] = {{stopFd, POLLIN, 0}, {doneFd, POLLIN, 0}};
        // Once stopped, the stop is made again until the call returns: a stop made before
        // the call had claimed the engine found it idle and voided nothing.
        if (::poll(fds, 2, stopped ? 10 : -1) < 0 && errno != EINTR)
            break;
        // A stop that comes with the end of the call still stops: the user asked for it.
        if (!stopped && TakeStopSignal(stopFd) != 0)
            stopped = true;
        if (stopped)
            kalvren_stop();
        if (fds[1].revents != 0)
            break;
    }
    starter.join();
    ::close(doneFd);
    // Once more after the join: a stop that came before the call had claimed the engine
    // found it idle and voided nothing, so the call may have gone on to play.
    if (stopped || result != 0)
        kalvren_stop();
    if (stopped)
        return StartOutcome::kStopped;
    if (result != 0) {
        ExplainOpenFailure();
        return StartOutcome::kFailed;
    }
    return StartOutcome::kPlaying;
}

}  // namespace cli
