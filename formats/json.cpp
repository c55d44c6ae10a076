/*
 * Turns JSON values into text in the project's layout, and text back into values. Writing is one
 * recursive walk that appends to a single string: each level decides from its depth whether it
 * spreads over lines, and hands down the number of decimals its numbers must have. Strings and
 * plain whole numbers are left to the library's own dump, while floats go through the locale-free
 * helpers. Parsing turns the library's exceptions into a false return with a message.
 */
#include "json.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "numbers.h"

namespace formats {
namespace {

// The decimals `layout` gives numbers under `name`, or -1.
int DecimalsOf(const JsonLayout& layout, std::string_view name) {
    // The first entry with the name wins if it is listed twice.
    for (const auto& [listed, decimals] : layout.decimals) {
        if (listed == name)
            return decimals;
    }
    return -1;
}

void Write(const Json& value, int depth, int decimals, const JsonLayout& layout, std::string& out) {
    const bool expanded = depth < layout.expandedDepth;
    // Members stand one level deeper than their bracket: at depth 0 they get 2 spaces and the
    // closing bracket none. A level that is not expanded gets an empty indent, so the same loop
    // serves both forms.
    const std::string indent(expanded ? 2 * (depth + 1) : 0, ' ');
    const char* between = expanded ? ",\n" : ", ";
    switch (value.type()) {
        case Json::value_t::object:
        case Json::value_t::array: {
            const bool object = value.is_object();
            if (value.empty()) {
                out += object ? "{}" : "[]";
                return;
            }
            out += object ? '{' : '[';
            if (expanded)
                out += '\n';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first)
                    out += between;
                first = false;
                out += indent;
                if (object)
                    out += JsonQuote(it.key()) + ": ";
                // An array's numbers take the decimals of the name it is under.
                Write(*it, depth + 1, object ? DecimalsOf(layout, it.key()) : decimals, layout,
                      out);
            }
            if (expanded)
                out += '\n' + std::string(2 * depth, ' ');
            out += object ? '}' : ']';
            return;
        }
        case Json::value_t::number_float:
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: {
            // A listed name decides even for whole numbers: 12 under a name with 2 decimals
            // becomes "12.00", and without a listing stays "12".
            if (decimals >= 0 || value.is_number_float()) {
                const double number = value.get<double>();
                // The finite test comes first because Fixed and Exact would write "nan" or "inf",
                // which JSON does not have.
                out += !std::isfinite(number) ? "null"
                       : decimals >= 0        ? Fixed(number, decimals)
                                              : Exact(number);
                return;
            }
            out += value.dump();
            return;
        }
        case Json::value_t::string:
            // The library's default handler throws on bytes that are not UTF-8; this one replaces
            // them, so writing goes on.
            out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
            return;
        default:
            // null, booleans and whole numbers have one form only.
            out += value.dump();
            return;
    }
}

}  // namespace

std::string WriteJson(const Json& value, const JsonLayout& layout) {
    std::string out;
    // A number at the very top has no name to look up, hence -1.
    Write(value, 0, -1, layout, out);
    return out;
}

std::string JsonQuote(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool ParseJson(std::string_view text, Json* out, std::string* error) {
    // The parse_error handler must stand before the one for its base class, which would otherwise
    // take its errors too. A failed parse throws before the assignment, so the value in out is
    // then unchanged.
    try {
        *out = Json::parse(text);
        return true;
    } catch (const Json::parse_error& e) {
        *error = "not valid JSON (at byte " + std::to_string(e.byte) + ")";
        return false;
    } catch (const Json::exception&) {
        // A number past a double's range: nothing this program reads holds one.
        *error = "not valid JSON (a number out of range)";
        return false;
    }
}

}  // namespace formats
