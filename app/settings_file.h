// The user's settings file, $XDG_CONFIG_HOME/corvane-speaker-tool/bralo.ini, and what the
// program will read there. The file is read at start, before the window shows, while
// the program holds its single-instance lock: a FIFO there would keep it from ever
// showing, and a file of megabytes would take seconds and hundreds of megabytes to
// parse. Only a regular file of a sane size is handed to QSettings.
#pragma once

#include <QString>
#include <QtGlobal>

// The settings' directory under $XDG_CONFIG_HOME and their file's name without ".ini".
inline constexpr const char* kSettingsDirectory = "corvane-speaker-tool";
inline constexpr const char* kSettingsName = "bralo";

namespace settings_file {

// The largest file read. The program writes two keys, a few hundred bytes; this leaves
// room for hand edits and long output descriptions, and reads in well under a
// millisecond.
inline constexpr qint64 kMaxBytes = 64 * 1024;

enum class State {
    Absent,        // nothing there yet: the first choice made creates it
    Usable,        // a regular file of at most kMaxBytes
    SymbolicLink,  // never followed: it could lead to a device or a FIFO
    NotRegular,    // a FIFO, a directory, a device, a socket
    TooLarge,      // over kMaxBytes
    Unreadable,    // any other failure to look at it
};

// $XDG_CONFIG_HOME (else ~/.config) / kSettingsDirectory / kSettingsName ".ini".
QString Path();

// What is at `path`, judged without following a symbolic link and without ever
// blocking (a FIFO is opened non-blocking, and only to confirm what lstat saw).
State Check(const QString& path);

// Whether the file at `path` in `state` may be read and written.
inline bool Usable(State state) {
    return state == State::Absent || state == State::Usable;
}

// The line for stderr when the file is not used.
QString Problem(const QString& path, State state);

}  // namespace settings_file
