/*
 * Lists the sound outputs, or with --inputs the inputs, and prints the formatted listing on
 * stdout.
 */
#include <chrono>
#include <cstdio>

#include "commands.h"
#include "outputs.h"

namespace cli {

int RunDevices(const DevicesRequest& request) {
    const outputs::Direction direction =
        request.inputs ? outputs::Direction::kInputs : outputs::Direction::kOutputs;
    const outputs::Listing listing = outputs::List(std::chrono::milliseconds(2000), direction);
    // Finding nothing counts as a failure: stdout stays empty, and the message names what was
    // looked for.
    if (listing.outputs.empty()) {
        std::fprintf(
            stderr,
            "kalvren: devices: no sound %s found, neither a sound server's %s nor an ALSA PCM\n",
            request.inputs ? "input" : "output", request.inputs ? "source" : "sink");
        return kExitFailure;
    }
    std::fputs(outputs::Format(listing).c_str(), stdout);
    return 0;
}

}  // namespace cli
