#include "files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace formats {

bool WriteAll(int fd, const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool CopyRest(int from, int to) {
    constexpr size_t kPiece = size_t{1} << 20;
    std::vector<char> buffer;
    for (bool inKernel = true;;) {
        ssize_t n = 0;
        if (inKernel) {
            n = ::copy_file_range(from, nullptr, to, nullptr, kPiece, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                inKernel = false;
                buffer.resize(kPiece);
                continue;
            }
        } else {
            n = ::read(from, buffer.data(), buffer.size());
            if (n > 0 && !WriteAll(to, buffer.data(), static_cast<size_t>(n)))
                return false;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
    }
}

bool CommitFile(int fd, const std::string& temporary, const std::string& target) {
    // On the disk before the name points to it: a power cut then leaves the old file or
    // the new one, never an empty one.
    const bool flushed = ::fsync(fd) == 0;
    int saved = errno;
    const bool closed = ::close(fd) == 0;
    if (!flushed || !closed) {
        errno = flushed ? errno : saved;
        return false;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
        return false;
    saved = errno;
    // The file is in place: a folder that cannot be flushed only weakens what a power cut
    // leaves, and says nothing of the file.
    SyncDirectory(ParentOf(target));
    errno = saved;
    return true;
}

bool SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace formats
