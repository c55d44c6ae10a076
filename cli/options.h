// Each command's options and the request they make (options.cpp), as the table of
// commands (commands.cpp) registers them.
#pragma once

#include <string>

#include "commands.h"

namespace cli {

// A usage error: the message is the whole line the user sees after "kalvren: ". Whatever
// it echoes of the command line is quoted (words.h).
struct UsageError {
    std::string message;
};

RequestBuilder DefinePlay(CLI::App& command);
RequestBuilder DefineBreakin(CLI::App& command);
RequestBuilder DefineRender(CLI::App& command);
RequestBuilder DefineCheck(CLI::App& command);
RequestBuilder DefineDevices(CLI::App& command);
RequestBuilder DefineHistory(CLI::App& command);
RequestBuilder DefineMeasure(CLI::App& command);

}  // namespace cli
