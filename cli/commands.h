// kalvren's commands, one entry each in one table: its name, the words its help gives, its
// options and the request they make, and how it runs. The parser (options.cpp), the help,
// and main's dispatch all read this table, so a command is added by adding its entry (and
// its lines in the manual and the bash completion, which a test holds to the table).
#pragma once

#include <functional>
#include <span>

#include "request.h"
#include "terminal.h"

namespace CLI {
class App;
}

namespace cli {

// Makes a command's request from its options' values once the command line is parsed; a
// value it refuses is a one-line usage error (options.h).
using RequestBuilder = std::function<Request()>;

struct Command {
    const char* name;
    // Its line in `kalvren --help`.
    const char* summary;
    // What `kalvren NAME --help` says below the options.
    const char* footer;
    // Adds the command's options to its CLI11 command and returns what makes its request
    // from their values, which live as long as the builder does.
    RequestBuilder (*define)(CLI::App& command);
    // Carries out a request this command made and returns the process's exit status. The
    // output a command plays on is chosen before it runs.
    int (*run)(const Request& request, StopSignals& stop);
};

// Every command, in the order `kalvren --help` lists them.
std::span<const Command> Commands();

int RunPlay(const PlayRequest& request, StopSignals& stop);
int RunRender(const RenderRequest& request, StopSignals& stop);
int RunCheck(const CheckRequest& request, StopSignals& stop);
int RunDevices(const DevicesRequest& request);
// In the modules, which the table reaches through their entries (module.h): breakin's,
// and the records module's.
int RunBreakin(const BreakinRequest& request, StopSignals& stop);
int RunMeasure(const MeasureRequest& request, StopSignals& stop);
int RunHistory(const HistoryRequest& request);

// Installs the engine's warning handler: the message on a line of its own on stderr.
void ReportEngineWarnings();

}  // namespace cli
