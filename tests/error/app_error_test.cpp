/*
 * Checks what an application error turns into for its readers: a stable code, a detail text, a
 * debug form and a JSON payload of code and hint. One table covers the error kinds, and further
 * tables cover the storage texts that yield a hint, the length limit on hints and the mapping from
 * system error numbers. The errors are plain values made by factory functions, so a row is built,
 * converted and compared with no other setup.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "error/app_error.h"

namespace mervalo {
namespace {

// One error with everything derived from it. The hint is a JSON value and not a string because
// null, for no hint, has to stay distinct from an empty text.
struct ErrorCase {
    std::string_view why;
    AppError error;
    std::string_view code;
    std::string_view detail;
    nlohmann::ordered_json hint;
    std::string_view debug;
};

// Repeats a whole piece, which may take several bytes, so `times` counts characters when the piece
// is a single one.
std::string repeat(std::string_view piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A nullptr in the hint column becomes JSON null. The detail and the hint can differ for one
// error: for a full disk with 0 bytes left they are "available=0" and the string "0", not a
// number. The debug column keeps the argument quoted and escaped, and kinds without data show just
// their name.
ErrorCase const kErrorCases[] = {
    { "text kinds keep their text out of the hint", AppError::audio_unavailable("no device"), "audio_unavailable", "no device", nullptr, R"(AudioUnavailable("no device"))" },
    { "unit kind", AppError::microphone_denied(), "microphone_denied", "", nullptr, "MicrophoneDenied" },
    { "unit kind", AppError::no_output_device(), "no_output_device", "", nullptr, "NoOutputDevice" },
    { "unit kind", AppError::already_recording(), "already_recording", "", nullptr, "AlreadyRecording" },
    { "unit kind", AppError::not_recording(), "not_recording", "", nullptr, "NotRecording" },
    { "zero free bytes is the one-character hint 0", AppError::disk_full(0), "disk_full", "available=0", "0", "DiskFull { available_bytes: 0 }" },
    { "free bytes written in decimal", AppError::disk_full(2147483647), "disk_full", "available=2147483647", "2147483647", "DiskFull { available_bytes: 2147483647 }" },
    { "storage text without a known prefix", AppError::storage("permission denied"), "storage_failure", "permission denied", nullptr, R"(Storage("permission denied"))" },
    { "encryption carries text but no hint", AppError::encryption("bad tag"), "encryption_failure", "bad tag", nullptr, R"(Encryption("bad tag"))" },
    { "database text is the hint", AppError::database("no such table: x"), "database_failure", "no such table: x", "no such table: x", R"(Database("no such table: x"))" },
    { "empty database text gives an empty hint, not null", AppError::database(""), "database_failure", "", "", R"(Database(""))" },
    { "encoder carries text but no hint", AppError::encoder("opus -1"), "encoder_failure", "opus -1", nullptr, R"(Encoder("opus -1"))" },
    { "arrow bare in the detail, spaced in the hint", AppError::invalid_state("idle", "paused"), "invalid_state", "idle->paused", "idle -> paused", R"(InvalidState { from: "idle", to: "paused" })" },
    { "unit kind", AppError::not_found(), "not_found", "", nullptr, "NotFound" },
    { "unit kind", AppError::update_installing(), "update_installing", "", nullptr, "UpdateInstalling" },
    { "internal text is the hint", AppError::internal("not implemented"), "internal", "not implemented", "not implemented", R"(Internal("not implemented"))" },
    { "quotes are escaped in the debug form", AppError::internal("say \"hi\""), "internal", "say \"hi\"", "say \"hi\"", R"(Internal("say \"hi\""))" },
};

TEST(AppError, CodeDetailHintAndDebugFormForEveryKind)
{
    for (auto const& row : kErrorCases) {
        SCOPED_TRACE(row.why);
        // The code and the string form are checked against the same column, so the two cannot
        // drift apart.
        EXPECT_EQ(error_code(row.error), row.code);
        EXPECT_EQ(to_string(row.error), row.code);
        EXPECT_EQ(error_detail(row.error), row.detail);
        EXPECT_EQ(debug_string(row.error), row.debug);
        auto const payload = app_error_payload(row.error);
        // Comparing the dumped text also fixes the order of the keys, code before hint, which a
        // comparison of values might let pass. The inner pairs start with strings, so the library
        // reads the braces as an object and not as nested arrays.
        EXPECT_EQ(payload.dump(), (nlohmann::ordered_json { { "code", row.code }, { "hint", row.hint } }).dump());
    }
}

// A storage error's text and the hint it should give; null where the text is kept out of the
// payload.
struct StorageHintCase {
    std::string_view why;
    std::string text;
    nlohmann::json hint;
};

// Two kinds of prefix count. After "http_put failed: " the whole text passes, here 17 + 300 = 317
// characters, so the 200-character limit on other hints does not apply. A network or transport
// word directly followed by a colon gives only the word: "transport_failure: tls" yields
// "transport_failure". Without the colon, or away from the start, the word gives nothing.
StorageHintCase const kStorageHints[] = {
    { "a failed staged upload passes whole, however long", "http_put failed: " + repeat("x", 300), "http_put failed: " + repeat("x", 300) },
    { "the bare prefix is exactly 17 bytes and passes", "http_put failed: ", "http_put failed: " },
    { "the prefix without its space is not it", "http_put failed:", nullptr },
    { "network word with a colon", "network_unreachable: connect timed out", "network_unreachable" },
    { "transport word with a colon", "transport_failure: tls", "transport_failure" },
    { "the word alone", "transport_failure", nullptr },
    { "the word alone", "network_unreachable", nullptr },
    { "the word followed by something other than a colon", "network_unreachable : x", nullptr },
    { "the word not at the start", "x network_unreachable: y", nullptr },
    { "any other text", "entity not found", nullptr },
};

TEST(AppError, StorageHintRules)
{
    for (auto const& row : kStorageHints) {
        SCOPED_TRACE(row.why);
        // In dumped form a missing hint is null without quotes, so it cannot be mistaken for an
        // empty string.
        EXPECT_EQ(app_error_payload(AppError::storage(row.text))["hint"].dump(), row.hint.dump());
    }
}

TEST(AppError, HintCutsAtTwoHundredCharactersNotBytes)
{
    struct Case {
        std::string_view why;
        std::string text;
        std::string hint;
    };
    // 250 characters in 350 bytes. The hint keeps 200 characters, 100 Hebrew and 100 Latin, which
    // is 300 bytes; a limit in bytes would end right after the Hebrew letters.
    std::string const hebrew_250 = repeat("ש", 100) + repeat("a", 150);
    Case const cases[] = {
        { "199 characters stay whole", repeat("a", 199), repeat("a", 199) },
        { "200 characters stay whole", repeat("a", 200), repeat("a", 200) },
        { "201 characters lose the last", repeat("a", 201), repeat("a", 200) },
        { "two-byte characters count once", hebrew_250, repeat("ש", 100) + repeat("a", 100) },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        // Both kinds that use their text as the hint go through the same limit.
        for (auto const& error : { AppError::database(row.text), AppError::internal(row.text) }) {
            EXPECT_EQ(app_error_payload(error)["hint"], row.hint);
            // The limit touches only the hint; the detail keeps the full text.
            EXPECT_EQ(error_detail(error), row.text);
        }
    }
}

TEST(AppError, StorageErrorFromIoUsesShortKindTexts)
{
    struct Case {
        int error_number;
        std::string_view text;
    };
    // The last row stands for numbers without a text of their own, which share one general
    // wording.
    Case const cases[] = {
        { EACCES, "permission denied" },
        { ENOSPC, "no storage space" },
        { ENOENT, "entity not found" },
        { ENOTEMPTY, "directory not empty" },
        { EEXIST, "entity already exists" },
        { EPROTO, "uncategorized error" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.text);
        // The braces build a std::error_code. The generic category says that the number is an
        // errno value; the same number in another category could mean something else.
        auto const error = storage_error_from_io({ row.error_number, std::generic_category() });
        EXPECT_EQ(error.kind(), ErrorKind::Storage);
        EXPECT_EQ(error.text(), row.text);
    }
}

TEST(AppError, WrapperDebugForm)
{
    // The wrapper puts its own name around the error's debug form and leaves the inner text,
    // quotes included, unchanged.
    EXPECT_EQ(wrapper_debug_string(AppError::storage("permission denied")), R"(AppErrorWrapper(Storage("permission denied")))");
}

}
}
