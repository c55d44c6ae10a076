#include "outside_text.h"

#include <cstdint>
#include <cstdio>

namespace corvane {
namespace {

void AppendHex(std::string& out, unsigned byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte & 0xFFu);
    out += text;
}

// Characters that are printable in UTF-8 but still steer a terminal or the reading order:
// the C1 controls (0x9B is CSI on some terminals), the line and paragraph separators, and
// the marks and overrides of bidirectional text, which can make a name read backwards.
bool Steers(uint32_t code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x200E || code == 0x200F ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at `text[at]` (2 to 4) and its code, or
// 0 for a byte that does not begin one: overlong forms, surrogates and codes past U+10FFFF
// are not well formed.
size_t Utf8Sequence(std::string_view text, size_t at, uint32_t* code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        *code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        *code = lead & 0x0Fu;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        *code = lead & 0x07u;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
        *code = (*code << 6) | (next & 0x3Fu);
    }
    return length;
}

}  // namespace

std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            switch (byte) {
                case '\n':
                    out += "\\n";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                default:
                    if (byte < 0x20 || byte == 0x7F) {
                        AppendHex(out, byte);
                    } else {
                        out += static_cast<char>(byte);
                    }
            }
            ++at;
            continue;
        }
        uint32_t code = 0;
        const size_t length = Utf8Sequence(text, at, &code);
        if (length == 0) {
            AppendHex(out, byte);
            ++at;
            continue;
        }
        if (Steers(code)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
            out += escape;
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string Quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : Escaped(text)) {
        if (c == '\'')
            out += '\\';
        out += c;
    }
    return out + "'";
}

}  // namespace corvane
