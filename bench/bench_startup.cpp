// Start-up of bralo against the least a Qt 6 program needs for the same window
// (minimal_frameless: a frameless 592 x 400 QWidget), both started on one private Xvfb
// with a tray host (trayer) and a session bus of its own, as on a desktop. A third
// program, minimal_frameless --about-text, is that window with bralo's about text in its
// font: the one text of bralo's first frame, and what drawing it costs any program.
//
// One iteration starts the three programs, one after the other, and takes of each:
//  - the time from just before the process is spawned to its main window's first frame
//    painted and flushed (the program writes the monotonic clock then; bralo under
//    BRALO_EXIT_AFTER_FIRST_PAINT, after its splash window and the main window's creation;
//    the time to the splash window's first frame is shown beside it),
//  - its peak resident memory (the child's ru_maxrss).
// bralo puts its tray icon in the tray right after that first frame, so neither figure
// holds the tray's registration.
// Targets: bralo's time at most 1.3 times the minimal window's (the median of the
// iterations' ratios), its median peak memory at most 10 MB above the minimal window's;
// the summary after the table says whether they hold, and gives the same ratio for the
// window with the about text.
//
//   ./build/release/bench/bench_startup     (15 iterations)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "private_dbus.h"
#include "process.h"
#include "xvfb_server.h"

namespace {

constexpr int kRuns = 15;
constexpr double kTimeRatioTarget = 1.3;
constexpr double kExtraMemoryTargetMb = 10.0;

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The display, tray host and session bus every start shares; built at the first use.
class Desktop {
  public:
    Desktop() {
        const std::string runtime = dir_.PrivateDir("runtime");
        env_ = {{"DISPLAY", x_.display()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"XDG_RUNTIME_DIR", runtime},
                {"HOME", dir_.path().string()},
                {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                {"WAYLAND_DISPLAY", ""},
                {"KALVREN_ALSA_DEVICE", "null"},
                {"BRALO_EXIT_AFTER_FIRST_PAINT", "1"}};
        tray_.emplace(
            std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                     "pixel", "--width", "100", "--height", "24"},
            testfx::EnvOverrides{{"DISPLAY", x_.display()}});
    }

    const testfx::EnvOverrides& env() const { return env_; }
    std::string LogFile() const { return dir_ / "program.log"; }

  private:
    testfx::XvfbServer x_{1024, 768};
    testfx::TempDir dir_;
    testfx::PrivateSessionBus bus_;
    std::optional<testfx::Process> tray_;
    testfx::EnvOverrides env_;
};

Desktop& SharedDesktop() {
    static Desktop desktop;
    return desktop;
}

struct Start {
    double seconds = 0;        // spawn to the main window's first frame
    double peakMb = 0;         // peak resident memory
    double splashSeconds = 0;  // spawn to the splash window's first frame; 0 without one
};

// The clock a program wrote after `marker`, in nanoseconds; 0 when it did not.
long long Marked(const std::string& output, const std::string& marker) {
    const auto at = output.find(marker + " ");
    return at == std::string::npos ? 0 : std::atoll(output.c_str() + at + marker.size() + 1);
}

// Runs `command` until its program has painted its first frame and ended; nullopt when it
// did not.
std::optional<Start> RunOnce(const std::vector<std::string>& command, std::string& error) {
    const std::string& program = command.front();
    Desktop& desktop = SharedDesktop();
    const std::string log = desktop.LogFile();
    std::remove(log.c_str());

    const std::vector<std::string> envStrings = testfx::MergedEnvironment(desktop.env());
    const std::vector<char*> envp = testfx::CStrings(envStrings);
    const std::vector<char*> argv = testfx::CStrings(command);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    pid_t pid = -1;
    const long long spawned = MonotonicNs();
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = "cannot start " + program;
        return std::nullopt;
    }

    // The program ends by itself after its first frame; a hung one fails the run.
    int status = 0;
    rusage usage{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t done = 0;
    while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (done == 0) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        error = program + " did not end after its first frame";
        return std::nullopt;
    }

    const std::string output = testfx::ReadFile(log);
    const long long painted = Marked(output, "main-paint-ns");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || painted == 0) {
        error = program + " reported no first frame:\n" + output;
        return std::nullopt;
    }
    const long long splash = Marked(output, "splash-paint-ns");
    return Start{static_cast<double>(painted - spawned) * 1e-9,
                 static_cast<double>(usage.ru_maxrss) / 1024.0,
                 splash ? static_cast<double>(splash - spawned) * 1e-9 : 0.0};
}

// The programs each iteration starts, by the name the summary gives them.
struct Program {
    std::string name;
    std::vector<std::string> command;
};

const std::vector<Program>& Programs() {
    static const std::vector<Program> programs = {
        {"bralo", {BRALO_PATH}},
        {"minimal_frameless", {MINIMAL_FRAMELESS_PATH}},
        {"with_about_text", {MINIMAL_FRAMELESS_PATH, "--about-text"}},
    };
    return programs;
}

std::map<std::string, std::vector<Start>> gStarts;
// Each iteration's ratio of the first program's time over the second's, by pair of names.
std::map<std::pair<std::string, std::string>, std::vector<double>> gRatios;

// One iteration starts the programs one right after the other, the order turned round
// every time: a machine whose speed drifts (other load, a busy host) then slows them
// alike, and an iteration's ratios stay fair where medians of separate series would not.
void BM_FirstPaint(benchmark::State& state) {
    const std::vector<Program>& programs = Programs();
    size_t first = 0;
    for (auto _ : state) {
        std::map<std::string, Start> starts;
        std::string error;
        for (size_t i = 0; i < programs.size(); ++i) {
            const Program& program = programs[(first + i) % programs.size()];
            const std::optional<Start> start = RunOnce(program.command, error);
            if (!start)
                break;
            starts[program.name] = *start;
        }
        if (starts.size() != programs.size()) {
            state.SkipWithError(error.c_str());
            break;
        }
        first = (first + 1) % programs.size();
        const Start& bralo = starts["bralo"];
        const Start& minimal = starts["minimal_frameless"];
        const Start& text = starts["with_about_text"];
        state.SetIterationTime(bralo.seconds);
        state.counters["bralo_ms"] = bralo.seconds * 1e3;
        state.counters["reference_ms"] = minimal.seconds * 1e3;
        state.counters["text_ms"] = text.seconds * 1e3;
        state.counters["ratio"] = bralo.seconds / minimal.seconds;
        state.counters["splash_ms"] = bralo.splashSeconds * 1e3;
        state.counters["extra_MB"] = bralo.peakMb - minimal.peakMb;
        for (const auto& [name, start] : starts)
            gStarts[name].push_back(start);
        gRatios[{"bralo", "minimal_frameless"}].push_back(bralo.seconds / minimal.seconds);
        gRatios[{"bralo", "with_about_text"}].push_back(bralo.seconds / text.seconds);
        gRatios[{"with_about_text", "minimal_frameless"}].push_back(text.seconds / minimal.seconds);
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Medians of both programs, their ratio and difference against the targets.
void PrintSummary() {
    std::map<std::string, std::pair<double, double>> medians;
    for (const auto& [name, starts] : gStarts) {
        std::vector<double> seconds, peaks, splashes;
        for (const Start& s : starts) {
            seconds.push_back(s.seconds);
            peaks.push_back(s.peakMb);
            if (s.splashSeconds > 0)
                splashes.push_back(s.splashSeconds);
        }
        medians[name] = {Median(seconds), Median(peaks)};
        std::printf(
            "%-18s median main window's first frame %7.1f ms, median peak memory %6.1f MB "
            "(%zu runs)\n",
            name.c_str(), medians[name].first * 1e3, medians[name].second, starts.size());
        if (!splashes.empty())
            std::printf("%-18s median splash window's first frame %7.1f ms\n", name.c_str(),
                        Median(splashes) * 1e3);
    }
    if (!medians.count("bralo") || !medians.count("minimal_frameless"))
        return;
    for (const auto& [names, ratios] : gRatios)
        std::printf("%s / %s time: %.2fx (median of %zu iterations' ratios)\n", names.first.c_str(),
                    names.second.c_str(), Median(ratios), ratios.size());
    // The median of the iterations' ratios: each iteration ran under the same conditions.
    const double ratio = Median(gRatios[{"bralo", "minimal_frameless"}]);
    const double extraMb = medians["bralo"].second - medians["minimal_frameless"].second;
    std::printf("bralo / minimal_frameless time: %.2fx (target <= %.1fx): %s\n", ratio,
                kTimeRatioTarget, ratio <= kTimeRatioTarget ? "met" : "MISSED");
    std::printf("bralo - minimal_frameless peak memory: %+.1f MB (target <= %.0f MB): %s\n",
                extraMb, kExtraMemoryTargetMb, extraMb <= kExtraMemoryTargetMb ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    // Each program is started once before the runs, so that neither pays for a cold file
    // cache in the figures.
    for (const Program& program : Programs()) {
        std::string error;
        if (!RunOnce(program.command, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    benchmark::RegisterBenchmark("BM_FirstPaint", BM_FirstPaint)
        ->Iterations(1)
        ->Repetitions(kRuns)
        ->ReportAggregatesOnly(true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
