// What the commands share at the terminal: the stop signals read from a descriptor
// instead of a handler, and a status line rewritten in place.
#pragma once

#include <cstdio>
#include <string>

#include "duration.h"

namespace cli {

// The number of a signal waiting on the signalfd `fd`, consuming it, or 0.
int TakeStopSignal(int fd);

// SIGINT, SIGTERM and SIGHUP (unless ignored, as under nohup), blocked for the whole
// process and read from a signalfd, so that
// stopping runs as ordinary code on the thread that waits. Construct it first in main,
// before any thread starts: threads inherit the blocked set.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int fd() const { return fd_; }
    // The number of a stop signal that has arrived, consuming it, or 0.
    int Take() { return TakeStopSignal(fd_); }

  private:
    int fd_ = -1;
};

// One line of status rewritten in place with a carriage return; Finish ends it with a
// line feed so that what follows starts on a line of its own.
class StatusLine {
  public:
    explicit StatusLine(FILE* out) : out_(out) {}
    ~StatusLine() { Finish(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    void Show(const std::string& text);
    void Finish();
    // Prints `message` on a line of its own and shows the status again below it.
    void Announce(const std::string& message);

  private:
    FILE* out_;
    std::string text_;
    bool open_ = false;
};

// The line to print when the engine's output state (a KALVREN_OUTPUT_ code) goes from
// `previous` to `current`, or null: the output was lost, or it is back.
const char* OutputNotice(int previous, int current);

// "[#####-----]  50% " + label, `width` marks wide, for a fraction in [0, 1].
std::string ProgressText(double fraction, const std::string& label, int width = 30);

// Lengths in the status lines are written as in the program's countdown.
using corvane::Duration;

}  // namespace cli
