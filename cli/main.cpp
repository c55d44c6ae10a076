// kalvren: the Kalvren engine's test signals from the command line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"
#include "kalvren.h"
#include "request.h"
#include "signal_texts.h"
#include "terminal.h"

int main(int argc, char** argv) {
    try {
        // Before anything else: every thread started later inherits the blocked signals.
        cli::StopSignals stop;
        const cli::Parsed parsed =
            cli::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (!parsed.request) {
            if (parsed.exitStatus == 0) {
                std::fputs(parsed.text.c_str(), stdout);
            } else if (parsed.usage) {
                std::fputs(parsed.text.c_str(), stderr);
            } else {
                std::fprintf(stderr, "kalvren: %s\n", parsed.text.c_str());
            }
            return parsed.exitStatus;
        }
        cli::ReportEngineWarnings();
        for (const std::string& warning : cli::Warnings(*parsed.request))
            std::fprintf(stderr, "kalvren: %s\n", warning.c_str());
        // The engine refuses a name that is no sound output (ALSA's file and tee PCMs
        // among them) and says why.
        if (!parsed.request->device.empty() &&
            fnKalvrenSetOutputDevice(parsed.request->device.c_str()) != 0) {
            std::fprintf(stderr, "kalvren: --device: %s; `kalvren devices` lists the outputs\n",
                         kalvren_last_error());
            return cli::kExitUsage;
        }
        switch (parsed.request->command) {
            case cli::Command::kPlay:
                return cli::RunPlay(*parsed.request, stop);
            case cli::Command::kBreakin:
                return cli::RunBreakin(*parsed.request, stop);
            case cli::Command::kRender:
                return cli::RunRender(*parsed.request, stop);
            case cli::Command::kCheck:
                return cli::RunCheck(*parsed.request, stop);
            case cli::Command::kDevices:
                return cli::RunDevices(*parsed.request);
            case cli::Command::kHistory:
                return cli::RunHistory(*parsed.request);
            case cli::Command::kMeasure:
                return cli::RunMeasure(*parsed.request, stop);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kalvren: %s\n", e.what());
    }
    return cli::kExitFailure;
}
