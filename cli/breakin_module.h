// What kalvren and its break-in module hand each other. Breakin needs Qt (the logind
// client speaks Qt D-Bus, the countdown texts are the program's QDateTime arithmetic), and
// loading Qt costs every other command more than its own work, so that one command lives
// in a module that only `kalvren breakin` loads.
//
// The module is built from this tree together with the executable, so C++ types cross as
// they are; the version, the first field, keeps a module left from another build from
// reading a host of a different layout.
#pragma once

#include "request.h"
#include "terminal.h"

namespace cli {

inline constexpr int kBreakinModuleVersion = 1;

struct BreakinHost {
    int version = kBreakinModuleVersion;
    const Request* request = nullptr;
    StopSignals* stop = nullptr;
    // The run signal as the other commands describe what they play.
    const char* description = nullptr;
    // The executable's engine: one engine state per process, so the module has none of
    // its own and starts and stops the sound through these.
    int (*createAndPlay)(const kalvren::StartRequest& call) = nullptr;
    int (*playStop)() = nullptr;
};

// The module's one exported name: runs the break-in and returns the exit status.
inline constexpr char kBreakinEntryName[] = "kalvren_breakin_run";
using BreakinEntry = int (*)(const BreakinHost* host);

}  // namespace cli
