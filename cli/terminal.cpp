/*
 * Lets a command take stop signals by reading a descriptor, and keeps a changing status readable
 * on a terminal or in plain output. StopSignals blocks the signals and opens the descriptor that
 * TakeStopSignal reads. In StatusLine, Show remembers the full text and what was really written;
 * Finish and Announce rely on both to end the line, or to end it and draw it again. FitToWidth
 * does the cutting, counting characters and not bytes.
 */
#include "terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "kalvren.h"

namespace cli {

StopSignals::StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A hang-up stops too, unless it is ignored (nohup): a blocked signal is queued even
    // when ignored, so it would otherwise stop a command meant to outlive its terminal.
    struct sigaction hangup {};
    // With a null new action, sigaction only reads the current one and changes nothing.
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
        sigaddset(&set, SIGHUP);
    // Blocking comes before the signalfd: a signal that is not blocked would take its default
    // action and end the process instead of waiting to be read.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        throw std::runtime_error("cannot block the stop signals");
    // Non-blocking, so that TakeStopSignal can return 0 at once when no signal waits.
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("cannot read the stop signals from a signalfd");
}

// The signals stay blocked after this, so a later one stays pending and does not end the process.
StopSignals::~StopSignals() {
    ::close(fd_);
}

int TakeStopSignal(int fd) {
    signalfd_siginfo info;
    // One read takes one signal; when none waits the read fails, which counts as 0.
    if (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        return static_cast<int>(info.ssi_signo);
    return 0;
}

namespace {

// Columns a UTF-8 text takes: one for each character.
size_t ColumnsOf(const std::string& text) {
    // Bytes of the form 10xxxxxx continue a character and are skipped, so the three bytes of an
    // ellipsis count as one column.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The first `columns` characters of a UTF-8 text.
std::string FirstColumns(const std::string& text, size_t columns) {
    size_t end = 0;
    for (size_t taken = 0; end < text.size(); ++end) {
        if ((text[end] & 0xC0) != 0x80 && taken++ == columns)
            break;
    }
    return text.substr(0, end);
}

}  // namespace

std::string FitToWidth(const std::string& text, const std::string& brief, int columns) {
    if (columns <= 0)
        return text;
    const size_t room = static_cast<size_t>(columns - 1);
    if (ColumnsOf(text) <= room)
        return text;
    const std::string& shorter =
        !brief.empty() && ColumnsOf(brief) < ColumnsOf(text) ? brief : text;
    if (ColumnsOf(shorter) <= room)
        return shorter;
    // The ellipsis takes one column of the room: at 10 columns the room is 9, so 8 characters are
    // kept.
    return room == 0 ? "" : FirstColumns(shorter, room - 1) + "\u2026";
}

StatusLine::StatusLine(FILE* out) : out_(out), terminal_(::isatty(::fileno(out)) == 1) {}

int StatusLine::Columns() const {
    if (columns_ >= 0)
        return columns_;
    // Asked anew on each call, so a resized terminal counts from the next Show. A failure gives 0,
    // which FitToWidth takes as unknown and cuts nothing.
    winsize size{};
    if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

void StatusLine::Show(const std::string& text, long long seconds, const std::string& brief) {
    text_ = text;
    brief_ = brief;
    if (!terminal_) {
        // Going from 59 to 60 seconds writes a line, and so does the first Show after Finish;
        // texts in between stay in text_ only.
        if (seconds / 60 != minute_ || !open_) {
            std::fprintf(out_, "%s\n", text.c_str());
            std::fflush(out_);
            minute_ = seconds / 60;
            shown_ = text;
        }
        open_ = true;
        return;
    }
    const std::string line = FitToWidth(text, brief, Columns());
    // Blanks over whatever a longer earlier line left behind.
    const size_t before = open_ ? ColumnsOf(shown_) : 0;
    const size_t now = ColumnsOf(line);
    const int blanks = static_cast<int>(before > now ? before - now : 0);
    // The empty string padded to `blanks` wipes the old tail: 15 columns over 20 get 5 blanks.
    std::fprintf(out_, "\r%s%*s", line.c_str(), blanks, "");
    std::fflush(out_);
    shown_ = line;
    open_ = true;
}

void StatusLine::Finish() {
    if (open_) {
        if (terminal_) {
            std::fputc('\n', out_);
        } else if (shown_ != text_) {
            // Writes the last status if the once-a-minute rule had held it back.
            std::fprintf(out_, "%s\n", text_.c_str());
        }
        std::fflush(out_);
    }
    // A second Finish, such as the destructor's, then does nothing.
    open_ = false;
    minute_ = -1;
}

void StatusLine::Announce(const std::string& message, FILE* to) {
    // Saved first, since Finish clears open_ but keeps the texts needed to draw the status again.
    const bool shown = open_;
    if (terminal_)
        Finish();
    to = to ? to : out_;
    std::fprintf(to, "%s\n", message.c_str());
    std::fflush(to);
    if (terminal_ && shown) {
        // A copy, because Show assigns to text_ while reading its argument.
        const std::string text = text_;
        Show(text, 0, brief_);
    }
}

const char* OutputNotice(int previous, int current) {
    if (current == KALVREN_OUTPUT_WAITING && previous != KALVREN_OUTPUT_WAITING)
        return "Sound output lost: waiting for the sound device\u2026";
    if (previous == KALVREN_OUTPUT_WAITING && current == KALVREN_OUTPUT_PLAYING)
        return "Sound output is back.";
    return nullptr;
}

std::string ProgressText(double fraction, const std::string& label, int width) {
    // The clamp keeps both mark counts from going negative. Truncation leaves the bar short of
    // full until the end: 0.999 of 30 marks gives 29 and 99%.
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int filled = static_cast<int>(fraction * width);
    std::string text(1, '[');
    text.append(static_cast<size_t>(filled), '#');
    text.append(static_cast<size_t>(width - filled), '-');
    char percent[16];
    std::snprintf(percent, sizeof percent, "] %3d%% ", static_cast<int>(fraction * 100));
    text += percent;
    text += label;
    return text;
}

}  // namespace cli
