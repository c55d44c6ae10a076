// A RIFF/WAVE file around the engine's own extensible format record, written under a
// temporary name beside the target and renamed into place once it is complete.
#pragma once

#include <cstdint>
#include <string>

#include "wave_format.h"

namespace cli {

// Everything of the file before the samples: the RIFF header, the "fmt " chunk holding
// `format` as it is, a "fact" chunk with the frame count, and the "data" chunk's header
// for `dataBytes` bytes. A data chunk of odd length is followed by one pad byte
// (PadBytes) that the RIFF length counts.
std::string WaveHeader(const kalvren::WaveFormatExtensible& format, uint32_t dataBytes);
inline uint32_t PadBytes(uint32_t dataBytes) {
    return dataBytes & 1U;
}

// The mkstemp pattern of the hidden temporary file for a target named `target` (its
// last component) in a directory whose names hold at most `nameMax` bytes: a dot, as
// much of the target's name as fits, whole UTF-8 characters only, and ".XXXXXX".
std::string TemporaryName(const std::string& target, size_t nameMax);

// A file that appears under its name only when Commit succeeds. Until then it lives as a
// hidden temporary file in the same directory (so the rename cannot cross file systems),
// removed by the destructor. A symbolic link is followed, so the file it points to is
// replaced and the link kept. A target that exists and is no regular file ("-" for the
// standard output, a pipe, a device) cannot be replaced by a rename: it is written
// directly, as a stream.
class PendingFile {
  public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary file for `target`, or opens the stream. A FIFO is opened once
    // a reader has opened it; a stop signal on the signalfd `stopFd` (-1: none) ends the
    // wait, and Open returns false with stoppedBy() telling which signal it was. On
    // failure returns false with a reason.
    bool Open(const std::string& target, int stopFd, std::string* error);
    // Sets aside `length` bytes of disk for the file before anything is written, so a
    // file system without room says so before the signal is synthesized, and the written
    // data needs no block allocation when the file is closed and renamed. Nothing to do
    // for a stream or a file system that cannot reserve space.
    bool Reserve(uint64_t length, std::string* error);
    bool Write(const void* data, size_t length, std::string* error);
    // Closes the file and renames it to the target.
    bool Commit(std::string* error);

    // The temporary name, while there is one (empty for a stream); for removing it from a
    // signal watcher.
    const std::string& temporaryPath() const { return temporary_; }

    // The stop signal that ended Open's wait for a reader, or 0.
    int stoppedBy() const { return stoppedBy_; }

  private:
    bool OpenStream(const std::string& target, bool fifo, int stopFd, std::string* error);
    void Discard();

    int fd_ = -1;
    bool stream_ = false;
    std::string target_;
    std::string temporary_;
    int stoppedBy_ = 0;
};

}  // namespace cli
