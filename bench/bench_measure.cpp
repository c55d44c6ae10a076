// The measurement's analysis as `kalvren measure --reanalyze` runs it: a two-channel
// measurement of 6 s sweeps at 48000 Hz (the defaults), read back from its directory
// (summary.json, recording.wav), the sweep synthesized again by the engine, then
// deconvolved and analysed; only the files' writing is left out. Beside it, the
// deconvolution alone, and the same deconvolution (the same transform sizes and
// regularisation) in numpy, run by bench/measure_numpy.py in the same run. Last, the
// whole reanalysis with its files written, as its own process, of a measurement whose
// recording.wav runs 10 minutes in 16-bit stereo (a recording from another program): its
// time and its peak resident memory.
//
//   bench_measure [--benchmark_filter=...]      the benchmarks (numpy's included)
//   bench_measure --prepare DIR                  writes a synthetic measurement into DIR
//   bench_measure --prepare-long DIR             the same with the 10-minute 16-bit stereo
//                                                recording
//   bench_measure --reanalyze DIR                one reanalysis of DIR, as a whole process
//                                                (for /usr/bin/time -v and its peak memory)
//   bench_measure --rewrite DIR                  the same, its files then written into DIR
//                                                as kalvren writes them
//
// Set BENCH_MEASURE_NO_NUMPY=1 to skip numpy.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include "session.h"
#include "synthetic.h"
#include "wav.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A living room's worth of a measurement: two speakers through different filters and
// distances, a little distortion and noise, the stimulus 0.1 s into the capture and the
// capture running 1 s past it. With `longStereo`, recording.wav is then made over as
// another program might have recorded it: 16-bit stereo, running on to 10 minutes.
bool Prepare(const std::string& dir, bool longStereo, std::string* error) {
    measure::MeasurementSetup setup;
    setup.layout = measure::BuildLayout(setup.settings);
    setup.stimulusStart = 4800;
    const std::vector<float> sweep = measure::EngineSweep(setup.settings, error);
    if (sweep.empty())
        return false;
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
    if (!measure::WriteMeasurement(dir, setup, {capture, 1, {}}, analysis, error, &warning))
        return false;
    if (!longStereo)
        return true;
    // The data chunk written a second at a time: the file is 110 MB.
    constexpr uint32_t kSeconds = 600;
    const uint32_t rate = setup.settings.rate;
    const uint32_t dataBytes = kSeconds * rate * 4;
    std::FILE* file = std::fopen((dir + "/recording.wav").c_str(), "wb");
    if (!file) {
        *error = "cannot write " + dir + "/recording.wav";
        return false;
    }
    auto put = [file](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), file);
    };
    std::fputs("RIFF", file);
    put(36 + dataBytes, 4);
    std::fputs("WAVEfmt ", file);
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(rate, 4);
    put(rate * 4, 4);
    put(4, 2);
    put(16, 2);
    std::fputs("data", file);
    put(dataBytes, 4);
    std::vector<int16_t> second(2 * static_cast<size_t>(rate));
    for (uint32_t s = 0; s < kSeconds; ++s) {
        for (uint32_t i = 0; i < rate; ++i) {
            const size_t frame = static_cast<size_t>(s) * rate + i;
            const float v = frame < capture.size() ? capture[frame] : 0.0f;
            second[2 * i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
            second[2 * i + 1] = static_cast<int16_t>(i % 200 - 100);
        }
        std::fwrite(second.data(), sizeof(int16_t), second.size(), file);
    }
    if (std::fclose(file) != 0) {
        *error = "cannot write " + dir + "/recording.wav";
        return false;
    }
    return true;
}

// What --reanalyze does before writing: read, synthesize, analyse, put the verdict in
// words.
measure::SessionResult Reanalyze(const std::string& dir) {
    measure::SessionResult result =
        measure::Reanalyze(dir, measure::kDefaultSmoothing, {}, nullptr);
    benchmark::DoNotOptimize(result.verdict);
    return result;
}

std::string& Directory() {
    static std::string dir;
    return dir;
}

void BM_Reanalyze6sStereo(benchmark::State& state) {
    for (auto _ : state) {
        const measure::SessionResult result = Reanalyze(Directory());
        if (result.status != measure::SessionStatus::kDone) {
            state.SkipWithError(result.error.c_str());
            return;
        }
    }
}

void BM_DeconvolveOnly(benchmark::State& state) {
    measure::MeasurementSetup setup;
    formats::FirstChannel audio;
    std::string error;
    if (!measure::ReadSummary(Directory(), &setup, &error) ||
        !formats::ReadFirstChannel(Directory() + "/recording.wav", INT64_MAX, &audio, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<float> sweep = measure::EngineSweep(setup.settings, &error);
    for (auto _ : state) {
        measure::Deconvolved d;
        measure::Deconvolve(sweep, audio.samples, audio.rate, setup.settings.startHz,
                            setup.settings.endHz, &d, &error);
        benchmark::DoNotOptimize(d.data());
    }
    state.counters["fft_size"] = static_cast<double>(measure::GoodFftSize(audio.samples.size()));
}

// `bench_measure --rewrite` of the measurement with the 10-minute recording, as its own
// process: the time the process takes and its peak resident memory (wait4's), in MiB.
void BM_ReanalyzeLongStereoRecording(benchmark::State& state) {
    const std::string dir = fs::path(Directory()).parent_path() / "long";
    std::string error;
    if (!fs::exists(dir) && !Prepare(dir, true, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double peakMiB = 0;
    for (auto _ : state) {
        const std::string self = fs::read_symlink("/proc/self/exe");
        const char* argv[] = {self.c_str(), "--rewrite", dir.c_str(), nullptr};
        const auto start = std::chrono::steady_clock::now();
        pid_t pid;
        if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            state.SkipWithError("cannot start bench_measure --rewrite");
            return;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("bench_measure --rewrite failed");
            return;
        }
        peakMiB = std::max(peakMiB, static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    state.counters["peak_rss_mib"] = peakMiB;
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
BENCHMARK(BM_ReanalyzeLongStereoRecording)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

int main(int argc, char** argv) {
    std::string error;
    if (argc == 3 &&
        (std::string(argv[1]) == "--prepare" || std::string(argv[1]) == "--prepare-long")) {
        if (!Prepare(argv[2], std::string(argv[1]) == "--prepare-long", &error)) {
            std::fprintf(stderr, "bench_measure: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (argc == 3 &&
        (std::string(argv[1]) == "--reanalyze" || std::string(argv[1]) == "--rewrite")) {
        const bool write = std::string(argv[1]) == "--rewrite";
        const auto start = std::chrono::steady_clock::now();
        const measure::SessionResult result = Reanalyze(argv[2]);
        std::string warning;
        if (result.status != measure::SessionStatus::kDone ||
            (write && !measure::WriteMeasurement(argv[2], result.setup,
                                                 {result.recording, 1, result.recordingFile},
                                                 result.analysis, &error, &warning))) {
            std::fprintf(stderr, "bench_measure: %s\n",
                         result.status != measure::SessionStatus::kDone ? result.error.c_str()
                                                                        : error.c_str());
            return 1;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("reanalysis ms %.2f\n", ms);
        return 0;
    }
    std::string pattern = (fs::temp_directory_path() / "bench-measure-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    Directory() = pattern + "/measurement";
    if (!Prepare(Directory(), false, &error)) {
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
