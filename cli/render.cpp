#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <span>
#include <string>
#include <thread>

#include "commands.h"
#include "signal_texts.h"
#include "synthesis.h"
#include "wav_file.h"
#include "words.h"

namespace cli {
namespace {

// Renders quicker than this finish without a progress bar.
constexpr auto kQuietFor = std::chrono::milliseconds(500);
// A file of up to this many bytes is written within about a tenth of a second, so it
// would never show the progress bar.
constexpr uint64_t kBarAbove = 32u << 20;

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

// Watches for a stop signal while the render runs on the main thread, and draws the
// progress bar on a terminal. A write to a pipe may wait for its reader indefinitely, so
// a stop removes the temporary file and ends the process from here.
class RenderWatcher {
  public:
    RenderWatcher(StopSignals& stop, std::string temporary, uint64_t bytes, bool drawBar)
        : stop_(stop),
          temporary_(std::move(temporary)),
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

    void Written(uint64_t bytes) { written_.store(bytes, std::memory_order_relaxed); }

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
                const double written = written_.load(std::memory_order_relaxed);
                bar.Show(ProgressText(bytes_ ? written / bytes_ : 1.0, "rendering"));
            }
        }
        if (drawBar_ && std::chrono::steady_clock::now() - started >= kQuietFor)
            bar.Show(ProgressText(1.0, "done"));
    }

    StopSignals& stop_;
    const std::string temporary_;
    const uint64_t bytes_;
    const bool drawBar_;
    const int doneFd_;
    std::atomic<bool> done_{false};
    std::atomic<uint64_t> written_{0};
    std::thread thread_;
};

// Synthesizes and writes the samples stretch by stretch after the header.
bool WriteSignal(PendingFile& file, RenderSource& source, const std::string& header,
                 uint64_t dataBytes, RenderWatcher& watcher, std::string* error) {
    if (!file.Write(header.data(), header.size(), error))
        return false;
    uint64_t written = 0;
    for (std::span<const uint8_t> stretch = source.Next(); !stretch.empty();
         stretch = source.Next()) {
        if (!file.Write(stretch.data(), stretch.size(), error))
            return false;
        written += stretch.size();
        watcher.Written(written);
    }
    const uint8_t pad = 0;
    if (formats::PadBytes(dataBytes) != 0 && !file.Write(&pad, 1, error))
        return false;
    return file.Commit(error);
}

}  // namespace

int RunRender(const RenderRequest& request, StopSignals& stop) {
    // Over a file size limit, a write fails with EFBIG, reported like any failed write,
    // instead of the signal ending the process with its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    if (request.output == "-" && ::isatty(STDOUT_FILENO) == 1) {
        std::fprintf(stderr,
                     "kalvren: render: the standard output is a terminal, where a WAV file is "
                     "no use; redirect it, as in: kalvren render - > out.wav\n");
        return kExitUsage;
    }
    const KalvrenSignal& signal = request.signal;
    const auto frames = FramesToRender(signal);
    if (!frames) {
        std::fprintf(stderr, "kalvren: render: the engine refuses this request\n");
        return kExitUsage;
    }
    std::string error;
    PendingFile file;
    if (!file.Open(request.output, stop.fd(), &error)) {
        if (file.stoppedBy() != 0)
            EndStopped("", file.stoppedBy());
        std::fprintf(stderr, "kalvren: render: %s\n", error.c_str());
        return kExitUsage;
    }
    const formats::WaveFileFormat format =
        FileFormat(static_cast<uint32_t>(signal.channels), static_cast<uint32_t>(signal.rate),
                   static_cast<uint32_t>(signal.bits), request.engineLayout);
    const uint64_t dataBytes = *frames * format.blockAlign;
    const std::string header = formats::WaveHeader(format, dataBytes);
    if (!file.Reserve(header.size() + dataBytes + formats::PadBytes(dataBytes), &error)) {
        std::fprintf(stderr, "kalvren: render: %s\n", error.c_str());
        return kExitFailure;
    }
    bool written = false;
    {
        // Every render has its watcher, the short ones too: a thread started just before
        // synthesis also has the second processor awake when the synthesizer's helper
        // starts (without it, half the short renders measured ran at one-thread speed).
        const bool drawBar = dataBytes > kBarAbove && ::isatty(STDERR_FILENO) == 1;
        RenderWatcher watcher(stop, file.temporaryPath(), dataBytes, drawBar);
        RenderSource source(signal, *frames, request.engineLayout);
        if (!source.Ready()) {
            error = "no memory to synthesize the signal in";
        } else {
            written = WriteSignal(file, source, header, dataBytes, watcher, &error);
        }
    }
    if (!written) {
        std::fprintf(stderr, "kalvren: render: %s\n", error.c_str());
        return kExitFailure;
    }
    // On stderr: the file itself may be the standard output.
    std::fprintf(stderr, "Wrote %s: %s\n", Quoted(request.output).c_str(),
                 Describe(signal, request.seconds).c_str());
    return 0;
}

}  // namespace cli
