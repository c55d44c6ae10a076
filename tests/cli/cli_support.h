// Running the kalvren binary as a user would, and finding a synthesized signal in what a
// sound server captured. KALVREN_CLI_PATH is the binary's path.
#pragma once

#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kalvren.h"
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

// Everything `argv` writes to its terminal until it exits, and its exit status. The
// terminal is a pseudo-terminal `columns` wide (0: of unknown width, as a serial line),
// which passes every byte as written (no line feed turned into a carriage return and a
// line feed).
inline std::pair<std::string, int> RunOnTerminal(const std::vector<std::string>& argv,
                                                 const testfx::EnvOverrides& env = {},
                                                 unsigned short columns = 0) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        return {"", -1};
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    std::vector<char*> args = testfx::CStrings(argv);
    const std::vector<std::string> envStrings = testfx::MergedEnvironment(env);
    std::vector<char*> envp = testfx::CStrings(envStrings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    std::string text;
    char chunk[4096];
    // Reading ends with EIO once the program, the last holder of the terminal, is gone.
    for (ssize_t n; rc == 0 && (n = ::read(master, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    ::close(master);
    int status = -1;
    if (rc == 0)
        ::waitpid(pid, &status, 0);
    return {text, rc == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A sound server that takes connections and never answers, as one that hangs does: the
// kernel completes the connect, so a client's open waits for the server's reply. Env()
// routes a kalvren's ALSA output through the pulse plugin to it.
class SilentSoundServer {
  public:
    SilentSoundServer() {
        testfx::WriteFile(dir_ / "client.conf", "autospawn = no\n");
        const std::string path = dir_ / "native";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0) {
            throw std::runtime_error("cannot listen on " + path);
        }
    }
    ~SilentSoundServer() {
        for (int fd : clients_)
            ::close(fd);
        ::close(listener_);
    }
    SilentSoundServer(const SilentSoundServer&) = delete;
    SilentSoundServer& operator=(const SilentSoundServer&) = delete;

    testfx::EnvOverrides Env() const {
        return {{"PULSE_SERVER", "unix:" + dir_ / "native"},
                {"PULSE_CLIENTCONFIG", dir_ / "client.conf"},
                {"HOME", dir_.path().string()},
                {"XDG_CONFIG_HOME", dir_ / "config"},
                {"KALVREN_ALSA_DEVICE", "pulse"}};
    }

    // True once a client has connected within `timeout`; it is kept waiting.
    bool WaitForClient(std::chrono::milliseconds timeout) {
        pollfd fd{listener_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(timeout.count())) != 1)
            return false;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return false;
        clients_.push_back(client);
        return true;
    }

  private:
    testfx::TempDir dir_;
    int listener_ = -1;
    std::vector<int> clients_;
};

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

// The engine's samples of the whole of `signal` (noise from `seed`), through its public
// synthesizer: what kalvren_play plays, laid out as the engine lays it out. Empty for a
// signal the engine refuses.
inline std::string EngineSignal(const KalvrenSignal& signal, uint32_t seed = 0) {
    const int64_t frames = kalvren_signal_frames(&signal);
    const int64_t frameBytes = kalvren_frame_bytes(&signal);
    if (frames <= 0 || frameBytes <= 0)
        return {};
    KalvrenSynth* synth = kalvren_synth_open(&signal, seed, static_cast<uint32_t>(frames));
    if (synth == nullptr)
        return {};
    std::string samples(static_cast<size_t>(frames * frameBytes), '\0');
    const int made = kalvren_synth_next(synth, samples.data(), static_cast<uint32_t>(frames));
    kalvren_synth_close(synth);
    return made == 0 ? samples : std::string();
}

}  // namespace clitest
