// Files written so that a crash of the machine leaves either the old one or the whole new
// one: each written in full and flushed to the disk before a rename publishes it, and the
// folder flushed after, so the rename itself survives a power cut. Both the streamed
// render and a measurement's folder are built from these.
#pragma once

#include <string>

namespace formats {

// Writes all `length` bytes to `fd`, again after an interrupted write. False with errno
// set (EIO for a write that took nothing).
bool WriteAll(int fd, const void* data, size_t length);

// Copies the rest of `from` (from its offset to its end) to `to` at its offset: inside
// the kernel where the file systems can (or sharing the blocks, where they can), else
// read and written a bounded piece at a time. False with errno set.
bool CopyRest(int from, int to);

// Flushes `fd` to the disk, closes it, and renames `temporary` to `target` in the same
// folder, which is then flushed too. The descriptor is closed whatever happens. False
// with errno set; the temporary file is then left for the caller to remove.
bool CommitFile(int fd, const std::string& temporary, const std::string& target);

// Flushes the folder `dir`'s entries (a rename into it, a file made) to the disk.
bool SyncDirectory(const std::string& dir);

// The folder `path` is in: "." for a bare name, "/" for one at the root.
std::string ParentOf(const std::string& path);

}  // namespace formats
