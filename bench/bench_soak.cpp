// Soak: the break-in's signal (pink noise, two channels in opposite phase, 44100 Hz,
// 16 bits) loops on a private PulseAudio null sink for ten minutes while the server is
// killed and a new one started on the same socket every two minutes, as a crash or an
// update of a desktop's sound server would. A parec on each server captures the sink's
// monitor from the server's start to its end. Reports:
//  - silence: every stretch without the signal, inside the captures and from the last
//    frame heard on one server to the first heard on the next, in total and the longest;
//  - for each restart, when the engine noticed the loss and when the loop was heard
//    again after the new server was ready (the engine promises 3 s);
//  - frames not in opposite phase (anything in the capture that is not the signal);
//  - the engine's CPU while it loops, as a share of one core: the process's CPU time
//    less this program's main thread, which only runs servers and reads captures;
//  - PlayStop's time at the end, while playing and while waiting for a lost server;
//  - threads and resident memory before and after, so that every reopen leaving
//    something behind shows.
//
// Not part of CI (it takes ten minutes). Usage:
//   build/release/bench/bench_soak [seconds [restart period in seconds]]   (600 120)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kalvren.h"
#include "pulse_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned kRate = 44100;
// A run of exact zeros this long is silence: pink noise never holds 0 in both channels
// for a millisecond.
constexpr size_t kMinGapFrames = kRate / 1000;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU time of every thread but this one, the main thread.
double EngineCpuSeconds() {
    return CpuSeconds(RUSAGE_SELF) - CpuSeconds(RUSAGE_THREAD);
}

long ResidentKb() {
    const std::string status = testfx::ReadFile("/proc/self/status");
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

long Threads() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator{});
}

// One server's life: its capture and when things happened to it.
struct Session {
    Clock::time_point ready;      // the server answers with its sink
    Clock::time_point recording;  // the capture is connected: its first frame is no later
    Clock::time_point playing;    // the engine reported the signal reaching the device again
    std::unique_ptr<testfx::PulseServer::Capture> capture;

    // From the capture.
    bool heard = false;
    double firstHeard = 0;  // seconds after `recording`
    double lastHeard = 0;   // end of the last frame heard, seconds after `recording`
    double gapSeconds = 0;  // silence between the first and the last frame heard
    double longestGap = 0;
    size_t notOpposite = 0;
};

void Analyze(Session& s) {
    const std::string raw = s.capture->Finish();
    s.capture.reset();
    const size_t n = raw.size() / 4;
    auto frame = [&](size_t i) {
        uint32_t f;
        std::memcpy(&f, raw.data() + 4 * i, 4);
        return f;
    };
    size_t first = n, last = 0, run = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t f = frame(i);
        const auto left = static_cast<int16_t>(f & 0xFFFF);
        const auto right = static_cast<int16_t>(f >> 16);
        s.notOpposite += right != -left;
        if (f == 0) {
            ++run;
            continue;
        }
        if (first == n) {
            first = i;
        } else if (run >= kMinGapFrames) {
            const double gap = static_cast<double>(run) / kRate;
            s.gapSeconds += gap;
            s.longestGap = std::max(s.longestGap, gap);
        }
        run = 0;
        last = i;
    }
    if (first == n)
        return;
    s.heard = true;
    s.firstHeard = static_cast<double>(first) / kRate;
    s.lastHeard = static_cast<double>(last + 1) / kRate;
}

bool StartSession(testfx::PulseServer& server, Session& s, int index) {
    s.ready = Clock::now();
    s.capture = server.StartCapture("capture" + std::to_string(index) + ".raw");
    if (!s.capture->WaitConnected()) {
        std::fprintf(stderr, "parec did not connect to server %d\n", index);
        return false;
    }
    s.recording = Clock::now();
    return true;
}

template <class F>
Clock::time_point PollUntil(F done, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline)
            return Clock::time_point{};
        std::this_thread::sleep_for(2ms);
    }
    return Clock::now();
}

double TimedPlayStop() {
    const auto begin = Clock::now();
    PlayStop();
    return Seconds(Clock::now() - begin);
}

}  // namespace

int main(int argc, char** argv) {
    const double totalSeconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    const double periodSeconds = argc > 2 ? std::atof(argv[2]) : 120.0;
    if (!(totalSeconds > 0) || !(periodSeconds > 0)) {
        std::fprintf(stderr, "usage: %s [seconds [restart period in seconds]]\n", argv[0]);
        return 2;
    }
    testfx::PulseServer server(testfx::PulseSinkFormat{kRate, 2, "s16le"});
    if (const std::string error = server.Start(); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    server.ApplyToThisProcess();

    std::vector<Session> sessions(1);
    if (!StartSession(server, sessions[0], 0))
        return 1;
    const long threadsBefore = Threads();
    const auto begin = Clock::now();
    const double cpuBegin = EngineCpuSeconds();
    if (fnKalvrenCreateAndPlay(4, 2, 3, 16, 0, 1, 1.0, 0, 0, 0, 0, nullptr) != 0) {
        std::fprintf(stderr, "the start call failed\n");
        return 1;
    }
    const long residentAfterStart = ResidentKb();
    const long threadsPlaying = Threads();
    std::printf("soak: %.0f s of looping break-in noise, the server restarted every %.0f s\n",
                totalSeconds, periodSeconds);
    std::fflush(stdout);

    const auto end = begin + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(totalSeconds));
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(periodSeconds));
    std::vector<double> lossNoticed;  // seconds from the kill to the WAITING state
    for (auto next = begin + period; next < end; next += period) {
        std::this_thread::sleep_until(next);
        const auto killed = Clock::now();
        server.Kill();
        const auto waiting =
            PollUntil([] { return fnKalvrenGetOutputState() == KALVREN_OUTPUT_WAITING; }, 5s);
        lossNoticed.push_back(waiting == Clock::time_point{} ? -1 : Seconds(waiting - killed));
        if (const std::string error = server.Start(); !error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        sessions.emplace_back();
        if (!StartSession(server, sessions.back(), static_cast<int>(sessions.size() - 1)))
            return 1;
        sessions.back().playing =
            PollUntil([] { return fnKalvrenGetOutputState() == KALVREN_OUTPUT_PLAYING; }, 10s);
        // The old capture is read while the loop plays on; this thread's CPU is not the
        // engine's.
        Analyze(sessions[sessions.size() - 2]);
        std::printf("  restart %zu at %.0f s\n", sessions.size() - 1,
                    Seconds(sessions.back().ready - begin));
        std::fflush(stdout);
    }
    std::this_thread::sleep_until(end);
    const double cpu = EngineCpuSeconds() - cpuBegin;
    const double wall = Seconds(Clock::now() - begin);
    Analyze(sessions.back());
    const long residentEnd = ResidentKb();
    const long threadsEnd = Threads();
    const double stopPlaying = TimedPlayStop();

    // PlayStop while the engine waits for a server that is gone.
    double stopWaiting = -1;
    if (fnKalvrenCreateAndPlay(4, 2, 3, 16, 0, 1, 1.0, 0, 0, 0, 0, nullptr) == 0) {
        std::this_thread::sleep_for(500ms);
        server.Kill();
        if (PollUntil([] { return fnKalvrenGetOutputState() == KALVREN_OUTPUT_WAITING; }, 5s) !=
            Clock::time_point{}) {
            std::this_thread::sleep_for(300ms);
            stopWaiting = TimedPlayStop();
        }
    }
    PlayStop();

    std::printf("\nper server: heard from..to (s after the server was ready), silence inside\n");
    double silence = 0, longest = 0, heardSeconds = 0;
    size_t notOpposite = 0;
    for (size_t i = 0; i < sessions.size(); ++i) {
        const Session& s = sessions[i];
        const double offset = Seconds(s.recording - s.ready);
        std::printf(
            "  server %zu: %s %.3f..%.3f s, %.3f s of silence in gaps (longest %.3f s), "
            "%zu frames not in opposite phase\n",
            i, s.heard ? "heard" : "NOT HEARD", offset + s.firstHeard, offset + s.lastHeard,
            s.gapSeconds, s.longestGap, s.notOpposite);
        silence += s.gapSeconds;
        longest = std::max(longest, s.longestGap);
        notOpposite += s.notOpposite;
        if (s.heard)
            heardSeconds += s.lastHeard - s.firstHeard - s.gapSeconds;
    }
    std::printf(
        "\nrestarts: loss noticed after; state PLAYING and loop heard after the new "
        "server was ready; silence from the last frame heard to the first one\n");
    double longestRestart = 0, slowestResume = 0;
    for (size_t i = 1; i < sessions.size(); ++i) {
        const Session& a = sessions[i - 1];
        const Session& b = sessions[i];
        if (!a.heard || !b.heard) {
            std::printf("  restart %zu: the loop was not heard on both sides\n", i);
            continue;
        }
        const double heardAgain = Seconds(b.recording - b.ready) + b.firstHeard;
        const double gap = Seconds(b.recording - a.recording) + b.firstHeard - a.lastHeard;
        const double playing = b.playing == Clock::time_point{} ? -1 : Seconds(b.playing - b.ready);
        std::printf(
            "  restart %zu: loss noticed %.3f s, PLAYING %.3f s, heard %.3f s, "
            "silence %.3f s\n",
            i, lossNoticed[i - 1], playing, heardAgain, gap);
        silence += gap;
        longest = std::max(longest, gap);
        longestRestart = std::max(longestRestart, gap);
        slowestResume = std::max(slowestResume, heardAgain);
    }

    std::printf("\nsummary over %.1f s (%zu restarts):\n", wall, sessions.size() - 1);
    std::printf("  signal heard             %.1f s\n", heardSeconds);
    std::printf("  silence in total         %.3f s\n", silence);
    std::printf("  longest gap              %.3f s (longest across a restart %.3f s)\n", longest,
                longestRestart);
    std::printf("  slowest resume           %.3f s after the new server was ready (promise 3 s)\n",
                slowestResume);
    std::printf("  not in opposite phase    %zu frames\n", notOpposite);
    std::printf("  engine CPU               %.2f %% of one core (%.2f s)\n", 100.0 * cpu / wall,
                cpu);
    std::printf("  PlayStop while playing   %.2f ms\n", stopPlaying * 1000);
    std::printf("  PlayStop while waiting   %.2f ms\n", stopWaiting * 1000);
    std::printf("  threads                  %ld idle, %ld playing, %ld at the end\n", threadsBefore,
                threadsPlaying, threadsEnd);
    std::printf("  resident memory          %ld kB after the start, %ld kB at the end\n",
                residentAfterStart, residentEnd);
    return 0;
}
