/*
 * Serves the page's commands for plain settings, sealed sign-in settings and the meeting cache.
 * The handlers registered at the end unpack the arguments and pass them to a helper here or
 * straight to the database layer. Sealed values are kept apart from plain ones by the "auth."
 * prefix: set_setting refuses keys that carry it, while the secure commands check the page's key
 * and then add the prefix themselves. Sealing and opening use the same audio key from the
 * application state. A successful write answers null, and so does reading a setting that is not
 * stored.
 */
#include "commands/settings_commands.h"

#include <algorithm>

#include "crypto/sealed_blob.h"
#include "db/database.h"
#include "db/meeting_cache.h"
#include "db/settings.h"
#include "log/log.h"
#include "recorder/active_recording.h"
#include "recorder/log_target.h"
#include "recorder/recorder.h"
#include "state/app_state.h"
#include "util/utf8.h"
#include "util/json_values.h"

namespace mervalo::commands {

namespace {

constexpr std::string_view kSecurePrefix = "auth.";
// Counts the key as the page gives it, without the prefix: a key of 200 bytes passes and becomes a
// row key of 205.
constexpr std::size_t kMaxSecureKeyBytes = 200;
constexpr std::size_t kMaxSecureValueBytes = 32'768;
constexpr std::uint32_t kDefaultCachedMeetingLimit = 50;

// The page works with the bare key: "token" is stored under "auth.token". Callers run
// check_secure_setting_key first, since nothing is checked here.
std::string secure_row_key(std::string_view key)
{
    return std::string(kSecurePrefix) + std::string(key);
}

Result<nlohmann::ordered_json> get_setting(db::SharedDatabase& db, std::string_view key)
{
    auto const value = TRY(db::read_setting(db, key));
    if (!value)
        return nullptr;
    return *value;
}

// Only these two keys name a capture device. For other keys set_setting stores the value and the
// hand-off ends at once.
std::optional<audio::CaptureChannel> device_setting_channel(std::string_view key)
{
    if (key == "audio.microphone")
        return audio::CaptureChannel::Microphone;
    if (key == "audio.output")
        return audio::CaptureChannel::System;
    return std::nullopt;
}

// A device chosen while recording reaches the running capture at once: the microphone reopens
// on it; the system capture only keeps it. A microphone-only recording has no system capture
// to tell. The hand-off never fails the setting.
void hand_device_to_recording(recorder::Recorder& recorder, std::string_view key, std::string_view device)
{
    auto const channel = device_setting_channel(key);
    if (!channel)
        return;
    // The recording is reached only inside the callback, and just the flag leaves it, so no
    // pointer to a capture is kept after the call.
    bool const changed = recorder.with_active([&](std::unique_ptr<recorder::ActiveRecording> const& active) {
        if (!active)
            return false;
        // The microphone is there in each recording, the system capture is optional. The pointer
        // is therefore null only when a system device is chosen during a microphone-only
        // recording, and that counts as no change.
        auto* const capture = *channel == audio::CaptureChannel::Microphone ? &active->microphone
                                                                             : (active->system ? &*active->system : nullptr);
        return capture && capture->selected().choose(device);
    });
    if (changed)
        log::info(recorder::kLogTarget, "audio_device_selected_while_recording channel={}", audio::channel_name(*channel));
}

Result<nlohmann::ordered_json> set_setting(state::AppState& state, std::string_view key, std::string_view value)
{
    // Secure values live sealed under "auth."; a plain value there would sit beside them in the clear.
    if (key.starts_with(kSecurePrefix))
        return fail(AppError::internal("secure settings are written with set_secure_auth_setting"));
    // Stored before the hand-off: if the write fails, TRY returns here and the running capture
    // keeps its device, so it is not switched to a choice that was not saved.
    TRY(db::upsert_setting(*state.db, key, value));
    hand_device_to_recording(*state.recorder, key, value);
    return nullptr;
}

Result<nlohmann::ordered_json> get_secure_auth_setting(state::AppState& state, std::string_view key)
{
    TRY(check_secure_setting_key(key));
    auto const sealed = TRY(db::read_sealed_setting(*state.db, secure_row_key(key)));
    if (!sealed)
        return nullptr;
    // A stored value that does not open with the audio key is an error, not null, so the page can
    // tell it from a setting that was never stored.
    auto opened = crypto::open_sealed(state.audio_key, *sealed);
    if (!opened)
        return fail(std::move(opened).error());
    // Opened bytes can be anything, but a JSON string must be UTF-8: the JSON library throws when
    // it serialises an invalid one. Checking here turns that into an ordinary error.
    if (!is_valid_utf8(*opened))
        return fail(AppError::encryption("secure value is not utf-8"));
    return std::string(opened->begin(), opened->end());
}

Result<nlohmann::ordered_json> set_secure_auth_setting(state::AppState& state, std::string_view key, std::string_view value)
{
    // The limit applies to the plain text in bytes, before sealing: 32,768 bytes pass, 32,769 are
    // refused.
    if (value.size() > kMaxSecureValueBytes)
        return fail(AppError::internal("secure value is too large"));
    TRY(check_secure_setting_key(key));
    // A view of the caller's text as bytes, not a copy, so the text has to stay alive until seal
    // returns.
    auto const bytes = std::span(reinterpret_cast<std::uint8_t const*>(value.data()), value.size());
    auto sealed = crypto::seal(state.audio_key, bytes);
    if (!sealed)
        return fail(std::move(sealed).error());
    TRY(db::upsert_sealed_setting(*state.db, secure_row_key(key), *sealed));
    return nullptr;
}

// The added prefix keeps this command away from plain settings: the key "audio.output" aims at
// "auth.audio.output" and leaves the chosen output device alone.
Result<nlohmann::ordered_json> delete_secure_auth_setting(db::SharedDatabase& db, std::string_view key)
{
    TRY(check_secure_setting_key(key));
    TRY(db::delete_setting(db, secure_row_key(key)));
    return nullptr;
}

// Uses the same key names as read_cached_meeting, so the page gets a meeting back in the shape it
// sent. A key renamed in one of the two must be renamed in the other.
nlohmann::ordered_json cached_meeting_json(db::CachedMeeting const& meeting)
{
    nlohmann::ordered_json json;
    json["meeting_id"] = meeting.meeting_id.to_string();
    json["title"] = meeting.title;
    json["entity_name"] = json_or_null(meeting.entity_name);
    json["status"] = meeting.status;
    json["started_at"] = json_or_null(meeting.started_at);
    json["duration_seconds"] = meeting.duration_seconds;
    json["cached_summary"] = json_or_null(meeting.cached_summary);
    json["audio_available"] = meeting.audio_available;
    json["local_session_id"] = json_or_null(meeting.local_session_id);
    return json;
}

db::CachedMeeting read_cached_meeting(RecordFields const& fields)
{
    db::CachedMeeting meeting;
    meeting.meeting_id = fields.uuid("meeting_id");
    meeting.title = fields.text("title");
    meeting.entity_name = fields.optional_text("entity_name");
    meeting.status = fields.text("status");
    meeting.started_at = fields.optional_text("started_at");
    meeting.duration_seconds = fields.integer("duration_seconds");
    meeting.cached_summary = fields.optional_text("cached_summary");
    meeting.audio_available = fields.boolean("audio_available");
    meeting.local_session_id = fields.optional_uuid("local_session_id");
    return meeting;
}

// Starts from an array, so an empty cache answers an empty list and not null. The meetings keep
// the order in which the database returns them.
Result<nlohmann::ordered_json> cached_meetings(db::SharedDatabase& db, std::uint32_t limit)
{
    auto meetings = nlohmann::ordered_json::array();
    for (auto const& meeting : TRY(db::load_cached_meetings(db, limit)))
        meetings.push_back(cached_meeting_json(meeting));
    return meetings;
}

}

Result<void> check_secure_setting_key(std::string_view key)
{
    // Accepts '!' to '~', which leaves out the blank (0x20) and control characters. Bytes of
    // multi-byte UTF-8 text fail whether char is signed or not: they are either negative or above
    // 0x7E.
    bool const printable = std::ranges::all_of(key, [](char c) { return c >= 0x21 && c <= 0x7E; });
    // The empty key needs its own test, because all_of is true for an empty range.
    if (key.empty() || key.size() > kMaxSecureKeyBytes || !printable)
        return fail(AppError::internal("invalid secure setting key"));
    return {};
}

void add_settings_commands(CommandTable& table)
{
    table.add("get_setting", [](CommandContext& context, Arguments const& arguments) {
        return get_setting(*context.state.db, arguments.text("key"));
    });
    table.add("set_setting", [](CommandContext& context, Arguments const& arguments) {
        // Read on its own line because C++ leaves the order of evaluating call arguments open.
        // This way the key is always taken before the value.
        auto const key = arguments.text("key");
        return set_setting(context.state, key, arguments.text("value"));
    });
    table.add("get_secure_auth_setting", [](CommandContext& context, Arguments const& arguments) {
        return get_secure_auth_setting(context.state, arguments.text("key"));
    });
    table.add("set_secure_auth_setting", [](CommandContext& context, Arguments const& arguments) {
        auto const key = arguments.text("key");
        return set_secure_auth_setting(context.state, key, arguments.text("value"));
    });
    table.add("delete_secure_auth_setting", [](CommandContext& context, Arguments const& arguments) {
        return delete_secure_auth_setting(*context.state.db, arguments.text("key"));
    });
    table.add("cache_meetings", [](CommandContext& context, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        TRY(db::replace_meeting_cache(*context.state.db, arguments.records("meetings", read_cached_meeting)));
        return nullptr;
    });
    table.add("clear_meeting_cache", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        TRY(db::clear_meeting_cache(*context.state.db));
        return nullptr;
    });
    table.add("cached_meetings", [](CommandContext& context, Arguments const& arguments) {
        // The default stands in only for an absent limit; an explicit 0 is passed on as 0.
        return cached_meetings(*context.state.db, arguments.optional_u32("limit").value_or(kDefaultCachedMeetingLimit));
    });
}

}
