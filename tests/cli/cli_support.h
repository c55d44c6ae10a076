// Running the kalvren binary as a user would, and finding a synthesized signal in what a
// sound server captured. KALVREN_CLI_PATH is the binary's path.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "process.h"

namespace clitest {

struct Outcome {
    int status = -1;     // exit status; -1 when it did not exit by itself in time
    std::string output;  // stdout and stderr together
};

inline Outcome RunKalvren(const std::vector<std::string>& args,
                          const testfx::EnvOverrides& env = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    testfx::TempDir dir;
    const std::string log = dir / "output";
    std::vector<std::string> argv{KALVREN_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome outcome;
    testfx::Process process(argv, env, log);
    const int status = process.Wait(timeout);
    if (status != -1 && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    outcome.output = testfx::ReadFile(log);
    return outcome;
}

// Frames of `frameBytes` bytes as comparable strings.
struct Frames {
    const std::string& bytes;
    size_t frameBytes;
    size_t count() const { return bytes.size() / frameBytes; }
    const char* at(size_t i) const { return bytes.data() + i * frameBytes; }
};

// How many frames of `capture`, from where the signal starts in it, follow `signal`
// exactly (running on from its end into its start when it loops). The signal is found by
// a stretch of it away from its start, which may be silent; 0 when it is not found.
inline size_t FramesFollowing(const std::string& capture, const std::string& signal,
                              size_t frameBytes, bool loop) {
    const Frames c{capture, frameBytes}, s{signal, frameBytes};
    constexpr size_t kProbe = 2000, kWindow = 64;
    if (s.count() < kProbe + kWindow)
        return 0;
    for (size_t p = kProbe; p + kWindow <= c.count(); ++p) {
        if (std::memcmp(c.at(p), s.at(kProbe), kWindow * frameBytes) != 0)
            continue;
        size_t n = 0;
        for (size_t i = p - kProbe; i < c.count(); ++i, ++n) {
            const size_t j = loop ? n % s.count() : n;
            if (j >= s.count() || std::memcmp(c.at(i), s.at(j), frameBytes) != 0)
                break;
        }
        return n;
    }
    return 0;
}

}  // namespace clitest
