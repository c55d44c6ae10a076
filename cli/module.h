// kalvren's modules: the code of the commands that need libraries the others do not (Qt
// for breakin; FFTW, libsndfile and SQLite for measure and history), in shared objects
// beside the executable that only those commands load. Mapping those libraries at every
// start would cost render and play more than their own work.
//
// The executable and its modules share one C++ runtime (the shared one, which Qt uses
// too) and one engine (libkalvren), so a module's entry takes the command's request and
// the stop signals as they are.
#pragma once

#include "request.h"
#include "terminal.h"

namespace cli {

// The layout of what crosses into a module (the requests, StopSignals): raised whenever it
// changes. A module exports it as kModuleInterfaceName (KALVREN_MODULE_INTERFACE), so
// that a module left from another build is refused instead of misread.
inline constexpr int kModuleInterface = 7;
inline constexpr char kModuleInterfaceName[] = "kalvren_module_interface";

// What a module's source declares its entries with, and the stamp every module carries.
#define KALVREN_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
#define KALVREN_MODULE_INTERFACE \
    KALVREN_MODULE_ENTRY const int kalvren_module_interface = cli::kModuleInterface

// The address of `entry` in the module at `file`, a path relative to the executable's
// folder. Null, with one line on stderr ("kalvren: COMMAND: its module did not load
// (why)"), when the module is missing, is no library, lacks the entry or belongs to
// another build. A module once loaded stays loaded until the process ends.
void* ModuleEntry(const char* command, const char* file, const char* entry);

// A command whose code lies in a module: the module's file and the entry that runs it,
// an `int (const CommandRequest&, StopSignals&)` with C linkage.
struct ModuleCommand {
    const char* command;
    const char* file;
    const char* entry;
};

template <class CommandRequest>
using ModuleRun = int (*)(const CommandRequest& request, StopSignals& stop);

template <class CommandRequest, const ModuleCommand& where>
int RunInModule(const CommandRequest& request, StopSignals& stop) {
    const auto run = reinterpret_cast<ModuleRun<CommandRequest>>(
        ModuleEntry(where.command, where.file, where.entry));
    return run == nullptr ? kExitFailure : run(request, stop);
}

}  // namespace cli
