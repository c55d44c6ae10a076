// Whether the sound server knows a source by name. A name ALSA does not define is
// recorded through ALSA's pulse plugin, which hands it to the server as the stream's
// target; PipeWire takes a target it does not have as a mere wish and records the
// default source instead, so a mistyped input would be measured with the wrong
// microphone without a word. The server is asked first, through libpulse, loaded on the
// first question (a program that never records never maps it).
#pragma once

#include <chrono>
#include <string>

namespace kalvren {

enum class ServerAnswer {
    kHas,      // the server has a source of that name
    kHasNot,   // the server answered and has none
    kUnknown,  // no server answered within the limit, or libpulse is not there
};

// Asks the server for the source `name`, for at most `limit`; never starts a server.
// Any thread.
ServerAnswer ServerHasSource(const std::string& name, std::chrono::milliseconds limit);

}  // namespace kalvren
