// The measurement's analysis as `kalvren measure --reanalyze` runs it: a two-channel
// measurement of 6 s sweeps at 48000 Hz (the defaults), read back from its directory
// (summary.json, recording.wav), the sweep synthesized again by the engine, then
// deconvolved and analysed; only the files' writing is left out. Beside it, the
// deconvolution alone, and the same deconvolution (the same transform sizes and
// regularisation) in numpy, run by bench/measure_numpy.py in the same run.
//
//   bench_measure [--benchmark_filter=...]      the benchmarks (numpy's included)
//   bench_measure --prepare DIR                  writes a synthetic measurement into DIR
//   bench_measure --reanalyze DIR                one reanalysis of DIR, as a whole process
//                                                (for /usr/bin/time -v and its peak memory)
//
// Set BENCH_MEASURE_NO_NUMPY=1 to skip numpy.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis.h"
#include "deconvolution.h"
#include "measurement_files.h"
#include "synth.h"
#include "synthetic.h"
#include "wav.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The sweep as the engine synthesizes it: mono 32-bit float at the measurement's level.
std::vector<float> EngineSweep(const measure::Settings& s) {
    const auto frames = static_cast<uint32_t>(measure::SweepFrames(s));
    std::vector<float> sweep(frames + 1);
    kalvren::CreateLogSweep(reinterpret_cast<uint8_t*>(sweep.data()), frames * 4, s.rate, 1, 32,
                            kalvren::WaveType::kSine, s.startHz, s.endHz,
                            std::pow(10.0, s.levelDb / 20.0), nullptr);
    sweep.resize(frames);
    return sweep;
}

// A living room's worth of a measurement: two speakers through different filters and
// distances, a little distortion and noise, the stimulus 0.1 s into the capture and the
// capture running 1 s past it.
bool Prepare(const std::string& dir, std::string* error) {
    measure::MeasurementSetup setup;
    setup.layout = measure::BuildLayout(setup.settings);
    setup.stimulusStart = 4800;
    const std::vector<float> sweep = EngineSweep(setup.settings);
    measure::test::CaptureSpec spec;
    spec.stimulusStart = setup.stimulusStart;
    spec.left.filter = measure::test::Biquad::Peaking(1000, 6, 1.4, setup.settings.rate);
    spec.left.delay = 420;
    spec.left.square = 0.05;
    spec.right.filter = measure::test::Biquad::Peaking(80, -8, 2, setup.settings.rate);
    spec.right.delay = 470;
    spec.right.gain = 0.7;
    spec.noise = 1e-4;
    std::vector<float> capture = measure::test::Capture(sweep, setup.layout, spec);
    capture.resize(capture.size() + setup.settings.rate, 0.0f);
    const measure::Analysis analysis = measure::Analyze(
        setup.settings, sweep, setup.layout,
        measure::Recording{capture, setup.settings.rate, setup.stimulusStart}, nullptr);
    std::string warning;
    return measure::WriteMeasurement(dir, setup, capture, 1, analysis, error, &warning);
}

// What --reanalyze does before writing: read, synthesize, analyse, put the verdict in
// words.
measure::Analysis Reanalyze(const std::string& dir) {
    measure::MeasurementSetup setup;
    measure::WavAudio audio;
    std::string error;
    if (!measure::ReadSummary(dir, &setup, &error) ||
        !measure::ReadWav(dir + "/recording.wav", &audio, &error)) {
        measure::Analysis failed;
        failed.error = error;
        return failed;
    }
    const std::vector<float> capture = measure::FirstChannel(audio);
    const std::vector<float> sweep = EngineSweep(setup.settings);
    measure::Analysis analysis =
        measure::Analyze(setup.settings, sweep, setup.layout,
                         measure::Recording{capture, audio.rate, setup.stimulusStart}, nullptr);
    benchmark::DoNotOptimize(measure::Verdicts(setup.settings, analysis));
    return analysis;
}

std::string& Directory() {
    static std::string dir;
    return dir;
}

void BM_Reanalyze6sStereo(benchmark::State& state) {
    for (auto _ : state) {
        const measure::Analysis analysis = Reanalyze(Directory());
        if (!analysis.ok) {
            state.SkipWithError(analysis.error.c_str());
            return;
        }
    }
}

void BM_DeconvolveOnly(benchmark::State& state) {
    measure::MeasurementSetup setup;
    measure::WavAudio audio;
    std::string error;
    if (!measure::ReadSummary(Directory(), &setup, &error) ||
        !measure::ReadWav(Directory() + "/recording.wav", &audio, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<float> sweep = EngineSweep(setup.settings);
    for (auto _ : state) {
        measure::Deconvolved d;
        measure::Deconvolve(sweep, audio.samples, audio.rate, setup.settings.startHz,
                            setup.settings.endHz, &d, &error);
        benchmark::DoNotOptimize(d.data());
    }
    state.counters["fft_size"] = static_cast<double>(measure::GoodFftSize(audio.samples.size()));
}

// numpy's deconvolution, timed inside its own process (its start-up and import left out):
// the median of its repetitions.
void BM_NumpyDeconvolution(benchmark::State& state) {
    for (auto _ : state) {
        const std::string output = fs::temp_directory_path() / "bench-measure-numpy.txt";
        std::string command = std::string(PYTHON_PATH) + " " + MEASURE_NUMPY_SCRIPT + " " +
                              Directory() + " --repeat 9 > " + output;
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            state.SkipWithError("cannot start python3");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        double ms = 0;
        FILE* f = std::fopen(output.c_str(), "r");
        const bool read = f && std::fscanf(f, "deconvolution median ms %lf", &ms) == 1;
        if (f)
            std::fclose(f);
        fs::remove(output);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read) {
            state.SkipWithError("measure_numpy.py failed");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}

}  // namespace

BENCHMARK(BM_Reanalyze6sStereo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DeconvolveOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    std::string error;
    if (argc == 3 && std::string(argv[1]) == "--prepare") {
        if (!Prepare(argv[2], &error)) {
            std::fprintf(stderr, "bench_measure: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--reanalyze") {
        const auto start = std::chrono::steady_clock::now();
        const measure::Analysis analysis = Reanalyze(argv[2]);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (!analysis.ok) {
            std::fprintf(stderr, "bench_measure: %s\n", analysis.error.c_str());
            return 1;
        }
        std::printf("reanalysis ms %.2f\n", ms);
        return 0;
    }
    std::string pattern = (fs::temp_directory_path() / "bench-measure-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    Directory() = pattern + "/measurement";
    if (!Prepare(Directory(), &error)) {
        std::fprintf(stderr, "bench_measure: %s\n", error.c_str());
        fs::remove_all(pattern);
        return 1;
    }
    if (!std::getenv("BENCH_MEASURE_NO_NUMPY")) {
        benchmark::RegisterBenchmark("BM_NumpyDeconvolution", BM_NumpyDeconvolution)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(pattern);
    return 0;
}
