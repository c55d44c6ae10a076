#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "alsa_device.h"
#include "breakin_module.h"
#include "commands.h"
#include "outputs.h"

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

// The output as the history names it: the sink the sound reaches, so that runs on the
// default output add up with runs on the same sink chosen by name.
outputs::Output RunOutput() {
    const kalvren::OutputTarget target = kalvren::CurrentOutput();
    const outputs::Listing listing = outputs::List();
    if (target.chosen || target.name != "default") {
        const outputs::Output* known = outputs::Find(listing, target.name);
        return {target.name, known ? known->description : "", false};
    }
    for (const outputs::Output& output : listing.outputs) {
        if (output.isDefault && listing.source == outputs::Source::kSoundServer)
            return output;
    }
    return {target.name, "", true};
}

}  // namespace

int RunBreakin(const Request& request, StopSignals& stop) {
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
    const std::string description = SignalWords(request.call) + " at " + PeakWords(request.call);
    const outputs::Output output = RunOutput();
    BreakinHost host;
    host.call = request.call;
    host.hours = request.hours;
    host.then = request.then;
    host.clockScale = request.clockScale;
    host.stopFd = stop.fd();
    host.description = description.c_str();
    host.output = output.name.c_str();
    host.outputDescription = output.description.c_str();
    host.levelDb = DbfsOf(request.call.dLevel, request.call.nBitsPerSample);
    host.start = &StartUnlessStopped;
    host.playStop = &kalvren::PlayStop;
    host.outputState = &kalvren::GetOutputState;
    return entry(&host);
}

}  // namespace cli
