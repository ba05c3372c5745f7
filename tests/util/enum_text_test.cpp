/*
 * Checks the tables that tie enum values to texts, first with a small table made for the test,
 * then with the platform, detection mode and channel names the program uses. Reading searches by
 * text and gives nothing for an unknown one; writing searches by value and gives an empty text
 * when the value has no row.
 */
#include <gtest/gtest.h>

#include "audio/audio_block.h"
#include "detection/detection_mode.h"
#include "detection/meeting_platform.h"
#include "util/enum_text.h"

namespace mervalo {
namespace {

// Unlisted has no row in kShades, which lets the test reach the missing-value case.
enum class Shade { Light, Dark, Unlisted };

// "grey" names Dark a second time: reading accepts either, writing gives the first.
constexpr EnumText<Shade> kShades[] = {
    { Shade::Light, "light" },
    { Shade::Dark, "dark" },
    { Shade::Dark, "grey" },
};

TEST(EnumText, EveryTextReadsBackAndOtherTextsReadAsNone)
{
    struct Case {
        std::string_view why;
        std::string_view text;
        std::optional<Shade> value;
    };
    Case const cases[] = {
        { "a listed text", "light", Shade::Light },
        { "a second text of one value", "grey", Shade::Dark },
        { "letter case counts", "Dark", std::nullopt },
        { "no trimming", "dark ", std::nullopt },
        { "the empty text", "", std::nullopt },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(parse_enum(kShades, row.text), row.value);
    }
    // Dark has two rows, so their order in the table decides which text is written; swapping them
    // would give "grey".
    EXPECT_EQ(enum_text(kShades, Shade::Dark), "dark");
    EXPECT_EQ(enum_text(kShades, Shade::Unlisted), "") << "a value the table lacks has no text";
}

// The texts that settings store and the interface sends: each value's text reads back as that value.
TEST(EnumText, StoredTextsRoundTrip)
{
    // The values are listed by hand, so a new platform is covered only once it is added here; the
    // same holds for the modes below.
    for (auto const platform : { detection::MeetingPlatform::Zoom, detection::MeetingPlatform::GoogleMeet, detection::MeetingPlatform::Teams }) {
        SCOPED_TRACE(detection::platform_key(platform));
        EXPECT_EQ(detection::parse_platform(detection::platform_key(platform)), platform);
        EXPECT_FALSE(detection::platform_display_name(platform).empty());
    }
    for (auto const mode : { detection::DetectionMode::Ask, detection::DetectionMode::Automatic, detection::DetectionMode::Off }) {
        SCOPED_TRACE(detection::detection_mode_text(mode));
        EXPECT_EQ(detection::parse_detection_mode(detection::detection_mode_text(mode)), mode);
    }
    EXPECT_EQ(detection::parse_platform("Zoom"), std::nullopt) << "the display name is not a key";
    // Chunk rows and folders already on disk carry these names.
    for (auto const& [channel, name] : { std::pair { audio::CaptureChannel::Microphone, "microphone" }, std::pair { audio::CaptureChannel::System, "system" } }) {
        // The names are spelled out instead of taken from channel_name, so renaming one in both
        // directions at once still fails.
        EXPECT_EQ(audio::channel_name(channel), name);
        EXPECT_EQ(audio::parse_channel(name), channel);
    }
}

}
}
