// kalvren: the Kalvren engine's test signals from the command line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"
#include "request.h"
#include "signal_texts.h"
#include "terminal.h"

int main(int argc, char** argv) {
    try {
        // Before anything else: every thread started later inherits the blocked signals.
        cli::StopSignals stop;
        const cli::Parsed parsed =
            cli::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        // Nothing to run: help and version text go to stdout, the whole help after an empty
        // command line goes to stderr as it is, and a one-line error gets the program's name in
        // front.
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
        // Installed before the command runs, so that warnings raised during it are printed.
        cli::ReportEngineWarnings();
        for (const std::string& warning : cli::Warnings(*parsed.request))
            std::fprintf(stderr, "kalvren: %s\n", warning.c_str());
        // The entry and the request come from the same parse, so their types match.
        return parsed.command->run(*parsed.request, stop);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kalvren: %s\n", e.what());
    }
    return cli::kExitFailure;
}
