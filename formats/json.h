// JSON through nlohmann-json, in the layout the project's files share: what a person
// reads at the top one member a line, what a record holds on one line of its own.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace formats {

// Members keep the order they were set in, so the files read in the order written.
using Json = nlohmann::ordered_json;

// How a document is laid out. Objects and arrays down to `expandedDepth` levels (0: none)
// put each member on a line of its own, indented two spaces a level; deeper ones stay on
// one line with ", " between members and ": " after names. A number under a name listed
// in `decimals` is written with that many digits after the point (a measured figure
// carries the digits it means, and keeps them in the file: "12.30").
struct JsonLayout {
    int expandedDepth = 0;
    std::vector<std::pair<std::string, int>> decimals;
};

// `value` as text laid out as `layout` says. A number that is not finite is null; a whole
// number stored as such is written without a point, any other in the shortest form that
// reads back exactly (formats::Exact); never in the locale's form. Strings that are not
// UTF-8 have their stray bytes replaced by U+FFFD, so the text stays valid JSON.
std::string WriteJson(const Json& value, const JsonLayout& layout);

// `text` as a JSON string, quotes included, written as WriteJson writes strings.
std::string JsonQuote(std::string_view text);

// Parses `text` into `out`: false with "not valid JSON (at byte N)" in `error` when it is
// not one JSON value, or holds a number no double can hold.
bool ParseJson(std::string_view text, Json* out, std::string* error);

}  // namespace formats
