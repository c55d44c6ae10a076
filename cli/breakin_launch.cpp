#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "breakin_module.h"
#include "commands.h"
#include "kalvren.h"
#include "outputs.h"
#include "signal_texts.h"
#include "values.h"

namespace cli {
namespace {

// The module's place beside the executable, the same in the build tree and where it is
// installed. Taken from the executable's own path rather than a search path, so that no
// environment variable can make kalvren load other code.
std::string ModulePath() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return KALVREN_BREAKIN_MODULE;
    std::string path(self, static_cast<size_t>(n));
    path.erase(path.rfind('/') + 1);
    return path + KALVREN_BREAKIN_MODULE;
}

void ReportMissing(const char* why) {
    std::fprintf(stderr, "kalvren: breakin: its module did not load (%s)\n", why);
}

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
    const std::string path = ModulePath();
    // Never closed: Qt, once loaded, stays until the process ends.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        ReportMissing(::dlerror());
        return kExitFailure;
    }
    const auto entry = reinterpret_cast<BreakinEntry>(::dlsym(module, kBreakinEntryName));
    if (entry == nullptr) {
        ReportMissing(("no " + std::string(kBreakinEntryName) + " in " + path).c_str());
        return kExitFailure;
    }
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
