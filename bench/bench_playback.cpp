// Playback costs on a private PulseAudio null sink, reached through ALSA's pulse plugin
// as on a desktop:
//  - the start call's time to return for the program's 20 s sweep (synthesis, format
//    query, open and priming; target 25 ms),
//  - PlayStop's time while a looping signal plays (target 5 ms),
//  - the process's CPU while a 2 s buffer loops for 30 s, less the same process idle
//    (target 1 % of one core).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "kalvren.h"
#include "pulse_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_StartSweep20s(benchmark::State& state) {
    for (auto _ : state) {
        const auto begin = Clock::now();
        const int result =
            fnKalvrenCreateAndPlay(0, 20, 4, 16, 2, 0, 1.0, 2, 0, 20, 20000, nullptr);
        const auto end = Clock::now();
        if (result != 0)
            state.SkipWithError("start call failed");
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        PlayStop();
    }
}
BENCHMARK(BM_StartSweep20s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PlayStopWhilePlaying(benchmark::State& state) {
    for (auto _ : state) {
        if (fnKalvrenCreateAndPlay(0, 2, 4, 16, 2, 1, 1.0, 0, 1000, 0, 0, nullptr) != 0) {
            state.SkipWithError("start call failed");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const auto begin = Clock::now();
        PlayStop();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    }
}
BENCHMARK(BM_PlayStopWhilePlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LoopCpu30s(benchmark::State& state) {
    constexpr double kIdleSeconds = 5.0;
    constexpr double kLoopSeconds = 30.0;
    for (auto _ : state) {
        const double idleStart = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
        const double idle = (CpuSeconds() - idleStart) * kLoopSeconds / kIdleSeconds;

        // Opposite-phase pink noise at 44100 Hz, as the break-in run plays it.
        if (fnKalvrenCreateAndPlay(4, 2, 3, 16, 0, 1, 1.0, 0, 0, 0, 0, nullptr) != 0) {
            state.SkipWithError("start call failed");
        }
        const double loopStart = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(kLoopSeconds));
        const double loop = CpuSeconds() - loopStart;
        PlayStop();
        state.counters["cpu_percent_of_core"] = 100.0 * (loop - idle) / kLoopSeconds;
    }
}
BENCHMARK(BM_LoopCpu30s)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    testfx::PulseServer server;
    const std::string error = server.Start();
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The benchmarks play through it; it ends with the run.
    server.ApplyToThisProcess();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Nothing may still play into the server when it stops.
    PlayStop();
    return 0;
}
