// What kalvren and its break-in module hand each other. Breakin needs Qt (the logind
// client speaks Qt D-Bus, the countdown texts are the program's QDateTime arithmetic), and
// loading Qt costs every other command more than its own work, so that one command lives
// in a module that only `kalvren breakin` loads (module.h).
//
// The executable and the module share the C++ runtime and the engine, but the module
// calls the engine only through the start and stop calls handed to it here, so that the
// run's start keeps answering a stop signal (start.h). The version, the first field, keeps
// a module left from another build from reading a host of a different layout.
#pragma once

#include "kalvren.h"
#include "request.h"
#include "start.h"

namespace cli {

inline constexpr int kBreakinModuleVersion = 6;

struct BreakinHost {
    int version = kBreakinModuleVersion;
    // The run as the command line asked for it.
    KalvrenSignal signal = {};
    double hours = 3;
    EndAction then = EndAction::kNothing;
    double clockScale = 1.0;
    // SIGINT and SIGTERM, read as StopSignals::Take reads them.
    int stopFd = -1;
    // The run signal in words, with its peak: "opposite-phase pink noise at -12.0 dBFS".
    const char* description = nullptr;
    // For the break-in history: the output the run plays on (a sink's name, the default
    // one's when none was chosen) and its description, and the signal's peak in dBFS.
    const char* output = nullptr;
    const char* outputDescription = nullptr;
    double levelDb = 0;
    // The executable's engine: one engine state per process, so the module has none of
    // its own and starts and stops the sound and asks after it through these.
    // StartUnlessStopped: the start call, ended early by a stop signal on `stopFd`.
    StartOutcome (*start)(const KalvrenSignal& signal, int stopFd) = nullptr;
    int (*playStop)() = nullptr;
    // A KALVREN_OUTPUT_ code: whether the sound reaches the output device.
    int (*outputState)() = nullptr;
};

// The module's one exported name: runs the break-in and returns the exit status.
inline constexpr char kBreakinEntryName[] = "kalvren_breakin_run";
using BreakinEntry = int (*)(const BreakinHost* host);

}  // namespace cli
