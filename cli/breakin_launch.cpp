#include <chrono>
#include <cstdio>
#include <string>

#include "breakin_module.h"
#include "commands.h"
#include "kalvren.h"
#include "module.h"
#include "outputs.h"
#include "signal_texts.h"
#include "values.h"

namespace cli {
namespace {

// The output as the history names it: the sink the sound reaches.
outputs::Output RunOutput() {
    int chosen = 0;
    const std::string name = kalvren_output_name(&chosen);
    // Asked briefly: a sound server that does not answer must not hold the run's start,
    // during which no stop signal is read; the history then names the default.
    return outputs::RunOutput(name, chosen != 0, outputs::List(std::chrono::milliseconds(500)));
}

}  // namespace

int RunBreakin(const BreakinRequest& request, StopSignals& stop) {
    const auto entry = reinterpret_cast<BreakinEntry>(
        ModuleEntry("breakin", KALVREN_BREAKIN_MODULE, kBreakinEntryName));
    if (entry == nullptr)
        return kExitFailure;
    const std::string description =
        SignalWords(request.signal) + " at " + PeakWords(request.signal);
    const outputs::Output output = RunOutput();
    BreakinHost host;
    host.signal = request.signal;
    host.hours = request.hours;
    host.then = request.then;
    host.clockScale = request.clockScale;
    host.stopFd = stop.fd();
    host.description = description.c_str();
    host.output = output.name.c_str();
    host.outputDescription = output.description.c_str();
    host.levelDb = DbfsOf(request.signal.level, request.signal.bits);
    host.start = &StartUnlessStopped;
    host.playStop = &kalvren_stop;
    host.outputState = &kalvren_output_state;
    return entry(&host);
}

}  // namespace cli
