// JSON as the project's files lay it out, and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "json.h"

namespace formats {
namespace {

// Pins the exact text WriteJson and JsonQuote produce, and what ParseJson accepts or refuses. The
// writer tests build a Json value, write it under a JsonLayout and compare whole strings, so even
// a changed space fails them. The quoting test sends text out through JsonQuote and back through
// ParseJson. The expected text holds the keys in the order Record inserts them ("name" before
// "db"), so Json must keep insertion order, not sort.
Json Record() {
    Json record = Json::object();
    record["name"] = "left";
    record["db"] = 12.3;
    record["whole"] = 48000;
    return record;
}

TEST(JsonWriter, LaysOutByDepth) {
    Json list = Json::array();
    list.push_back(Record());
    list.push_back(Record());
    Json document = Json::object();
    document["list"] = list;
    document["empty"] = Json::array();
    document["nothing"] = nullptr;
    struct Case {
        const char* name;
        JsonLayout layout;
        const char* text;
    };
    // The layout's first number is how many levels break onto lines: at 2 the document and its
    // list do, while each record, a third level, stays on one. Decimals go by key at any depth and
    // apply to integers too: 48000 becomes 48000.0.
    const Case cases[] = {
        {"on one line",
         {0, {}},
         R"({"list": [{"name": "left", "db": 12.3, "whole": 48000}, )"
         R"({"name": "left", "db": 12.3, "whole": 48000}], "empty": [], "nothing": null})"},
        {"records on their own lines",
         {2, {}},
         "{\n  \"list\": [\n    {\"name\": \"left\", \"db\": 12.3, \"whole\": 48000},\n"
         "    {\"name\": \"left\", \"db\": 12.3, \"whole\": 48000}\n  ],\n  \"empty\": [],\n"
         "  \"nothing\": null\n}"},
        {"figures with their decimals",
         {0, {{"db", 2}, {"whole", 1}}},
         R"({"list": [{"name": "left", "db": 12.30, "whole": 48000.0}, )"
         R"({"name": "left", "db": 12.30, "whole": 48000.0}], "empty": [], "nothing": null})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteJson(document, c.layout), c.text);
    }
}

// Numbers never take the locale's form, never lose digits, and what JSON cannot say
// is null.
TEST(JsonWriter, WritesNumbersExactly) {
    struct Case {
        Json value;
        int decimals;
        const char* text;
    };
    // A negative count means no fixed decimals, so 20.0 loses its fraction. -0.0001 at two
    // decimals rounds to zero and must drop its sign too. Infinity stays null even with decimals
    // asked for.
    const Case cases[] = {
        {0.1, -1, "0.1"},
        {1.0 / 3.0, -1, "0.3333333333333333"},
        {20.0, -1, "20"},
        {-18.0, 3, "-18.000"},
        {-0.0001, 2, "0.00"},
        {-7, -1, "-7"},
        {std::numeric_limits<double>::quiet_NaN(), -1, "null"},
        {std::numeric_limits<double>::infinity(), 2, "null"},
    };
    for (const Case& c : cases) {
        Json object = Json::object();
        object["x"] = c.value;
        JsonLayout layout;
        if (c.decimals >= 0)
            layout.decimals = {{"x", c.decimals}};
        EXPECT_EQ(WriteJson(object, layout), std::string("{\"x\": ") + c.text + "}");
    }
}

// Text from anywhere (a file name) stays valid JSON and reads back as it was, but for
// bytes that are not UTF-8.
TEST(JsonWriter, QuotesAnyText) {
    struct Case {
        std::string text;
        std::string readBack;
    };
    // The lone 0xFF byte comes back as the three bytes EF BF BD, U+FFFD in UTF-8.
    const Case cases[] = {
        {"plain", "plain"},
        {"C:\\cal\\\"umik\"", "C:\\cal\\\"umik\""},
        {"tab\there\nnewline\x01", "tab\there\nnewline\x01"},
        {"Kalibrierung äöü €", "Kalibrierung äöü €"},
        {"bad\xFFname", "bad\xEF\xBF\xBDname"},
    };
    for (const Case& c : cases) {
        const std::string quoted = JsonQuote(c.text);
        Json back;
        std::string error;
        // Must stop here on failure: get<std::string>() throws if back holds no string.
        ASSERT_TRUE(ParseJson(quoted, &back, &error)) << error << ": " << quoted;
        EXPECT_EQ(back.get<std::string>(), c.readBack);
    }
}

TEST(JsonReader, SaysWhereTheTextStopsBeingJson) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Positions count from 1: in the first text the brace after the comma is byte 9. 1e999 is
    // well-formed but overflows a double, so its case expects no position.
    const Case cases[] = {
        {"{\"a\": 1,}", "at byte 9"},
        {"{\"a\": 1} x", "at byte 10"},
        {"", "at byte 1"},
        {"[1e999]", "not valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Json value;
        std::string error;
        EXPECT_FALSE(ParseJson(c.text, &value, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    Json value;
    std::string error;
    ASSERT_TRUE(ParseJson(R"({"a": [1, 2.5, "x", null, true]})", &value, &error)) << error;
    EXPECT_EQ(value["a"][1].get<double>(), 2.5);
}

}  // namespace
}  // namespace formats
