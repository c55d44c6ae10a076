// kalvren breakin, built as the module that only that command loads (breakin_module.h).
#include <poll.h>
#include <time.h>

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <cstdio>
#include <string>

#include "breakin_log.h"
#include "breakin_module.h"
#include "kalvren.h"
#include "logind.h"
#include "request.h"
#include "terminal.h"
#include "wizard.h"

namespace cli {
namespace {

// Milliseconds since boot, suspended time included, so that a run whose sleep inhibitor
// was refused still ends at its wall-clock hour after the machine wakes.
long long BootMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The countdown for a terminal too narrow for the wizard's line: the time left alone.
std::string BriefCountdown(const QDateTime& now, const QDateTime& end) {
    return (wizard::FormatDuration(now.msecsTo(end)) + QStringLiteral(" left")).toStdString();
}

int RunBreakin(const BreakinHost& host) {
    // Qt D-Bus, under the logind client, wants an application object.
    int argc = 1;
    char name[] = "kalvren";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    std::printf("Breaking in with %s for %d hour(s), then %s\n", host.description, host.hours,
                host.shutdownAtEnd ? "shutting down" : "doing nothing");
    std::fflush(stdout);
    switch (host.start(host.call, host.stopFd)) {
        case StartOutcome::kPlaying:
            break;
        case StartOutcome::kFailed:
            return kExitFailure;
        case StartOutcome::kStopped:
            std::printf("Stopped.\n");
            return 0;
    }
    logind::InhibitorLock inhibitor = logind::Inhibit();
    if (!inhibitor.held()) {
        std::fprintf(stderr,
                     "kalvren: logind did not grant the sleep inhibitor; the machine may sleep "
                     "during the run\n");
    }

    const QDateTime start = QDateTime::currentDateTime();
    const QDateTime end = start.addSecs(qint64{host.hours} * 3600);
    const long long realStart = BootMilliseconds();
    // Once a second of the run's clock, but no faster than the eye can follow when a test
    // speeds the clock up.
    const long long tickMs = std::max(20LL, static_cast<long long>(1000.0 / host.clockScale));
    StatusLine line(stdout);
    BreakinLog log(host, line);
    line.Show(wizard::StartCountdownText(host.hours).toStdString(), 0,
              BriefCountdown(start, end));
    int output = KALVREN_OUTPUT_PLAYING;

    for (long long tick = 1;; ++tick) {
        const long long wait = std::max(0LL, realStart + tick * tickMs - BootMilliseconds());
        pollfd fd{host.stopFd, POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(wait));
        if (const int signal = TakeStopSignal(host.stopFd); signal != 0) {
            host.playStop();
            inhibitor.Release();
            log.Stopped(signal);
            line.Finish();
            std::printf("Stopped.\n");
            return 0;
        }
        if (BootMilliseconds() < realStart + tick * tickMs)
            continue;
        const long long realMs = BootMilliseconds() - realStart;
        // After a stall (a suspended machine) the next tick is the next one due, not
        // every one missed.
        tick = std::max(tick, realMs / tickMs);
        const auto runMs = static_cast<qint64>(static_cast<double>(realMs) * host.clockScale);
        const QDateTime now = start.addMSecs(runMs);
        const bool ended = wizard::RunHasEnded(now, end);
        if (ended) {
            host.playStop();
            inhibitor.Release();
            log.EndAtTime();
        }
        line.Show(wizard::TickText(now, start, end).toStdString(), runMs / 1000,
                  BriefCountdown(now, end));
        if (!ended) {
            const int state = host.outputState();
            log.Tick(state);
            if (const char* notice = OutputNotice(output, state))
                line.Announce(notice);
            output = state;
            continue;
        }
        line.Finish();
        if (host.shutdownAtEnd) {
            if (!logind::PowerOff()) {
                log.PowerOffRefused();
                std::fprintf(stderr, "kalvren: logind refused to power the machine off\n");
                return kExitFailure;
            }
            std::printf("Asked logind to power the machine off.\n");
        }
        return 0;
    }
}

}  // namespace
}  // namespace cli

extern "C" __attribute__((visibility("default"))) int kalvren_breakin_run(
    const cli::BreakinHost* host) {
    if (host == nullptr || host->version != cli::kBreakinModuleVersion) {
        std::fprintf(stderr, "kalvren: breakin: its module belongs to another kalvren build\n");
        return cli::kExitFailure;
    }
    return cli::RunBreakin(*host);
}
