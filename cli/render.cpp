#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "commands.h"
#include "synthesis.h"
#include "wav_file.h"

namespace cli {
namespace {

// Renders quicker than this finish without a progress bar.
constexpr auto kQuietFor = std::chrono::milliseconds(500);
constexpr size_t kWriteChunk = 8u << 20;
// A signal of up to this many bytes is synthesized and written within about a tenth of a
// second, so it would never show the progress bar.
constexpr uint32_t kBarAbove = 32u << 20;

// Ends the process for a stop signal that came during the render, removing the temporary
// file first.
[[noreturn]] void EndStopped(const std::string& temporary, int signal) {
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    std::fprintf(stderr, "kalvren: render stopped%s\n",
                 temporary.empty() ? "" : "; nothing written");
    std::fflush(stderr);
    ::_exit(128 + signal);
}

// The progress callback has no context argument, so what it reports lives here.
std::atomic<uint32_t> g_samplesDone{0};

void OnProgress(uint32_t samples) {
    g_samplesDone.store(samples, std::memory_order_relaxed);
}

// Watches for a stop signal while the render runs on the main thread, and draws the
// progress bar on a terminal. Synthesis cannot be interrupted, so a stop removes the
// temporary file and ends the process from here.
class RenderWatcher {
  public:
    RenderWatcher(StopSignals& stop, std::string temporary, uint32_t samples, uint32_t bytes,
                  bool drawBar)
        : stop_(stop),
          temporary_(std::move(temporary)),
          samples_(samples),
          bytes_(bytes),
          drawBar_(drawBar),
          doneFd_(eventfd(0, EFD_CLOEXEC)),
          thread_([this] { Run(); }) {}
    ~RenderWatcher() {
        done_.store(true);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(doneFd_, &one, sizeof one);
        thread_.join();
        ::close(doneFd_);
    }
    RenderWatcher(const RenderWatcher&) = delete;
    RenderWatcher& operator=(const RenderWatcher&) = delete;

    void Written(uint32_t bytes) { written_.store(bytes, std::memory_order_relaxed); }

  private:
    void Run() {
        const auto started = std::chrono::steady_clock::now();
        StatusLine bar(stderr);
        while (!done_.load()) {
            pollfd fds[] = {{stop_.fd(), POLLIN, 0}, {doneFd_, POLLIN, 0}};
            ::poll(fds, 2, 100);
            if (const int signal = stop_.Take(); signal != 0) {
                bar.Finish();
                EndStopped(temporary_, signal);
            }
            if (drawBar_ && !done_.load() &&
                std::chrono::steady_clock::now() - started >= kQuietFor) {
                const uint32_t written = written_.load(std::memory_order_relaxed);
                if (written == 0) {
                    const double done = g_samplesDone.load(std::memory_order_relaxed);
                    bar.Show(ProgressText(samples_ ? done / samples_ : 1.0, "synthesizing"));
                } else {
                    bar.Show(ProgressText(static_cast<double>(written) / bytes_, "writing"));
                }
            }
        }
        if (drawBar_ && std::chrono::steady_clock::now() - started >= kQuietFor)
            bar.Show(ProgressText(1.0, "done"));
    }

    StopSignals& stop_;
    const std::string temporary_;
    const uint32_t samples_;
    const uint32_t bytes_;
    const bool drawBar_;
    const int doneFd_;
    std::atomic<bool> done_{false};
    std::atomic<uint32_t> written_{0};
    std::thread thread_;
};

}  // namespace

int RunRender(const Request& request, StopSignals& stop) {
    // Over a file size limit, a write fails with EFBIG, reported like any failed write,
    // instead of the signal ending the process with its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string error;
    PendingFile file;
    if (!file.Open(request.output, stop.fd(), &error)) {
        if (file.stoppedBy() != 0)
            EndStopped("", file.stoppedBy());
        std::fprintf(stderr, "kalvren: render: %s\n", error.c_str());
        return kExitUsage;
    }
    kalvren::StartRequest call = request.call;
    const auto bytes = BytesToRender(call);
    if (!bytes) {
        std::fprintf(stderr, "kalvren: render: the engine refuses this request\n");
        return kExitUsage;
    }
    // Reporting every frame keeps the synthesizers on their serial path, so only a render
    // long enough for a bar, on a terminal where the bar is seen, pays for it.
    const bool drawBar = *bytes > kBarAbove && ::isatty(STDERR_FILENO) == 1;
    if (drawBar)
        call.pfnProgress = &OnProgress;
    const uint32_t channels = call.nChannelCount == 0 ? 2 : call.nChannelCount;
    const kalvren::WaveFormatExtensible format =
        kalvren::BuildWaveFormat(channels, kalvren::RateFromIndex(call.nRateIndex),
                                 static_cast<uint32_t>(call.nBitsPerSample));
    const std::string header = WaveHeader(format, *bytes);
    if (!file.Reserve(uint64_t{header.size()} + *bytes + PadBytes(*bytes), &error)) {
        std::fprintf(stderr, "kalvren: render: %s\n", error.c_str());
        return kExitFailure;
    }
    // A signal on one channel alone is synthesized as that channel, and counted so.
    const uint32_t samples = *bytes / kalvren::BytesPerSample(call.nBitsPerSample) /
                             (call.nSoleChannel != 0 ? channels : 1);

    bool written = false;
    {
        // Every render has its watcher, the short ones too: a thread started just before
        // synthesis also has the second processor awake when the synthesizer's helper
        // starts (without it, half the short renders measured ran at one-thread speed).
        RenderWatcher watcher(stop, file.temporaryPath(), samples, *bytes, drawBar);
        const auto signal = Synthesize(call);
        if (!signal) {
            error = "no memory for a signal of " + std::to_string(*bytes) + " bytes";
        } else {
            const uint8_t pad = 0;
            written = file.Write(header.data(), header.size(), &error);
            for (uint32_t at = 0; written && at < signal->bytes;) {
                const uint32_t n =
                    static_cast<uint32_t>(std::min<size_t>(kWriteChunk, signal->bytes - at));
                written = file.Write(signal->data.get() + at, n, &error);
                at += n;
                watcher.Written(at);
            }
            if (written && PadBytes(signal->bytes) != 0)
                written = file.Write(&pad, 1, &error);
            if (written)
                written = file.Commit(&error);
        }
    }
    if (!written) {
        std::fprintf(stderr, "kalvren: render: %s\n", error.c_str());
        return kExitFailure;
    }
    // On stderr: the file itself may be the standard output.
    std::fprintf(stderr, "Wrote %s: %s\n", request.output.c_str(), Describe(call).c_str());
    return 0;
}

}  // namespace cli
