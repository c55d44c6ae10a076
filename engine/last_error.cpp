/*
 * Keeps one failure text per thread, so no lock is needed, and builds the quoted form of names for
 * such messages.
 */
#include "last_error.h"

#include <cstdio>

namespace kalvren {

namespace {
thread_local std::string t_lastError;
}  // namespace

void SetLastError(std::string reason) {
    t_lastError = std::move(reason);
}

const char* LastError() {
    return t_lastError.c_str();
}

std::string QuotedForMessage(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the < 0x20 test;
        // unsigned, they are copied unchanged, so UTF-8 text stays whole.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\t':
                quoted += "\\t";
                break;
            case '\r':
                quoted += "\\r";
                break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    // Exactly four characters plus the terminating null: byte 0x1b gives \x1b.
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02x", u);
                    quoted += hex;
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

}  // namespace kalvren
