/*
 * Feeds literal JSON to the manifest parser and checks the entry it picks for a named platform, or
 * the error it returns. The accepted cases cover choosing among several platforms and leaving out
 * optional fields. The refused cases run through one table, so they share the same expected error
 * kind and message prefix.
 */
#include <gtest/gtest.h>

#include "update/manifest.h"

namespace mervalo::update {
namespace {

TEST(UpdateManifest, TakesThisPlatformsPackage)
{
    // The other platform comes first with a different address and signature, so taking the first
    // entry would fail the checks below.
    auto const entry = parse_manifest(R"({"version": "0.1.53", "notes": "תיקונים", "pub_date": "2026-12-01T10:00:00Z",
        "platforms": {"darwin-aarch64": {"url": "https://mervalo.co.il/ota/mac.tar.gz", "signature": "mac"},
                      "linux-x86_64": {"url": "https://mervalo.co.il/ota/mervalo", "signature": "c2ln"}}})",
        "linux-x86_64");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->version, "0.1.53");
    EXPECT_EQ(entry->notes, "תיקונים");
    EXPECT_EQ(entry->pub_date, "2026-12-01T10:00:00Z");
    EXPECT_EQ(entry->url, "https://mervalo.co.il/ota/mervalo");
    EXPECT_EQ(entry->signature, "c2ln");
}

TEST(UpdateManifest, NotesAndDateAreOptional)
{
    // Covers both ways to have no value: notes is an explicit null, while pub_date is absent. Both
    // must come out as nullopt and not as an empty text.
    auto const entry = parse_manifest(R"({"version": "1.0.0", "notes": null, "platforms": {"linux-x86_64": {"url": "u", "signature": "s"}}})", "linux-x86_64");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->notes, std::nullopt);
    EXPECT_EQ(entry->pub_date, std::nullopt);
}

TEST(UpdateManifest, RefusesManifestsWithoutAUsablePackage)
{
    struct Case {
        std::string_view why;
        std::string_view json;
    };
    // Apart from the first two, each row departs from a usable manifest in one respect, so a
    // failure points at one rule.
    constexpr Case kCases[] = {
        { "not JSON", "<html>" },
        { "not an object", "[]" },
        { "no version", R"({"platforms": {"linux-x86_64": {"url": "u", "signature": "s"}}})" },
        { "version not semantic", R"({"version": "latest", "platforms": {"linux-x86_64": {"url": "u", "signature": "s"}}})" },
        { "no platforms", R"({"version": "1.0.0"})" },
        { "another platform only", R"({"version": "1.0.0", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})" },
        { "no signature", R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "u"}}})" },
        { "url not a text", R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": 7, "signature": "s"}}})" },
    };
    for (auto const& row : kCases) {
        SCOPED_TRACE(row.why);
        auto const entry = parse_manifest(row.json, "linux-x86_64");
        ASSERT_FALSE(entry);
        EXPECT_EQ(entry.error().kind(), ErrorKind::Storage);
        EXPECT_TRUE(entry.error().text().starts_with("invalid update manifest")) << entry.error().text();
    }
}

}
}
