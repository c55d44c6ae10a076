// The commands. Each returns the process's exit status.
#pragma once

#include "request.h"
#include "terminal.h"

namespace cli {

int RunPlay(const Request& request, StopSignals& stop);
int RunBreakin(const Request& request, StopSignals& stop);
int RunRender(const Request& request, StopSignals& stop);
int RunCheck(const Request& request, StopSignals& stop);
int RunDevices(const Request& request);
int RunMeasure(const Request& request, StopSignals& stop);
int RunHistory(const Request& request);

// Installs the engine's warning handler: the message on a line of its own on stderr.
void ReportEngineWarnings();

}  // namespace cli
