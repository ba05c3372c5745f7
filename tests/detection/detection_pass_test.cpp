/*
 * Drives detection passes on a fake clock and checks which events and window reveals come out at
 * which second. A script sets the processes, windows, settings and recording; run_until then moves
 * the clock, runs passes and turns whatever is new in the fakes into text lines. A change in the
 * script has no effect until the next pass, so the order of script steps decides the expected
 * seconds. The scenario table compares whole timelines, while the separate tests look at what a
 * timeline cannot show: the stored state, exact payloads, listing counts and commands that arrive
 * in the middle of a pass.
 */
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "detection/detection_world.h"

namespace mervalo::detection {
namespace {

using namespace std::chrono_literals;
using Platform = MeetingPlatform;

constexpr std::string_view kZoomTitle = "Weekly sync - Zoom Meeting";
// The code between the dashes becomes part of the meeting key, google_meet:abc-defg-hij, whereas
// the Zoom title above yields the bare key zoom.
constexpr std::string_view kMeetTitle = "Meet - abc-defg-hij - Google Chrome";

// Runs passes 2 seconds apart, as the thread does, and writes what reached the interface as
// "<second> <what>" lines.
class Timeline : public DetectionWorld {
public:
    // Takes an absolute second, not a duration: after run_until(10), run_until(12) makes one more
    // pass. The clock moves before the pass, so the first pass is at 2 and not at 0. An odd target
    // stops at the even second before it, and a target already reached does nothing.
    void run_until(int second)
    {
        while (m_second + 2 <= second) {
            clock.advance(2s);
            m_second += 2;
            run_detection_pass(state, context());
            note_what_happened();
        }
    }

    // Replaces the process names and the titles together, so whatever a script leaves out is gone
    // from the next pass on.
    void show(std::vector<std::string> processes_running, std::vector<std::string> titles)
    {
        processes.set_names(std::move(processes_running));
        windows.set_titles(titles);
    }
    void show_zoom_meeting() { show({ "/opt/zoom/zoom" }, { std::string(kZoomTitle) }); }
    void show_nothing() { show({ "bash" }, {}); }

    // A sample count that is present, even 0, stands for a running recording. With Keep the
    // tracked meeting stays tied to the recording and its end is announced later; with Forget it
    // is not.
    void start_recording(TrackedMeetingFate fate)
    {
        note_recording_started(state, fate);
        set_recording_samples(0);
    }
    // The stop is stamped with the time of the last pass, and the 12 s of the stop marker count
    // from there. Clearing the notices lets a later recording announce its duration cap again.
    void stop_recording()
    {
        note_recording_stopping(state, clock.now());
        set_recording_samples(std::nullopt);
        clear_recording_notices(state);
    }

    std::vector<std::string> const& lines() const { return m_lines; }

private:
    // Called after each pass, so that a line carries the second of the pass that caused it. Events
    // are written before reveals, so the order of lines within one second says nothing about the
    // order of the calls.
    void note_what_happened()
    {
        auto const emitted = shell.emitted();
        // The shell returns everything emitted so far, so the index resumes where the previous
        // pass ended; starting from 0 would repeat old events under a new second.
        for (std::size_t i = m_seen_events; i < emitted.size(); ++i) {
            auto const& event = emitted[i];
            // Only a detection has its payload read. The others are written by name alone, as the
            // cap event's payload is null and could not be indexed this way.
            if (event.event == kMeetingDetectedEvent)
                m_lines.push_back(fmt::format("{} detected {} {}", m_second, event.payload["candidate"]["meeting_key"].get<std::string>(),
                    event.payload["mode"].get<std::string>()));
            else
                m_lines.push_back(fmt::format("{} {}", m_second, event.event));
        }
        m_seen_events = emitted.size();
        for (; m_seen_reveals < reveals(); ++m_seen_reveals)
            m_lines.push_back(fmt::format("{} reveal", m_second));
    }

    // Matches the fake time elapsed as long as the clock is moved through run_until alone; a
    // script that advanced the clock itself would shift the labels.
    int m_second { 0 };
    std::size_t m_seen_events { 0 };
    int m_seen_reveals { 0 };
    std::vector<std::string> m_lines;
};

// The expected lines are the complete output, so an extra announcement fails a scenario as surely
// as a missing one, and an empty list demands silence.
struct Scenario {
    std::string_view why;
    std::function<void(Timeline&)> script;
    std::vector<std::string> expected;
};

// Two spans explain the numbers below: a meeting must be seen for 8 s before it is announced, and
// a tracked meeting or a stop marker lapses after 12 s. Both are measured between passes, so the
// results fall on even seconds.
std::vector<Scenario> const kScenarios = {
    { "a meeting seen steadily for 8 s is announced in the fifth pass",
        [](Timeline& t) {
            // First seen at 2, and 10 - 2 = 8. The pass at 12 shows that the announcement is not
            // repeated.
            t.show_zoom_meeting();
            t.run_until(12);
        },
        { "10 detected zoom ask", "10 reveal" } },
    { "a pass without the window restarts the count",
        [](Timeline& t) {
            t.show_zoom_meeting();
            t.run_until(4);
            // The client still runs in the pass at 6 but its window is gone, so the count starts
            // again at 8 and ends at 16.
            t.show({ "zoom" }, {});
            t.run_until(6);
            t.show_zoom_meeting();
            t.run_until(18);
        },
        { "16 detected zoom ask", "16 reveal" } },
    { "a pass without the client restarts the count",
        [](Timeline& t) {
            t.show_zoom_meeting();
            t.run_until(6);
            // The reverse case: a fitting title without the client counts for nothing at 8. The
            // new count runs from 10 to 18.
            t.show({ "bash" }, { std::string(kZoomTitle) });
            t.run_until(8);
            t.show_zoom_meeting();
            t.run_until(18);
        },
        { "18 detected zoom ask", "18 reveal" } },
    { "nothing is looked for while signed out",
        [](Timeline& t) {
            // Had the passes up to 20 noted a sighting, the meeting would be announced at 22. It
            // is first seen at 22 instead, hence 30.
            t.state.signed_in = false;
            t.show_zoom_meeting();
            t.run_until(20);
            t.state.signed_in = true;
            t.run_until(30);
        },
        { "30 detected zoom ask", "30 reveal" } },
    { "off skips a platform but keeps its first sighting",
        [](Timeline& t) {
            t.show_zoom_meeting();
            t.run_until(6);
            // The passes at 8, 10 and 12 stay silent, but the sighting from 2 survives them, so
            // the first pass after the switch back, at 14, announces at once.
            t.set_mode(Platform::Zoom, "off");
            t.run_until(12);
            t.set_mode(Platform::Zoom, "ask");
            t.run_until(16);
        },
        { "14 detected zoom ask", "14 reveal" } },
    { "an automatic detection does not bring the window forward",
        [](Timeline& t) {
            t.set_mode(Platform::Zoom, "automatic");
            t.show_zoom_meeting();
            t.run_until(12);
        },
        { "10 detected zoom automatic" } },
    { "a dismissed meeting stays quiet on screen and is announced again after it was gone for 12 s",
        [](Timeline& t) {
            t.show_zoom_meeting();
            t.run_until(10);
            // Still on screen until 30, the dismissed meeting brings no new line. It is missing
            // from 32 on and forgotten by the end of the gap at 50, so its return at 52 starts a
            // fresh 8 s count that ends at 60.
            dismiss_candidate(t.state, t.clock.now());
            t.run_until(30);
            t.show_nothing();
            t.run_until(50);
            t.show_zoom_meeting();
            t.run_until(60);
        },
        { "10 detected zoom ask", "10 reveal", "60 detected zoom ask", "60 reveal" } },
    { "a meeting that is back as a candidate within 12 s is still the tracked one",
        [](Timeline& t) {
            t.show_zoom_meeting();
            t.run_until(10);
            // Only the pass at 12 misses the meeting. It is seen again from 14 and is a candidate
            // at 22, exactly 12 s after the last sighting at 10, which still counts as the same
            // meeting.
            t.show_nothing();
            t.run_until(12);
            t.show_zoom_meeting();
            t.run_until(40);
        },
        { "10 detected zoom ask", "10 reveal" } },
    { "zoom wins over meet in the same pass",
        [](Timeline& t) {
            // The Meet title comes first in the list, so the result does not follow window order.
            // Running on to 20 shows that Meet is not announced afterwards either.
            t.show({ "zoom", "chromium" }, { std::string(kMeetTitle), std::string(kZoomTitle) });
            t.run_until(20);
        },
        { "10 detected zoom ask", "10 reveal" } },
    { "the tracked key gains a meeting code without a new announcement; another code is a new meeting",
        [](Timeline& t) {
            t.show({ "chrome" }, { "meet.google.com/planning-room - Google Chrome" });
            t.run_until(10);
            t.show({ "chrome" }, { std::string(kMeetTitle) });
            t.run_until(18);
            // The new code appears only in the pass at 20 and is announced in that same pass. The
            // 8 s therefore count for the platform, seen since 2, and do not restart when the
            // title changes.
            t.show({ "chrome" }, { "Meet - xyz-abcd-efg - Google Chrome" });
            t.run_until(20);
        },
        { "10 detected google_meet ask", "10 reveal", "20 detected google_meet:xyz-abcd-efg ask", "20 reveal" } },
    { "a zoom meeting found only by its in-meeting process, without window titles",
        [](Timeline& t) {
            // The fake still holds a Meet title, but it cannot be read. The cpthost process is
            // enough for Zoom, while chrome alone makes no Meet candidate.
            t.windows.set_readable(false);
            t.show({ "zoom", "cpthost", "chrome" }, { std::string(kMeetTitle) });
            t.run_until(12);
        },
        { "10 detected zoom ask", "10 reveal" } },
    { "meet and teams need window titles",
        [](Timeline& t) {
            t.windows.set_readable(false);
            t.show({ "chrome", "teams" }, { std::string(kMeetTitle), "Meeting with Dana | Microsoft Teams" });
            t.run_until(30);
        },
        {} },
    { "after a recording made by hand the meeting still on screen is followed silently",
        [](Timeline& t) {
            t.show_zoom_meeting();
            // Nothing is looked for during this recording, so the meeting is first seen at 22 and
            // becomes a candidate at 30. That is 10 s after the stop at 20, within the 12 s in
            // which it is taken for the meeting just recorded.
            t.start_recording(TrackedMeetingFate::Forget);
            t.run_until(20);
            t.stop_recording();
            t.run_until(60);
        },
        {} },
    { "the stop marker lapses after 12 s without any meeting",
        [](Timeline& t) {
            t.start_recording(TrackedMeetingFate::Forget);
            t.run_until(20);
            t.stop_recording();
            // Nothing is seen from 22 to 40, well past 20 + 12 = 32. The meeting first seen at 42
            // is therefore announced normally at 50.
            t.show_nothing();
            t.run_until(40);
            t.show_zoom_meeting();
            t.run_until(50);
        },
        { "50 detected zoom ask", "50 reveal" } },
    { "a meeting that starts after a recording that stopped with nothing on screen is a new one",
        [](Timeline& t) {
            t.start_recording(TrackedMeetingFate::Forget);
            t.run_until(20);
            t.stop_recording();
            t.show_nothing();
            // The meeting is first seen at 30, within 12 s of the stop, but becomes a candidate
            // only at 38, 18 s after it. An early first sighting alone must not make it the
            // recorded one.
            t.run_until(28);
            t.show_zoom_meeting();
            t.run_until(40);
        },
        { "38 detected zoom ask", "38 reveal" } },
    { "the duration cap is announced once per recording",
        [](Timeline& t) {
            t.start_recording(TrackedMeetingFate::Forget);
            t.run_until(2);
            // Announced at 4, then silent at 6, 8 and 10 although the count stays at the cap. The
            // second recording uses one sample more to show that passing the cap counts as well as
            // hitting it exactly.
            t.set_recording_samples(kDurationCapSamples);
            t.run_until(10);
            t.stop_recording();
            t.start_recording(TrackedMeetingFate::Forget);
            t.set_recording_samples(kDurationCapSamples + 1);
            t.run_until(14);
        },
        { "4 mervalo://recording-duration-capped", "4 reveal", "12 mervalo://recording-duration-capped", "12 reveal" } },
    { "a recorded meeting out of sight for 12 s has ended, and ends again after it came back",
        [](Timeline& t) {
            t.show_zoom_meeting();
            t.run_until(10);
            // Last seen at 20, so it ends at 20 + 12 = 32. The single sighting at 42 is enough to
            // bring it back, without another 8 s wait, and the next end follows at 42 + 12 = 54.
            t.start_recording(TrackedMeetingFate::Keep);
            t.run_until(20);
            t.show_nothing();
            t.run_until(40);
            t.show_zoom_meeting();
            t.run_until(42);
            t.show_nothing();
            t.run_until(60);
        },
        { "10 detected zoom ask", "10 reveal", "32 mervalo://meeting-ended", "32 reveal", "54 mervalo://meeting-ended", "54 reveal" } },
    { "a recording started by hand never hears that a meeting ended",
        [](Timeline& t) {
            t.show_zoom_meeting();
            t.run_until(10);
            // The meeting was announced and tracked before, so it is Forget that keeps its
            // disappearance from being reported.
            t.start_recording(TrackedMeetingFate::Forget);
            t.show_nothing();
            t.run_until(40);
        },
        { "10 detected zoom ask", "10 reveal" } },
};

TEST(DetectionPasses, TimedScenarios)
{
    for (auto const& scenario : kScenarios) {
        SCOPED_TRACE(scenario.why);
        // A fresh timeline for each scenario puts the clock back to 0 and leaves no settings,
        // sightings or events behind. Signing in is the shared default, which a script may undo.
        Timeline timeline;
        timeline.state.signed_in = true;
        scenario.script(timeline);
        EXPECT_EQ(timeline.lines(), scenario.expected);
    }
}

TEST(DetectionPasses, TracksTheMergedKey)
{
    Timeline t;
    t.state.signed_in = true;
    t.show({ "chrome" }, { "meet.google.com/planning-room" });
    t.run_until(10);
    // The timeline shows no line for this step, so the stored record is read directly: the pass at
    // 12 replaces the bare key with the one that has a code.
    t.show({ "chrome" }, { std::string(kMeetTitle) });
    t.run_until(12);
    auto const tracked = t.state.records.with([](DetectionRecords const& r) { return r.tracked; });
    ASSERT_TRUE(tracked);
    EXPECT_EQ(tracked->meeting_key, "google_meet:abc-defg-hij");
}

TEST(DetectionPasses, EventPayloadsByteForByte)
{
    struct Case {
        std::string_view why;
        std::vector<std::string> processes;
        std::vector<platform::WindowInfo> windows;
        std::string_view payload;
    };
    // Compared as text, so key order and number format count too. The keys are not in alphabetical
    // order, and 0.70000005 is how a single-precision value just above 0.7 prints; computing it in
    // double would change the string.
    Case const cases[] = {
        { "zoom desktop window named by the meeting, listed as a zoom meeting",
            { "zoom", "cpthost" }, { { "  Weekly sync ", "zoom Zoom" } },
            R"({"candidate":{"platform":"zoom","display_name":"Zoom","source":"zoom","suggested_title":"Weekly sync - Zoom Meeting",)"
            R"("confidence":0.70000005,"supports_process_loopback":true,"meeting_key":"zoom"},"mode":"ask","countdownSeconds":0})" },
        { "meet in a browser: no title, keyed by its code",
            { "chromium" }, { { std::string(kMeetTitle), "chromium Chromium" } },
            R"({"candidate":{"platform":"google_meet","display_name":"Google Meet","source":"google_meet","suggested_title":null,)"
            R"("confidence":0.6,"supports_process_loopback":false,"meeting_key":"google_meet:abc-defg-hij"},"mode":"ask","countdownSeconds":0})" },
        { "teams desktop call",
            { "teams" }, { { "Meeting with Dana | Microsoft Teams", "teams" } },
            R"({"candidate":{"platform":"teams","display_name":"Microsoft Teams","source":"teams","suggested_title":"Meeting with Dana",)"
            R"("confidence":0.70000005,"supports_process_loopback":true,"meeting_key":"teams"},"mode":"ask","countdownSeconds":0})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        Timeline t;
        t.state.signed_in = true;
        t.processes.set_names(c.processes);
        t.windows.set_windows(c.windows);
        t.run_until(10);
        // The stored detection and the emitted event must give the same text, so the interface
        // gets one shape whether it asks or is told.
        auto const pending = pending_detection(t.state);
        ASSERT_TRUE(pending);
        EXPECT_EQ(to_json(*pending).dump(), c.payload);
        auto const emitted = t.shell.emitted();
        ASSERT_EQ(emitted.size(), 1u);
        EXPECT_EQ(emitted[0].event, kMeetingDetectedEvent);
        EXPECT_EQ(emitted[0].payload.dump(), c.payload);
    }
}

TEST(DetectionPasses, EndAndCapEventsCarryNoPayload)
{
    Timeline t;
    // Nobody is signed in here, and the cap is announced all the same: it depends on the recording
    // alone.
    t.start_recording(TrackedMeetingFate::Forget);
    t.set_recording_samples(kDurationCapSamples);
    t.run_until(2);
    auto const emitted = t.shell.emitted();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_TRUE(emitted[0].payload.is_null());
    EXPECT_TRUE(t.state.duration_capped.with([](bool capped) { return capped; }));
}

TEST(DetectionPasses, NothingIsListedWhileSignedOutOrRecordingWithoutAMeeting)
{
    Timeline t;
    // A meeting is on screen throughout, so the zero counts come from passes that skip listing and
    // not from an empty screen. Five passes run signed out and five more during a recording.
    t.show_zoom_meeting();
    t.run_until(10);
    t.state.signed_in = true;
    t.start_recording(TrackedMeetingFate::Forget);
    t.run_until(20);
    EXPECT_EQ(t.processes.listings(), 0);
    EXPECT_EQ(t.windows.listings(), 0);
}

// The X11 window list keeps what it read up to date between passes from the server's events:
// passes that read no titles tell it to stop, so no events pile up for it meanwhile.
TEST(DetectionPasses, WindowListStopsFollowingWhileNoTitlesAreRead)
{
    struct Case {
        char const* why;
        std::function<void(Timeline&)> setup;
        bool follows;
    };
    Case const cases[] = {
        { "signed out", [](Timeline& t) { t.show_zoom_meeting(); }, false },
        { "no meeting program running", [](Timeline& t) { t.state.signed_in = true; t.show_nothing(); }, false },
        { "a browser running", [](Timeline& t) { t.state.signed_in = true; t.show({ "firefox" }, {}); }, true },
        { "recording without a meeting", [](Timeline& t) {
             t.state.signed_in = true;
             t.show_zoom_meeting();
             t.start_recording(TrackedMeetingFate::Forget);
         }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        Timeline t;
        c.setup(t);
        t.run_until(4);
        // run_until(4) makes two passes, and each one that reads no titles repeats the stop, hence
        // 2.
        EXPECT_EQ(t.windows.stops(), c.follows ? 0 : 2);
    }
}

TEST(DetectionPasses, PendingDetectionStaysUntilCleared)
{
    Timeline t;
    t.state.signed_in = true;
    EXPECT_FALSE(pending_detection(t.state));
    t.show_zoom_meeting();
    t.run_until(10);
    auto const first = pending_detection(t.state);
    ASSERT_TRUE(first);
    // Reading does not use the detection up: a second call returns the same value until a
    // dismissal removes it.
    EXPECT_EQ(pending_detection(t.state), first);
    dismiss_candidate(t.state, t.clock.now());
    EXPECT_FALSE(pending_detection(t.state));
}

// Listing processes and windows can take a while on a busy computer; the commands that need
// the detection lock must not wait for it.
TEST(DetectionPasses, CommandsDoNotWaitForAScan)
{
    for (bool const recording : { false, true }) {
        SCOPED_TRACE(recording ? "recording pass" : "idle pass");
        Timeline t;
        t.state.signed_in = true;
        t.show_zoom_meeting();
        // The meeting has to be tracked first, because a recording pass without one lists no
        // processes and would never reach the callback below.
        t.run_until(10);
        if (recording)
            t.start_recording(TrackedMeetingFate::Keep);
        std::atomic<bool> dismissed_during_scan { false };
        std::thread command;
        t.processes.set_during_listing([&] {
            // The callback may run for more than one listing, and assigning to a thread that is
            // still joinable would end the program.
            if (command.joinable())
                return;
            command = std::thread([&] {
                dismiss_candidate(t.state, t.clock.now());
                dismissed_during_scan = true;
            });
            // Gives up after 1000 waits of 10 ms, about 10 s, so a command stuck behind the pass
            // cannot hang the test for good.
            for (int i = 0; i < 1000 && !dismissed_during_scan; ++i)
                std::this_thread::sleep_for(10ms);
        });
        t.run_until(12);
        ASSERT_TRUE(command.joinable());
        command.join();
        EXPECT_TRUE(dismissed_during_scan);
    }
}

}
}
