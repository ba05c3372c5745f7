#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/records.h"
#include "http/text.h"

namespace mervalo::http {
namespace {

constexpr std::string_view kR = "\xEF\xBF\xBD";

TEST(DecodeUtf8Lossy, ReplacesEachMaximalBadSequenceOnce)
{
    std::string const r(kR);
    struct Case {
        std::string_view why;
        std::string bytes;
        std::string text;
    };
    Case const cases[] = {
        { "valid text is kept", "שלום, hi \xF0\x9F\x98\x80", "שלום, hi \xF0\x9F\x98\x80" },
        { "a lone continuation byte", "a\x80z", "a" + r + "z" },
        { "a sequence cut short is one replacement", "a\xE2\x82z", "a" + r + "z" },
        { "cut short at the end", "a\xF0\x9F\x98", "a" + r },
        { "an overlong lead byte", "\xC0\xAF", r + r },
        { "an encoded surrogate", "\xED\xA0\x80", r + r + r },
        { "past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r },
        { "a byte that starts nothing", "\xFF", r },
        { "NUL is text", std::string("a\0b", 3), std::string("a\0b", 3) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text);
    }
}

TEST(HttpRecords, ResponseKeysInOrder)
{
    nlohmann::ordered_json const json = HttpResponseOut { 204, { { "x-a", "1" } }, "" };
    EXPECT_EQ(json.dump(), R"({"status":204,"headers":{"x-a":"1"},"body":""})");
}

}
}
