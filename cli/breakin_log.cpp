/*
 * Passes a run's start, ticks and end to the history recorder, keeping the last ticked output
 * state for an end by time and showing the recorder's notices through the status line.
 */
#include "breakin_log.h"

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "kalvren.h"
#include "outside_text.h"
#include "signal_words.h"

namespace cli {

history::RunEnd EndBySignal(int signal) {
    return signal == SIGHUP ? history::RunEnd::kProgramClosed : history::RunEnd::kStopped;
}

BreakinLog::BreakinLog(const BreakinRequest& request, const outputs::Output& output,
                       StatusLine& line)
    : request_(request), line_(line), lastState_(KALVREN_OUTPUT_PLAYING) {
    // Read once, so that the planned end lies exactly `length` after the recorded start.
    const history::Instant now = history::Instant::Now();
    // The end as it really comes: a test's faster clock ends the run sooner.
    const auto length = std::chrono::duration_cast<history::WallTime::duration>(
        std::chrono::duration<double>(request.hours * 3600.0 / request.clockScale));
    // Three hours at a clockScale of 60 plan an end 10800 / 60 = 180 seconds after the start.
    recorder_.BeginRun(
        {output.name, output.description, "kalvren breakin", now.wall, now.wall + length,
         corvane::DbfsOf(request.signal.level, request.signal.bits)},
        now);
}

void BreakinLog::Tick(int outputState) {
    recorder_.Tick(history::Instant::Now(), outputState);
    // EndAtTime and PowerOffRefused get no state of their own and use this one; before the first
    // tick it is KALVREN_OUTPUT_PLAYING.
    lastState_ = outputState;
    Tell();
}

void BreakinLog::EndAtTime() {
    // The flag is true for a shutdown only; a restart or log-off ends like a run with no end
    // action.
    recorder_.End(history::EndAtTime(lastState_, request_.then == EndAction::kShutdown),
                  history::Instant::Now());
    Tell();
}

void BreakinLog::PowerOffRefused() {
    // Comes after EndAtTime has already given an end, and gives another from the same state with
    // the shutdown flag false.
    recorder_.End(history::EndAtTime(lastState_, false), history::Instant::Now());
}

void BreakinLog::Stopped(int signal) {
    recorder_.End(EndBySignal(signal), history::Instant::Now());
    Tell();
}

void BreakinLog::Tell() {
    // The constructor does not call this, so a notice from BeginRun waits for the first tick or
    // end.
    if (const auto notice = recorder_.TakeNotice())
        line_.Announce("kalvren: " + corvane::Escaped(*notice), stderr);
}

}  // namespace cli
