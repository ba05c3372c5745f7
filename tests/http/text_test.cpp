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

TEST(HttpRecords, ReadFromThePagesJson)
{
    auto const request = nlohmann::json::parse(R"({"method":"post","url":"https://x/","headers":{"a":"1"},"body":null,"extra":1})").get<HttpRequestIn>();
    EXPECT_EQ(request.method, "post");
    EXPECT_EQ(request.headers, (HeaderList { { "a", "1" } }));
    EXPECT_FALSE(request.body.has_value());

    auto const put = nlohmann::json::parse(R"({"bufferId":"b1","url":"https://x/"})").get<HttpPutBufferIn>();
    EXPECT_EQ(put.buffer_id, "b1");
    EXPECT_TRUE(put.headers.empty());

    for (std::string_view bad : { R"({"url":"https://x/"})", R"({"method":"GET","url":"u","headers":[]})", R"({"method":"GET","url":"u","headers":{"a":1}})" }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)nlohmann::json::parse(bad).get<HttpRequestIn>(), nlohmann::json::exception);
    }
}

TEST(HttpRecords, ResponseKeysInOrder)
{
    nlohmann::ordered_json const json = HttpResponseOut { 204, { { "x-a", "1" } }, "" };
    EXPECT_EQ(json.dump(), R"({"status":204,"headers":{"x-a":"1"},"body":""})");
}

}
}
