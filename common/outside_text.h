// Text from outside the program on its way to a terminal: a sound server's description
// (any client of the user's server may set one), a file name, a stored history text, a
// service's error. Both programs and the history's report show such text only through
// these, so that none of it can move the cursor, retitle the window or read backwards.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// `text` with everything a terminal would act on shown as an escape instead: control
// characters (\n, \t, \r, \x1b, ...), C1 controls and the bidirectional overrides
// (\u009b, \u202e, ...), bytes that are not UTF-8 (\xff), and the backslash itself (\\),
// so that the escapes cannot be faked. Printable UTF-8 passes as it is.
std::string Escaped(std::string_view text);

// Input echoed in a message: Escaped between single quotes, a quote inside shown as \'.
std::string Quoted(std::string_view text);

}  // namespace corvane
