/*
 * Drives the window, detection and quit commands through a command harness whose shell records
 * each window operation, so a test can compare the exact operations and their order. A detected
 * meeting is placed straight into the shared detection state, and the tests then check which
 * commands keep it and which clear it. The recording tests feed audio first, because the widget
 * shows only over a recording and quitting must leave the session on disk for recovery.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "chunker/chunk_files.h"
#include "commands/window_commands.h"
#include "detection/detection_state.h"
#include "support/audio_feeder.h"
#include "support/command_harness.h"
#include "support/written_audio.h"

namespace mervalo::commands {
namespace {

using namespace std::chrono_literals;
using Operations = std::vector<std::string>;

// The confidence of 0.75 has an exact binary form, so it prints as 0.75 when the reply is compared
// as text.
detection::MeetingDetectedEvent zoom_detection()
{
    return { .candidate = { .platform = "zoom", .display_name = "Zoom", .source = "zoom", .suggested_title = "Weekly sync",
                 .confidence = 0.75f, .supports_process_loopback = true, .meeting_key = "zoom" },
        .mode = detection::DetectionMode::Ask };
}

// Holds a fresh harness for each test, along with helpers that set up a detection or a recording
// and collect what a command did to the windows.
class WindowCommandsTest : public ::testing::Test {
protected:
    // Writes the pending slot directly under its lock, so no detector has to run; a later
    // announcement overwrites an earlier one.
    void announce(detection::MeetingDetectedEvent const& event)
    {
        m.state.detection->pending_announcement.with([&](auto& pending) { pending = event; });
    }
    bool detection_pending() const { return detection::pending_detection(*m.state.detection).has_value(); }

    // Operations that the call made, leaving out what came before it.
    Operations operations_of(std::string_view name, nlohmann::json const& args = nlohmann::json::object())
    {
        // The shell's log has to be emptied before the call, or operations from the setup would be
        // counted as the command's own.
        m.shell.clear();
        m.value(name, args);
        return m.shell.window_operations();
    }

    // Returns void because ASSERT_EQ leaves the function with a bare return. The reply is printed
    // on failure, as it carries the reason.
    void start_recording()
    {
        auto const reply = m.call("start_recording", { { "request", { { "source", "manual" } } } });
        ASSERT_EQ(reply["ok"], true) << reply.dump();
    }

    test::CommandHarness m;
};

TEST_F(WindowCommandsTest, TitleBarIsDarkOnlyForTheWordDark)
{
    struct Case {
        std::string_view why;
        std::string_view resolved;
        std::string_view operation;
    };
    // Letter case is ignored but nothing else is: a trailing blank or a longer word falls back to
    // light, as does an empty string.
    constexpr Case cases[] = {
        { "the word itself", "dark", "theme=dark main" },
        { "capitals", "DARK", "theme=dark main" },
        { "mixed case", "dArK", "theme=dark main" },
        { "a trailing blank is another word", "dark ", "theme=light main" },
        { "a longer word", "darker", "theme=light main" },
        { "light", "light", "theme=light main" },
        { "empty", "", "theme=light main" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(operations_of("apply_titlebar_theme", { { "resolved", row.resolved } }), Operations { std::string(row.operation) });
    }
}

TEST_F(WindowCommandsTest, UnreadableArgumentsAreRefusedBeforeAnyWindowMoves)
{
    struct Case {
        std::string_view why;
        std::string_view command;
        nlohmann::json args;
    };
    Case const cases[] = {
        { "theme without resolved", "apply_titlebar_theme", nlohmann::json::object() },
        { "visible as text", "set_widget_visible", { { "visible", "true" } } },
        { "visible missing", "set_detection_visible", nlohmann::json::object() },
        { "signedIn as a number", "set_signed_in", { { "signedIn", 1 } } },
        { "mode missing", "set_detection_mode", { { "platform", "zoom" } } },
        { "dismissal without a platform", "dismiss_candidate", nlohmann::json::object() },
    };
    // Announced once for the whole table, so each row also shows that the refused calls before it
    // left the prompt pending.
    announce(zoom_detection());
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        m.shell.clear();
        auto const reply = m.call(row.command, row.args);
        EXPECT_EQ(reply["ok"], false);
        // Arguments that can't be read are answered with a message, unlike a command that ran and
        // failed, whose reply carries an error code.
        EXPECT_TRUE(reply.contains("message")) << reply.dump();
        EXPECT_TRUE(m.shell.window_operations().empty());
        EXPECT_TRUE(detection_pending());
    }
}

TEST_F(WindowCommandsTest, ShowMainWindowBringsItForward)
{
    // The inner parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(operations_of("show_main_window"), (Operations { "show main", "unminimize main", "focus main" }));
}

TEST_F(WindowCommandsTest, WidgetShowsOnlyOverARecording)
{
    announce(zoom_detection());
    // With no recording the request is dropped whole: the widget stays away, and the detection
    // prompt is neither hidden nor cleared.
    EXPECT_TRUE(operations_of("set_widget_visible", { { "visible", true } }).empty());
    EXPECT_TRUE(detection_pending()) << "without a recording nothing changes";
    // Hiding needs no recording.
    EXPECT_EQ(operations_of("set_widget_visible", { { "visible", false } }), Operations { "hide widget" });

    // A local of the test, so it is destroyed before the fixture's harness, whose audio it was
    // given.
    test::AudioFeeder feeder { *m.audio };
    start_recording();
    // The window is made fixed in size before it is shown, and the prompt gives way to the widget:
    // its window is hidden and the pending detection cleared.
    EXPECT_EQ(operations_of("set_widget_visible", { { "visible", true } }),
        (Operations { "not_resizable widget", "not_maximizable widget", "show widget", "always_on_top widget", "hide detection" }));
    EXPECT_FALSE(detection_pending());

    m.shell.remove_window(platform::kWidgetWindow);
    // The earlier call cleared the detection, so a new one is needed to see it cleared again.
    announce(zoom_detection());
    EXPECT_EQ(operations_of("set_widget_visible", { { "visible", true } }), Operations { "hide detection" });
    EXPECT_FALSE(detection_pending()) << "a missing widget still clears the prompt";
    m.value("stop_recording");
}

TEST_F(WindowCommandsTest, DetectionPromptIsDrawnInTheMainWindow)
{
    announce(zoom_detection());
    // Showing the prompt hides the separate detection window and brings the main one forward
    // instead.
    EXPECT_EQ(operations_of("set_detection_visible", { { "visible", true } }),
        (Operations { "hide detection", "show main", "unminimize main", "focus main" }));
    EXPECT_TRUE(detection_pending()) << "showing the prompt keeps it";
    // Hiding does more than close the window: it also drops the pending detection, so a later
    // query answers null.
    EXPECT_EQ(operations_of("set_detection_visible", { { "visible", false } }), Operations { "hide detection" });
    EXPECT_FALSE(detection_pending());
}

TEST_F(WindowCommandsTest, PendingDetectionIsAnsweredUntilDismissed)
{
    EXPECT_EQ(m.value("pending_detection"), nullptr);
    announce(zoom_detection());
    auto const first = m.value("pending_detection");
    // The text pins the member order and the mixed naming, with countdownSeconds beside
    // display_name. The event sets no countdown, so it reads 0.
    EXPECT_EQ(first.dump(),
        R"({"candidate":{"platform":"zoom","display_name":"Zoom","source":"zoom","suggested_title":"Weekly sync",)"
        R"("confidence":0.75,"supports_process_loopback":true,"meeting_key":"zoom"},"mode":"ask","countdownSeconds":0})");
    EXPECT_EQ(m.value("pending_detection"), first) << "reading does not clear it";

    // The platform need not match the pending one: dismissing teams still clears the zoom prompt.
    EXPECT_EQ(operations_of("dismiss_candidate", { { "platform", "teams" } }), Operations { "hide detection" });
    EXPECT_EQ(m.value("pending_detection"), nullptr);
}

TEST_F(WindowCommandsTest, DismissingACandidateKeepsItsMeetingFromBeingAnnouncedAgain)
{
    // Puts a tracked meeting in place as if it had been seen now, before the clock moves on.
    m.state.detection->records.with([&](detection::DetectionRecords& records) {
        records.tracked = detection::TrackedMeeting { "zoom", m.clock.now() };
    });
    // Without this step the old and new times would be equal, and the check below would pass even
    // if the dismissal changed nothing.
    m.clock.advance(30s);
    m.value("dismiss_candidate", { { "platform", "zoom" } });
    // The dismissal counts as a fresh sighting: last_seen moves 30 seconds ahead to the present.
    auto const last_seen = m.state.detection->records.with([](detection::DetectionRecords& records) { return records.tracked->last_seen; });
    EXPECT_EQ(last_seen, m.clock.now());
}

TEST_F(WindowCommandsTest, MeetingEndedStaysUntilDismissed)
{
    EXPECT_EQ(m.value("pending_meeting_ended"), false);
    m.state.detection->meeting_ended.with([](bool& ended) { ended = true; });
    EXPECT_EQ(m.value("pending_meeting_ended"), true);
    // The second read gives the same answer, so asking does not use up the flag.
    EXPECT_EQ(m.value("pending_meeting_ended"), true);
    m.value("dismiss_meeting_ended");
    EXPECT_EQ(m.value("pending_meeting_ended"), false);
}

TEST_F(WindowCommandsTest, SignedInFlagFollowsTheInterface)
{
    EXPECT_FALSE(m.state.detection->signed_in.load());
    m.value("set_signed_in", { { "signedIn", true } });
    // Sending the same value twice must not toggle the flag back.
    m.value("set_signed_in", { { "signedIn", true } });
    EXPECT_TRUE(m.state.detection->signed_in.load());
    m.value("set_signed_in", { { "signedIn", false } });
    EXPECT_FALSE(m.state.detection->signed_in.load());
}

TEST_F(WindowCommandsTest, DetectionModeIsStoredPerPlatform)
{
    struct Case {
        std::string_view why;
        std::string_view platform;
        std::string_view mode;
        std::string_view stored; // empty: refused
    };
    // Unknown modes and unknown platforms are treated differently: a mode such as "sometimes" or
    // "OFF" is stored as ask, while a platform such as "webex" or "Zoom" is refused and stores
    // nothing.
    constexpr Case cases[] = {
        { "automatic stays", "zoom", "automatic", "automatic" },
        { "off stays", "google_meet", "off", "off" },
        { "an unknown mode is ask", "teams", "sometimes", "ask" },
        { "modes are case-sensitive", "teams", "OFF", "ask" },
        { "platforms are case-sensitive", "Zoom", "off", "" },
        { "an unknown platform", "webex", "off", "" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        auto const reply = m.call("set_detection_mode", { { "platform", row.platform }, { "mode", row.mode } });
        // SQLite compares text by case here, so the row already stored for zoom is not counted for
        // Zoom.
        auto const rows = m.count(fmt::format("SELECT COUNT(*) FROM app_settings WHERE key = 'detection.{}'", row.platform));
        if (row.stored.empty()) {
            EXPECT_EQ(reply["error"]["code"], "internal");
            EXPECT_EQ(rows, 0);
            continue;
        }
        EXPECT_EQ(reply["ok"], true);
        EXPECT_EQ(m.text(fmt::format("SELECT value FROM app_settings WHERE key = 'detection.{}'", row.platform)), row.stored);
    }
}

TEST_F(WindowCommandsTest, MainWindowStateReadsVisibilityMinimisingAndFocus)
{
    struct Case {
        std::string_view why;
        std::optional<platform::WindowState> window;
        MainWindowState expected;
    };
    // Shown means visible and not minimised, while focus is passed on by itself, so a hidden
    // window can still report focus. A missing window gives false for both.
    Case const cases[] = {
        { "visible and focused", platform::WindowState { .visible = true, .minimized = false, .focused = true }, { true, true } },
        { "minimised is not shown", platform::WindowState { .visible = true, .minimized = true, .focused = false }, { false, false } },
        { "hidden but focused", platform::WindowState { .visible = false, .minimized = false, .focused = true }, { false, true } },
        { "no window", std::nullopt, { false, false } },
    };
    // The rows share one shell, and the one that removes the main window comes last.
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        if (row.window)
            m.shell.set_window_state(platform::kMainWindow, *row.window);
        else
            m.shell.remove_window(platform::kMainWindow);
        auto const state = main_window_state(m.shell);
        EXPECT_EQ(state.shown, row.expected.shown);
        EXPECT_EQ(state.focused, row.expected.focused);
    }
}

TEST_F(WindowCommandsTest, QuitHidesTheSmallWindowsAndExitsLeavingTheMainWindowAlone)
{
    // The list is exact, so an operation on the main window would fail the test.
    EXPECT_EQ(operations_of("quit_app"), (Operations { "hide widget", "hide detection" }));
    EXPECT_EQ(m.shell.tray_looks().back().status_text, "לא מתעד");
    EXPECT_EQ(m.shell.exit_code(), 0);
}

TEST_F(WindowCommandsTest, QuitDuringARecordingLeavesItRecoverable)
{
    test::AudioFeeder feeder { *m.audio };
    start_recording();
    // Read before quitting, because the snapshot is idle afterwards and the id is needed to find
    // the session.
    auto const session = m.value("recording_snapshot")["session_id"].get<std::string>();
    // Quitting before any audio was written could leave no chunk to recover, so the test waits for
    // it first.
    ASSERT_TRUE(test::wait_for_audio_written(*m.state.recorder));

    m.value("quit_app");
    EXPECT_EQ(m.shell.exit_code(), 0);
    // The recorder is idle although the stored row still says recording; that difference is what
    // marks the session as interrupted.
    EXPECT_EQ(m.value("recording_snapshot")["state"], "idle");
    EXPECT_EQ(m.text(fmt::format("SELECT state FROM local_recording_sessions WHERE id = '{}'", session)), "recording")
        << "the session is left for recovery, not finalised";
    EXPECT_TRUE(std::filesystem::exists(chunker::session_dir(m.data.path(), *Uuid::parse(session))));
    auto const recoverable = m.value("find_recoverable_sessions");
    ASSERT_EQ(recoverable.size(), 1u) << recoverable.dump();
    EXPECT_EQ(recoverable[0]["session"]["id"], session);
    // At least one and not an exact number, since how much audio was written before the quit
    // depends on timing.
    EXPECT_GE(recoverable[0]["valid_chunks"].get<int>(), 1) << "the flushed chunks are on disk and whole";
}

}
}
