// The last failure of each thread in words, for kalvren_last_error: which output, what
// ALSA said, which argument was refused. Every public call that fails sets it on the
// calling thread before it returns; a call that succeeds leaves it as it was.
#pragma once

#include <string>
#include <string_view>

namespace kalvren {

void SetLastError(std::string reason);
// This thread's last failure; empty when none has been set. Valid until this thread's
// next SetLastError.
const char* LastError();

// `text` in double quotes, with control characters, quotes and backslashes escaped
// (\n, \x1b), so that a name echoed in a message stays on its line and cannot move
// the terminal's cursor.
std::string QuotedForMessage(std::string_view text);

}  // namespace kalvren
