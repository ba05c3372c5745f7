/*
 * Holds parse_json_text to the results of nlohmann's parser, above all for texts with one very
 * long string in them. Each case is parsed by both, and they must agree on whether the text is
 * valid and, if it is, on the value. No expected values are written down, so a new case needs only
 * a text.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/json_text.h"

namespace mervalo {
namespace {

// Long enough to be read in one copy.
std::string const kData = std::string(6000, 'A') + "+/09az==";

// Puts the long string, 6008 characters unless another is given, between two pieces of JSON. The
// pieces bring the quotes around it, so a case can also leave one out.
std::string with_data(std::string_view before, std::string_view after, std::string const& data = kData)
{
    return std::string(before) + data + std::string(after);
}

// Whatever the text, the reader reads what nlohmann's own reader reads.
TEST(ParseJsonText, ReadsWhatTheJsonReaderReads)
{
    struct Case {
        std::string_view why;
        std::string text;
    };
    // Valid and broken texts are mixed. A raw tab inside a string is invalid JSON, and for a
    // repeated key the last value counts, so a long string followed by "data":7 must give 7.
    Case const cases[] = {
        { "a call's arguments", with_data(R"({"bufferId":"b1","dataBase64":")", R"("})") },
        { "the page's message around them", with_data(R"({"cmd":"append","args":{"bufferId":"b1","dataBase64":")", R"("}})") },
        { "blanks around the members", with_data("{ \"args\" :\n { \"data\" : \"", "\" , \"n\" : [1, {\"x\": \"y\"}] } }") },
        { "two long strings", with_data(R"({"a":")", with_data(R"(","b":")", R"("})")) },
        { "a key that holds a quote", with_data(R"({"k\"ey":{"data":")", R"("}})") },
        { "an escape inside the long string", with_data(R"({"data":")", R"(\n"})") },
        { "a long string in an array", with_data(R"({"list":[")", R"("]})") },
        { "a long string as a key", with_data(R"({")", R"(":1})") },
        { "a long string as the whole text", with_data(R"(")", R"(")") },
        { "a long string of another script", with_data(R"({"data":")", R"("})", std::string(3000, 'a') + "שלום" + std::string(3000, 'b')) },
        { "a control character in it", with_data(R"({"data":")", R"("})", kData + '\t') },
        { "a repeated key, the long string first", with_data(R"({"data":")", R"(","data":7})") },
        { "a repeated key, the long string last", with_data(R"({"data":7,"data":")", R"("})") },
        { "a repeated key above it", with_data(R"({"args":{"data":")", R"("},"args":{"data":1}})") },
        { "not closed", with_data(R"({"data":")", R"(")") },
        { "the string not closed", with_data(R"({"data":")", "") },
        { "a missing colon", with_data(R"({"data" ")", R"("})") },
        { "a missing comma", with_data(R"({"a":1 "data":")", R"("})") },
        { "text after the value", with_data(R"({"data":")", R"("} x)") },
        { "short strings", R"({"cmd":"app_version","args":{}})" },
        { "not JSON", "null x" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        // With exceptions turned off, a broken text comes back as a discarded value, which makes
        // both outcomes comparable.
        auto const expected = nlohmann::json::parse(row.text, nullptr, false);
        auto const parsed = parse_json_text(row.text);
        // Agreement on validity comes first, because a discarded text has no value to compare.
        ASSERT_EQ(parsed.is_discarded(), expected.is_discarded());
        // Not printed on a failure: the values are some 6 kB each.
        EXPECT_TRUE(expected.is_discarded() || parsed == expected);
    }
}

}
}
