// kalvren breakin, built as the module that only that command loads (module.h): Qt D-Bus
// for the logind client, the wizard's countdown texts.
#include <poll.h>
#include <time.h>

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "breakin_log.h"
#include "commands.h"
#include "kalvren.h"
#include "logind.h"
#include "module.h"
#include "outputs.h"
#include "request.h"
#include "signal_texts.h"
#include "start.h"
#include "terminal.h"
#include "wizard.h"
#include "words.h"

namespace cli {
namespace {

// Milliseconds since boot, suspended time included, so that a run whose sleep inhibitor
// was refused still ends at its wall-clock hour after the machine wakes.
long long BootMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What the end action is called in the sentences below, and logind's name for its
// question.
struct EndWords {
    const char* then;      // "then power off"
    const char* doing;     // "power the machine off"
    const char* asked;     // "Asked logind to power the machine off."
    const char* question;  // "CanPowerOff"
};

EndWords WordsOf(EndAction action) {
    switch (action) {
        case EndAction::kShutdown:
            return {"power off", "power the machine off", "Asked logind to power the machine off.",
                    "CanPowerOff"};
        case EndAction::kReboot:
            return {"restart", "restart the machine", "Asked logind to restart the machine.",
                    "CanReboot"};
        case EndAction::kLogoff:
            return {"log off", "end this login session", "Asked logind to end this login session.",
                    "GetSessionByPID"};
        case EndAction::kNothing:
            break;
    }
    return {"nothing", "", "", ""};
}

logind::Action LogindActionOf(EndAction action) {
    return action == EndAction::kReboot   ? logind::Action::kReboot
           : action == EndAction::kLogoff ? logind::Action::kLogOff
                                          : logind::Action::kPowerOff;
}

// Whether the end action can be carried out, asked before any sound: a run that could only
// fail at its end, hours later, is refused now with the reason (false); one that polkit
// will ask a password for is said so and goes on.
bool EndActionPossible(EndAction action) {
    if (action == EndAction::kNothing)
        return true;
    const EndWords words = WordsOf(action);
    QString why;
    const logind::Capability can = logind::Can(LogindActionOf(action), logind::kCanTimeoutMs, &why);
    const std::string reason = Quoted(why.toStdString());
    std::string refusal;
    switch (can) {
        case logind::Capability::kYes:
            return true;
        case logind::Capability::kChallenge:
            std::fprintf(stderr,
                         "kalvren: breakin: the system may ask for a password to %s when the run "
                         "ends (%s: challenge)\n",
                         words.doing, words.question);
            return true;
        case logind::Capability::kNo:
            refusal = action == EndAction::kLogoff
                          ? "there is no login session to end (" + reason + ")"
                          : std::string("logind says this user may not ") + words.doing + " (" +
                                words.question + ": no)";
            break;
        case logind::Capability::kNa:
            refusal =
                std::string("this system cannot ") + words.doing + " (" + words.question + ": na)";
            break;
        case logind::Capability::kUnknown:
            refusal = std::string("logind could not be asked whether it may ") + words.doing +
                      " (" + reason + ")";
            break;
    }
    std::fprintf(stderr, "kalvren: breakin: --then: %s; nothing played\n", refusal.c_str());
    return false;
}

// Carries out the end action once the run is over; false when logind refused it.
bool CarryOut(EndAction action) {
    switch (action) {
        case EndAction::kShutdown:
            return logind::PowerOff();
        case EndAction::kReboot:
            return logind::Reboot();
        case EndAction::kLogoff:
            return logind::LogOff();
        case EndAction::kNothing:
            break;
    }
    return true;
}

// The output as the history names it: the sink the sound reaches.
outputs::Output RunOutput() {
    int chosen = 0;
    const std::string name = kalvren_output_name(&chosen);
    // Asked briefly: a sound server that does not answer must not hold the run's start,
    // during which no stop signal is read; the history then names the default.
    return outputs::RunOutput(name, chosen != 0, outputs::List(std::chrono::milliseconds(500)));
}

}  // namespace

int RunBreakin(const BreakinRequest& request, StopSignals& stop) {
    const std::string description =
        SignalWords(request.signal) + " at " + PeakWords(request.signal);
    const outputs::Output runOutput = RunOutput();
    // Qt D-Bus, under the logind client, wants an application object.
    int argc = 1;
    char name[] = "kalvren";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    if (!EndActionPossible(request.then))
        return kExitFailure;
    const double seconds = request.hours * 3600.0;
    std::printf("Breaking in with %s for %s, then %s\n", description.c_str(),
                LengthWords(seconds).c_str(), WordsOf(request.then).then);
    std::fflush(stdout);
    switch (StartUnlessStopped(request.signal, stop.fd())) {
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
    const auto totalMs = static_cast<qint64>(std::llround(seconds * 1000));
    const QDateTime end = start.addMSecs(totalMs);
    const long long realStart = BootMilliseconds();
    // Once a second of the run's clock, but no faster than the eye can follow when a test
    // speeds the clock up.
    const long long tickMs = std::max(20LL, static_cast<long long>(1000.0 / request.clockScale));
    StatusLine line(stdout);
    BreakinLog log(request, runOutput, line);
    line.Show(CountdownText(totalMs, 0, seconds), 0, BriefCountdownText(totalMs));
    int output = KALVREN_OUTPUT_PLAYING;

    for (long long tick = 1;; ++tick) {
        const long long wait = std::max(0LL, realStart + tick * tickMs - BootMilliseconds());
        pollfd fd{stop.fd(), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(wait));
        if (const int signal = TakeStopSignal(stop.fd()); signal != 0) {
            kalvren_stop();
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
        const auto runMs = static_cast<qint64>(static_cast<double>(realMs) * request.clockScale);
        const QDateTime now = start.addMSecs(runMs);
        const bool ended = wizard::RunHasEnded(now, end);
        if (ended) {
            kalvren_stop();
            inhibitor.Release();
            log.EndAtTime();
        }
        const qint64 leftMs = std::max<qint64>(0, now.msecsTo(end));
        line.Show(CountdownText(leftMs, start.msecsTo(now), seconds), runMs / 1000,
                  BriefCountdownText(leftMs));
        if (!ended) {
            const int state = kalvren_output_state();
            log.Tick(state);
            if (const char* notice = OutputNotice(output, state))
                line.Announce(notice);
            output = state;
            continue;
        }
        line.Finish();
        if (request.then == EndAction::kNothing)
            return 0;
        const EndWords words = WordsOf(request.then);
        if (!CarryOut(request.then)) {
            log.PowerOffRefused();
            std::fprintf(stderr, "kalvren: logind refused to %s\n", words.doing);
            return kExitFailure;
        }
        std::printf("%s\n", words.asked);
        return 0;
    }
}

}  // namespace cli

KALVREN_MODULE_INTERFACE;

KALVREN_MODULE_ENTRY int kalvren_breakin_run(const cli::BreakinRequest& request,
                                             cli::StopSignals& stop) {
    return cli::RunBreakin(request, stop);
}
