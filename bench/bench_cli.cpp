// The whole kalvren process against sox writing the same file, in the same run. Each
// iteration runs both, one after the other, so a busy machine slows both alike.
//  - A 20 s exponential sweep at 48000 Hz, stereo, 16 bits, both writing to a tmpfs:
//    kalvren at least 2.5 times as fast as sox; the counters say where it stands, by the
//    means and by the medians. On a disk, the fsync that keeps a replaced file safe adds
//    a few milliseconds to kalvren that sox does not spend.
//  - `kalvren --version`, the whole process: under 5 ms by the median.
//  - A 3-hour pink-noise break-in file at 44100 Hz, stereo, 16 bits (1.9 GB): kalvren at
//    least five times as fast, with its peak resident memory (target: under 64 MB).
//
//   ./build/release/bench/bench_cli [--benchmark_filter=Sweep|Version|Pink]
#include <benchmark/benchmark.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "process.h"

namespace {

// Wall time of one run of argv to completion, in seconds; negative when it failed. Its
// peak resident memory in kB goes to *peakKb.
double TimeRun(const std::vector<std::string>& argv, long* peakKb = nullptr) {
    std::vector<char*> args = testfx::CStrings(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (peakKb != nullptr)
        *peakKb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(end - start).count();
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// A directory of its own on the tmpfs at /dev/shm, removed with it; none where /dev/shm
// is no tmpfs.
class TmpfsDir {
  public:
    static std::optional<std::filesystem::path> Make() {
        struct statfs fs {};
        if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC)
            return std::nullopt;
        char pattern[] = "/dev/shm/corvane-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return std::nullopt;
        return std::filesystem::path(pattern);
    }
    explicit TmpfsDir(std::filesystem::path path) : path_(std::move(path)) {}
    ~TmpfsDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TmpfsDir(const TmpfsDir&) = delete;
    TmpfsDir& operator=(const TmpfsDir&) = delete;
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

void BM_SweepFileAgainstSox(benchmark::State& state) {
    const auto tmpfs = TmpfsDir::Make();
    if (!tmpfs) {
        state.SkipWithError("/dev/shm is no tmpfs");
        return;
    }
    const TmpfsDir dir(*tmpfs);
    const std::vector<std::string> kalvren = {KALVREN_CLI_PATH,
                                              "render",
                                              dir / "kalvren.wav",
                                              "--sweep",
                                              "20:20000",
                                              "--scan",
                                              "exp",
                                              "--seconds",
                                              "20",
                                              "--rate",
                                              "48000",
                                              "--channels",
                                              "2",
                                              "--bits",
                                              "16"};
    const std::vector<std::string> sox = {"sox", "-n",   "-r",      "48000",         "-c",
                                          "2",   "-b",   "16",      dir / "sox.wav", "synth",
                                          "20",  "sine", "20-20000"};
    if (TimeRun({"sox", "--version"}) < 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    double kalvrenTotal = 0, soxTotal = 0;
    std::vector<double> kalvrenRuns, soxRuns;
    for (auto _ : state) {
        // Each run starts with the disk idle: the other program's file is still being
        // written back for a while after it exits, which would otherwise count against
        // whichever runs next.
        ::sync();
        const double k = TimeRun(kalvren);
        ::sync();
        const double s = TimeRun(sox);
        if (k < 0 || s < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(k);
        kalvrenTotal += k;
        soxTotal += s;
        kalvrenRuns.push_back(k);
        soxRuns.push_back(s);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["kalvren_ms"] = kalvrenTotal / n * 1e3;
    state.counters["sox_ms"] = soxTotal / n * 1e3;
    state.counters["speedup"] = soxTotal / kalvrenTotal;
    // Medians too: kalvren uses both cores, so a core the host takes away for a moment
    // slows one of its runs far more than it slows sox, and the means follow such runs.
    state.counters["kalvren_median_ms"] = Median(kalvrenRuns) * 1e3;
    state.counters["sox_median_ms"] = Median(soxRuns) * 1e3;
    state.counters["speedup_of_medians"] = Median(soxRuns) / Median(kalvrenRuns);
    state.counters["target"] = 2.5;
}
BENCHMARK(BM_SweepFileAgainstSox)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The whole process of `kalvren --version`: what every command pays before its own work.
void BM_Version(benchmark::State& state) {
    std::vector<double> runs;
    for (auto _ : state) {
        const double seconds = TimeRun({KALVREN_CLI_PATH, "--version"});
        if (seconds < 0) {
            state.SkipWithError("kalvren --version failed");
            return;
        }
        state.SetIterationTime(seconds);
        runs.push_back(seconds);
    }
    state.counters["median_ms"] = Median(runs) * 1e3;
    state.counters["target_ms"] = 5.0;
}
BENCHMARK(BM_Version)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PinkBreakinFileAgainstSox(benchmark::State& state) {
    testfx::TempDir dir;
    const std::string kalvrenOut = dir / "kalvren.wav";
    const std::string soxOut = dir / "sox.wav";
    const std::vector<std::string> kalvren = {
        KALVREN_CLI_PATH, "render", kalvrenOut,   "--wave", "pink",      "--rate", "44100",
        "--bits",         "16",     "--channels", "2",      "--seconds", "10800"};
    const std::vector<std::string> sox = {"sox", "-n", "-r",   "44100", "-b",    "16",
                                          "-c",  "2",  soxOut, "synth", "10800", "pinknoise"};
    if (TimeRun({"sox", "--version"}) < 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    double kalvrenTotal = 0, soxTotal = 0;
    long peakKb = 0;
    for (auto _ : state) {
        // Each file is removed before the next run, so that the disk is not still writing
        // it back while the other program runs.
        ::sync();
        long runPeakKb = 0;
        const double k = TimeRun(kalvren, &runPeakKb);
        std::filesystem::remove(kalvrenOut);
        ::sync();
        const double s = TimeRun(sox);
        std::filesystem::remove(soxOut);
        if (k < 0 || s < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(k);
        kalvrenTotal += k;
        soxTotal += s;
        peakKb = std::max(peakKb, runPeakKb);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["kalvren_s"] = kalvrenTotal / n;
    state.counters["sox_s"] = soxTotal / n;
    state.counters["speedup"] = soxTotal / kalvrenTotal;
    state.counters["target"] = 5.0;
    state.counters["kalvren_peak_MB"] = static_cast<double>(peakKb) / 1024;
}
BENCHMARK(BM_PinkBreakinFileAgainstSox)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
