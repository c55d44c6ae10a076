#include <cstdio>

#include "commands.h"
#include "outputs.h"

namespace cli {

int RunDevices() {
    const outputs::Listing listing = outputs::List();
    if (listing.outputs.empty()) {
        std::fprintf(stderr,
                     "kalvren: devices: no sound output found, neither a sound server's "
                     "sink nor an ALSA PCM\n");
        return kExitFailure;
    }
    std::fputs(outputs::Format(listing).c_str(), stdout);
    return 0;
}

}  // namespace cli
