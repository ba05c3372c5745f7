#include "detection/detection_pass.h"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "detection/meeting_key.h"
#include "detection/meeting_presence.h"
#include "detection/meeting_title.h"
#include "detection/rules.h"
#include "detection/window_scan.h"
#include "platform/clock.h"
#include "platform/shell.h"
#include "platform/window_list.h"

namespace mervalo::detection {
namespace {

constexpr float kMinimumConfidence = 0.6f;
constexpr float kStrongSignalScore = 0.6f;
constexpr float kWeakSignalScore = 0.45f;

// Whole seconds from `since` to `now` are `span` or more; never when `since` is later than now.
bool at_least(std::chrono::seconds span, Instant since, Instant now)
{
    return since <= now && std::chrono::duration_cast<std::chrono::seconds>(now - since) >= span;
}

void reveal_main_window(DetectionContext const& context)
{
    if (context.reveal_main_window)
        context.reveal_main_window();
}

enum class Looked { Yes, No };

// What one look at the computer found: listed before any detection lock is taken, so that the
// commands waiting on that lock never wait for a scan.
struct Sighting {
    ProcessNames process_names;
    std::vector<WindowTitle> window_titles;
};

// Window titles only count for a platform whose processes run, so without any of those the
// windows are not read at all, and the window list need not follow their changes meanwhile.
Sighting look_around(DetectionContext const& context, std::span<MeetingPlatform const> platforms)
{
    auto names = running_process_names(context.processes);
    bool const some_client_runs = std::ranges::any_of(platforms, [&](MeetingPlatform platform) { return any_rule_process_running(platform, names); });
    if (!some_client_runs) {
        context.windows.stop_following();
        return { std::move(names), {} };
    }
    auto titles = scan_meeting_windows(context.windows, names);
    return { std::move(names), std::move(titles) };
}

// Recording pass.

void announce_duration_cap(DetectionState& state, DetectionContext const& context)
{
    bool const first_time = state.duration_capped.with([](bool& capped) { return !std::exchange(capped, true); });
    if (!first_time)
        return;
    context.shell.emit(kDurationCappedEvent, nullptr);
    reveal_main_window(context);
}

Looked run_recording_pass(DetectionState& state, DetectionContext const& context, Instant now, std::uint64_t written_samples)
{
    if (written_samples >= kDurationCapSamples) {
        announce_duration_cap(state, context);
        return Looked::No;
    }
    auto const tracked_key = state.records.with([](DetectionRecords const& records) {
        return records.tracked ? std::optional(records.tracked->meeting_key) : std::nullopt;
    });
    if (!tracked_key)
        return Looked::No;

    bool present = false;
    auto looked = Looked::No;
    if (auto const platform = parse_platform(split_meeting_key(*tracked_key).platform)) {
        auto const sighting = look_around(context, std::array { *platform });
        present = meeting_still_present(*platform, sighting.process_names, sighting.window_titles);
        looked = Looked::Yes;
    }

    bool const ended = state.records.with([&](DetectionRecords& records) {
        if (!records.tracked)
            return false;
        // A command may have replaced the meeting while we looked; the sighting was of the old one.
        if (present && records.tracked->meeting_key == *tracked_key) {
            records.tracked->last_seen = now;
            records.end_notified = false;
        }
        if (records.end_notified || !at_least(kMeetingGoneAfter, records.tracked->last_seen, now))
            return false;
        records.end_notified = true;
        return true;
    });
    if (ended) {
        state.meeting_ended.with([](bool& flag) { flag = true; });
        context.shell.emit(kMeetingEndedEvent, nullptr);
        reveal_main_window(context);
    }
    return looked;
}

// Idle pass.

struct Found {
    MeetingPlatform platform;
    std::optional<std::string> window_title;
    float confidence;
};

// Scores each platform in table order and answers the first whose meeting has been seen for
// `kAnnounceAfter`; keeps the first-seen times up to date on the way.
std::optional<Found> score_platforms(DetectionRecords& records, Sighting const& sighting, std::array<DetectionMode, 3> const& modes, Instant now)
{
    bool const zoom_in_meeting = zoom_meeting_in_progress(sighting.process_names);
    float const signal_score = !sighting.window_titles.empty() || zoom_in_meeting ? kStrongSignalScore : kWeakSignalScore;
    auto const rules = detection_rules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        auto const& rule = rules[i];
        // An Off platform keeps its first-seen time, so turning it back on can announce at once.
        if (modes[i] == DetectionMode::Off)
            continue;
        if (!any_rule_process_running(rule.platform, sighting.process_names)) {
            records.first_seen.erase(rule.platform);
            continue;
        }
        bool const native = platform_is_native(rule.platform, sighting.process_names);
        auto const title = std::ranges::find_if(sighting.window_titles,
            [&](WindowTitle const& candidate) { return match_lowered_title(rule.platform, candidate.lowered, native); });
        bool const has_title = title != sighting.window_titles.end();
        if (!has_title && !(rule.platform == MeetingPlatform::Zoom && zoom_in_meeting)) {
            records.first_seen.erase(rule.platform);
            continue;
        }
        records.last_sighting = now;
        float const confidence = std::min(1.0f, rule.base_confidence + signal_score);
        if (confidence < kMinimumConfidence) {
            records.first_seen.erase(rule.platform);
            continue;
        }
        auto const first_seen = records.first_seen.try_emplace(rule.platform, now).first->second;
        if (at_least(kAnnounceAfter, first_seen, now))
            return Found { rule.platform, has_title ? std::optional(title->text) : std::nullopt, confidence };
    }
    return std::nullopt;
}

void expire_quiet_records(DetectionRecords& records, Instant now)
{
    if (records.untracked_stop_at && at_least(kStopMarkerLifetime, *records.untracked_stop_at, now))
        records.untracked_stop_at.reset();
    if (records.untracked_stop_at) {
        // The marker stands for the meeting that was on screen when the recording stopped. When
        // nothing has been seen since the stop, there was none, and a meeting that shows up later
        // is a new one to announce.
        bool const seen_since_stop = records.last_sighting && *records.last_sighting >= *records.untracked_stop_at;
        if (!seen_since_stop || at_least(kMeetingGoneAfter, *records.last_sighting, now))
            records.untracked_stop_at.reset();
    }
    if (records.tracked && at_least(kMeetingGoneAfter, records.tracked->last_seen, now))
        records.tracked.reset();
}

MeetingCandidate build_candidate(Found const& found)
{
    auto const& rule = rule_for(found.platform);
    auto const key = platform_key(found.platform);
    return {
        .platform = std::string(key),
        .display_name = std::string(platform_display_name(found.platform)),
        .source = std::string(key),
        .suggested_title = found.window_title ? suggested_meeting_title(found.platform, *found.window_title) : std::nullopt,
        .confidence = found.confidence,
        .supports_process_loopback = rule.supports_process_loopback,
        .meeting_key = meeting_key(found.platform, found.window_title),
    };
}

// Decides whether the candidate is a new meeting to announce; either way it becomes the
// tracked meeting.
bool take_candidate(DetectionRecords& records, std::string const& key, Instant now)
{
    if (records.untracked_stop_at && at_least(kStopMarkerLifetime, *records.untracked_stop_at, now))
        records.untracked_stop_at.reset();
    if (records.tracked && meeting_keys_match(records.tracked->meeting_key, key)) {
        records.tracked = TrackedMeeting { merge_meeting_keys(records.tracked->meeting_key, key), now };
        return false;
    }
    // Just after the user stopped a recording made by hand, the meeting still on screen is most
    // likely the one just recorded: follow it without asking again.
    bool const silently = !records.tracked && records.untracked_stop_at;
    records.untracked_stop_at.reset();
    records.tracked = TrackedMeeting { key, now };
    return !silently;
}

void announce(DetectionState& state, DetectionContext const& context, MeetingDetectedEvent const& event)
{
    // Stored first: a page that missed the event finds it when it asks.
    state.pending_announcement.with([&](auto& pending) { pending = event; });
    context.shell.emit(kMeetingDetectedEvent, to_json(event));
    if (event.mode == DetectionMode::Ask)
        reveal_main_window(context);
}

Looked run_idle_pass(DetectionState& state, DetectionContext const& context, Instant now)
{
    if (!state.signed_in.load())
        return Looked::No;
    static constexpr std::array kAllPlatforms { MeetingPlatform::Zoom, MeetingPlatform::GoogleMeet, MeetingPlatform::Teams };
    auto const sighting = look_around(context, kAllPlatforms);
    std::array<DetectionMode, 3> modes {};
    std::ranges::transform(detection_rules(), modes.begin(), [&](DetectionRule const& rule) { return detection_mode_for(context, rule.platform); });

    auto const found = state.records.with([&](DetectionRecords& records) {
        auto found = score_platforms(records, sighting, modes, now);
        if (!found)
            expire_quiet_records(records, now);
        return found;
    });
    if (!found)
        return Looked::Yes;

    // The mode may have been turned off while we looked.
    auto const mode = detection_mode_for(context, found->platform);
    if (mode == DetectionMode::Off)
        return Looked::Yes;
    auto const candidate = build_candidate(*found);
    bool const is_new = state.records.with([&](DetectionRecords& records) { return take_candidate(records, candidate.meeting_key, now); });
    if (is_new)
        announce(state, context, { .candidate = candidate, .mode = mode, .countdown_seconds = 0 });
    return Looked::Yes;
}

}

DetectionMode detection_mode_for(DetectionContext const& context, MeetingPlatform platform)
{
    if (!context.read_setting)
        return DetectionMode::Ask;
    auto const stored = context.read_setting(fmt::format("detection.{}", platform_key(platform)));
    return stored ? parse_detection_mode(*stored) : DetectionMode::Ask;
}

void run_detection_pass(DetectionState& state, DetectionContext const& context)
{
    auto const now = context.clock.now();
    auto const samples = context.active_recording_samples ? context.active_recording_samples() : std::nullopt;
    auto const looked = samples ? run_recording_pass(state, context, now, *samples) : run_idle_pass(state, context, now);
    // Signed out, or recording without a meeting to watch, nothing is looked at for a long
    // while: the window list stops following changes that nobody would read.
    if (looked == Looked::No)
        context.windows.stop_following();
}

}
