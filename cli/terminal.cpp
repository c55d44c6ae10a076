#include "terminal.h"

#include <signal.h>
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
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
        sigaddset(&set, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        throw std::runtime_error("cannot block the stop signals");
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("cannot read the stop signals from a signalfd");
}

StopSignals::~StopSignals() {
    ::close(fd_);
}

int TakeStopSignal(int fd) {
    signalfd_siginfo info;
    if (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        return static_cast<int>(info.ssi_signo);
    return 0;
}

void StatusLine::Show(const std::string& text) {
    // Blanks over whatever a longer earlier text left behind.
    const size_t blanks = open_ && text_.size() > text.size() ? text_.size() - text.size() : 0;
    std::fprintf(out_, "\r%s%*s", text.c_str(), static_cast<int>(blanks), "");
    std::fflush(out_);
    text_ = text;
    open_ = true;
}

void StatusLine::Finish() {
    if (open_) {
        std::fputc('\n', out_);
        std::fflush(out_);
    }
    open_ = false;
}

void StatusLine::Announce(const std::string& message) {
    const bool shown = open_;
    Finish();
    std::fprintf(out_, "%s\n", message.c_str());
    std::fflush(out_);
    if (shown)
        Show(text_);
}

const char* OutputNotice(int previous, int current) {
    if (current == KALVREN_OUTPUT_WAITING && previous != KALVREN_OUTPUT_WAITING)
        return "Sound output lost: waiting for the sound device\u2026";
    if (previous == KALVREN_OUTPUT_WAITING && current == KALVREN_OUTPUT_PLAYING)
        return "Sound output is back.";
    return nullptr;
}

std::string ProgressText(double fraction, const std::string& label, int width) {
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
