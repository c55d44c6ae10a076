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

// A status that changes (the elapsed time, a countdown, a progress bar). On a terminal it
// is one line rewritten in place with a carriage return, cut to the terminal's width so
// that it never wraps onto a second line. Anywhere else (a file, a pipe, the journal) it is
// written as plain lines, one a minute of the status's own clock, and the last one shown
// when it finishes. Finish ends it, so that what follows starts on a line of its own.
class StatusLine {
  public:
    // Looks at `out`: a terminal, and how wide, or none.
    explicit StatusLine(FILE* out);
    // For tests: `columns` wide a terminal (0 when its width is unknown), or, below 0, none.
    StatusLine(FILE* out, int columns) : out_(out), terminal_(columns >= 0), columns_(columns) {}
    ~StatusLine() { Finish(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // Shows `text`, or `brief` on a terminal too narrow for `text`. `seconds` is the
    // status's clock: a plain line is written when it enters a new minute.
    void Show(const std::string& text, long long seconds = 0, const std::string& brief = "");
    void Finish();
    // Prints `message` on a line of its own, on `to` (the status's own stream when null);
    // on a terminal the status shows again below it.
    void Announce(const std::string& message, FILE* to = nullptr);

  private:
    int Columns() const;

    FILE* out_;
    bool terminal_;
    int columns_ = -1;  // fixed by a test; otherwise asked of the terminal each time
    // What is on the terminal's line, or the latest text shown and not yet written.
    std::string text_;
    std::string brief_;
    std::string shown_;
    bool open_ = false;
    long long minute_ = -1;  // the minute of the last plain line written
};

// What fits a terminal line `columns` wide without wrapping (one column is kept free for
// the cursor): `text`, else `brief`, else the shorter of them cut with an ellipsis. A
// width of 0 or less is unknown: `text` as it is.
std::string FitToWidth(const std::string& text, const std::string& brief, int columns);

// The line to print when the engine's output state (a KALVREN_OUTPUT_ code) goes from
// `previous` to `current`, or null: the output was lost, or it is back.
const char* OutputNotice(int previous, int current);

// "[#####-----]  50% " + label, `width` marks wide, for a fraction in [0, 1].
std::string ProgressText(double fraction, const std::string& label, int width = 30);

// Lengths in the status lines are written as in the program's countdown.
using corvane::Duration;

}  // namespace cli
