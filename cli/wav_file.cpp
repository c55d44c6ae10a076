#include "wav_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "files.h"
#include "terminal.h"
#include "values.h"
#include "words.h"

namespace cli {
namespace {

// How often a FIFO without a reader is tried again.
constexpr int kReaderPollMs = 25;

std::string Reason(const std::string& what, const std::string& path) {
    const int error = errno;
    return what + " " + Quoted(path) + ": " + std::strerror(error);
}

// The temporary file's name for the signal handler below, which may read it at any moment:
// written only while `g_armed` is 0.
char g_pendingPath[PATH_MAX];
volatile sig_atomic_t g_armed = 0;

void RemovePendingAndDie(int signal) {
    if (g_armed)
        ::unlink(g_pendingPath);
    // SA_RESETHAND restored the default action; SA_NODEFER lets it act at once.
    ::raise(signal);
}

// The signals whose default action ends the process, but for the stop signals (SIGINT,
// SIGTERM, SIGHUP), which the command blocks and answers itself, and the ones no handler
// can catch.
void InstallRemovalOnFatalSignals() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = &RemovePendingAndDie;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (const int signal :
             {SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
              SIGALRM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSYS}) {
            struct sigaction current {};
            // One the process was started with ignored stays ignored (nohup, a shell's trap).
            if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
                sigaction(signal, &action, nullptr);
        }
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
                sigaction(signal, &action, nullptr);
        }
        return true;
    }();
    (void)installed;
}

// Makes the temporary file of the mkostemp pattern `name` (filled in place). The handler
// is armed with the pattern before the file exists, so no moment between its creation and
// the arming leaves it behind; it may then unlink the unfilled pattern, which names no file.
int MakeTemporary(std::vector<char>& name) {
    g_armed = 0;
    if (name.size() > sizeof g_pendingPath)
        return mkostemp(name.data(), O_CLOEXEC);
    std::memcpy(g_pendingPath, name.data(), name.size());
    g_armed = 1;
    const int fd = mkostemp(g_pendingPath, O_CLOEXEC);
    const int saved = errno;
    std::memcpy(name.data(), g_pendingPath, name.size());
    if (fd < 0)
        g_armed = 0;
    errno = saved;
    return fd;
}

void DisarmRemoval() {
    g_armed = 0;
}

}  // namespace

formats::WaveFileFormat FileFormat(uint32_t channels, uint32_t rate, uint32_t bits,
                                   bool engineLayout) {
    return formats::WaveFormat(channels, rate, bits, FileSampleBytes(bits, engineLayout),
                               !engineLayout);
}

uint32_t FileSampleBytes(uint32_t bits, bool engineLayout) {
    if (!engineLayout && (bits == 20 || bits == 24))
        return 3;
    return EngineSampleBytes(static_cast<int>(bits));
}

std::string TemporaryName(const std::string& target, size_t nameMax) {
    static constexpr std::string_view kUnique = ".XXXXXX";
    // Hidden, and named after the target so that a leftover says whose it was; as much of
    // the name as fits beside the dot and the unique part.
    const size_t room = nameMax > 1 + kUnique.size() ? nameMax - 1 - kUnique.size() : 0;
    size_t keep = std::min(target.size(), room);
    // A cut inside a UTF-8 sequence would leave a name no terminal shows properly.
    if (keep < target.size()) {
        while (keep > 0 && (static_cast<unsigned char>(target[keep]) & 0xC0) == 0x80)
            --keep;
    }
    std::string name = ".";
    name.append(target, 0, keep);
    name += kUnique;
    return name;
}

PendingFile::~PendingFile() {
    Discard();
}

bool PendingFile::Open(const std::string& target, int stopFd, std::string* error) {
    namespace fs = std::filesystem;
    target_ = target;
    if (target == "-") {
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        stream_ = fd_ >= 0;
        if (!stream_)
            *error = std::string("cannot write the standard output: ") + std::strerror(errno);
        return stream_;
    }
    std::error_code ec;
    fs::path path(target);
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status) || path.filename().empty()) {
        *error = "cannot write " + Quoted(target) + ": it names a directory";
        return false;
    }
    if (fs::exists(status) && !fs::is_regular_file(status))
        return OpenStream(target, fs::is_fifo(status), stopFd, error);
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        if (!fs::exists(status)) {
            *error = "cannot write " + Quoted(target) + ": it is a symbolic link to nowhere";
            return false;
        }
        path = fs::canonical(path, ec);
    }
    fs::path dir = path.parent_path();
    if (dir.empty())
        dir = ".";
    long nameMax = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    // Said now, not by the rename once the whole signal is written.
    if (path.filename().native().size() > static_cast<size_t>(nameMax)) {
        errno = ENAMETOOLONG;
        *error = Reason("cannot write", target);
        return false;
    }
    std::string pattern =
        (dir / TemporaryName(path.filename().string(), static_cast<size_t>(nameMax))).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The handler is there before the file: a signal right after mkostemp removes it too.
    InstallRemovalOnFatalSignals();
    fd_ = MakeTemporary(name);
    if (fd_ < 0) {
        *error = Reason("cannot write", target);
        return false;
    }
    temporary_ = name.data();
    target_ = path.string();
    // mkstemp makes the file private. A new file gets the mode any new file gets under the
    // umask; a file replaced keeps its own, and its owner where the process may set it.
    struct stat existing {};
    mode_t mode = 0;
    if (::stat(target_.c_str(), &existing) == 0) {
        if (::access(target_.c_str(), W_OK) != 0) {
            *error = Reason("cannot write", target);
            Discard();
            return false;
        }
        mode = existing.st_mode & 07777;
        hardLinked_ = existing.st_nlink > 1;
        if (::geteuid() == 0 && ::fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
            *error = Reason("cannot keep the owner of", target);
            Discard();
            return false;
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd_, mode) != 0) {
        *error = Reason("cannot write", target);
        Discard();
        return false;
    }
    return true;
}

bool PendingFile::OpenStream(const std::string& target, bool fifo, int stopFd, std::string* error) {
    // Not blocking: a blocking open of a FIFO waits for a reader with the stop signals
    // blocked, where nothing could end it.
    for (;;) {
        fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ >= 0 || !fifo || errno != ENXIO)
            break;
        // No reader yet; a reader's own open waits for a writer, so trying again soon
        // lets it in with no noticeable delay.
        pollfd stop{stopFd, POLLIN, 0};
        ::poll(&stop, stopFd >= 0 ? 1 : 0, kReaderPollMs);
        if (stopFd >= 0 && (stoppedBy_ = TakeStopSignal(stopFd)) != 0) {
            *error = "stopped while waiting for a reader of " + Quoted(target);
            return false;
        }
    }
    if (fd_ < 0) {
        *error = Reason("cannot write", target);
        return false;
    }
    // From here the writes wait for the reader as usual; the render's watcher answers a
    // stop signal meanwhile.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = Reason("cannot write", target);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    stream_ = true;
    return true;
}

bool PendingFile::Reserve(uint64_t length, std::string* error) {
    if (stream_ || length == 0)
        return true;
    int rc;
    do {
        rc = ::fallocate(fd_, 0, 0, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 || errno == EOPNOTSUPP || errno == ENOSYS)
        return true;
    *error = Reason("cannot write", target_);
    return false;
}

bool PendingFile::Write(const void* data, size_t length, std::string* error) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!stream_ && length > 0 && bytes[0] == 0 && std::memcmp(bytes, bytes + 1, length - 1) == 0) {
        if (::lseek(fd_, static_cast<off_t>(length), SEEK_CUR) < 0) {
            *error = Reason("cannot write", target_);
            return false;
        }
        written_ += length;
        return true;
    }
    if (!WriteAll(bytes, length, error))
        return false;
    written_ += length;
    return true;
}

bool PendingFile::WriteAll(const uint8_t* bytes, size_t length, std::string* error) {
    if (formats::WriteAll(fd_, bytes, length))
        return true;
    *error = Reason("cannot write", target_);
    return false;
}

bool PendingFile::Commit(std::string* error) {
    // Zeros passed over at the end leave the file short of its length where nothing set
    // the space aside.
    if (!stream_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
        *error = Reason("cannot write", target_);
        Discard();
        return false;
    }
    if (stream_) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            *error = Reason("cannot write", target_);
            return false;
        }
        return true;
    }
    if (hardLinked_)
        return CopyIntoHardLinkedTarget(error);
    const int fd = fd_;
    fd_ = -1;
    if (!formats::CommitFile(fd, temporary_, target_)) {
        *error = Reason("cannot write", target_);
        Discard();
        return false;
    }
    DisarmRemoval();
    temporary_.clear();
    return true;
}

bool PendingFile::CopyIntoHardLinkedTarget(std::string* error) {
    const int target = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    // The temporary file is exactly the new contents (Commit cut it to its length).
    bool copied = target >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0 && formats::CopyRest(fd_, target);
    copied = copied && ::fsync(target) == 0;
    if (!copied)
        *error = Reason("cannot write", target_);
    if (target >= 0 && ::close(target) != 0 && copied) {
        *error = Reason("cannot write", target_);
        copied = false;
    }
    Discard();
    return copied;
}

void PendingFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        DisarmRemoval();
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace cli
