// A RIFF/WAVE file (RF64 past 4 GiB) around a format record, written under a temporary
// name beside the target and renamed into place once it is complete.
#pragma once

#include <cstdint>
#include <string>

#include "wav.h"

namespace cli {

// The format record (formats/wav.h) of the file `render` writes for `channels` (opposite
// phase resolved to 2) at `rate` Hz and `bits`. Plain PCM where it describes the samples fully (8
// or 16 bits, one or two channels); otherwise the extensible record, with 20 and 24 bits packed
// into 3-byte samples (the top three bytes of the engine's 32-bit containers). With
// `engineLayout`, the extensible record of the engine's own buffer (its 32-bit
// containers), for every depth.
formats::WaveFileFormat FileFormat(uint32_t channels, uint32_t rate, uint32_t bits,
                                   bool engineLayout);

// Bytes of one sample in the file FileFormat describes: 3 for packed 20 and 24 bits.
uint32_t FileSampleBytes(uint32_t bits, bool engineLayout);

// The mkstemp pattern of the hidden temporary file for a target named `target` (its
// last component) in a directory whose names hold at most `nameMax` bytes: a dot, as
// much of the target's name as fits, whole UTF-8 characters only, and ".XXXXXX".
std::string TemporaryName(const std::string& target, size_t nameMax);

// A file that appears under its name only when Commit succeeds. Until then it lives as a
// hidden temporary file in the same directory (so the rename cannot cross file systems),
// removed by the destructor, and by any signal whose default action ends the process
// (the stop signals are the caller's to answer). A symbolic link is followed, so the file
// it points to is replaced and the link kept. An existing target keeps its permissions
// (and, where the process may set it, its owner), and one the user could not write is
// refused, as a shell's redirect refuses it; a target with other hard links is written
// through, its contents replaced in place once the whole file is ready, so every name of
// it sees the new file. The file is flushed to the disk before it takes the target's
// place, and the directory after. A target that exists and is no regular file ("-" for
// the standard output, a pipe, a device) cannot be replaced by a rename: it is written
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
    // Writes `length` bytes. In a regular file a run of zero bytes is passed over instead
    // (it reads as zeros, in the space Reserve set aside, or as a hole in a sparse file).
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
    bool WriteAll(const uint8_t* bytes, size_t length, std::string* error);
    void Discard();

    bool CopyIntoHardLinkedTarget(std::string* error);

    int fd_ = -1;
    // The target has other hard links: Commit copies into it instead of renaming.
    bool hardLinked_ = false;
    // The end of what has been written or passed over.
    uint64_t written_ = 0;
    bool stream_ = false;
    std::string target_;
    std::string temporary_;
    int stoppedBy_ = 0;
};

}  // namespace cli
