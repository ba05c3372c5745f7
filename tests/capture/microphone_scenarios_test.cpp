// The microphone capture through device trouble, on the fake backend with a stepped clock:
// each row scripts the devices over a few seconds and checks the blocks, the opens and the
// meter. Every row also checks that the timeline has no gap and no overlap.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include <gtest/gtest.h>

#include "audio/capture.h"
#include "capture/stepped_clock.h"
#include "fakes/fake_audio_backend.h"

namespace mervalo::audio {
namespace {

using namespace std::chrono_literals;
using test::FakeAudioBackend;
using test::FakeDeviceStream;
using Instant = platform::Clock::Instant;

// deliver_due_buffers divides the rate by 50 to get the frames of one period, so the two must
// change together.
constexpr auto kBufferPeriod = 20ms;
constexpr Instant kStart { std::chrono::hours(1) };

// A device that plays a 440 Hz tone into its latest stream, one buffer every 20 ms.
struct FakeMicrophone {
    // The rate at which frames really arrive, whatever the stream reports.
    std::uint32_t true_rate { 48000 };
    bool delivering { true };
    // Applies to one buffer only: the next delivery puts a NaN in it and clears the flag.
    bool send_bad_sample { false };

    // The stream served last. When the backend's latest stream differs, the device was reopened
    // and the delivery schedule starts afresh.
    std::shared_ptr<FakeDeviceStream> stream {};
    Instant next_buffer {};
    // Runs on across streams, so the tone keeps its phase when the device is reopened.
    std::uint64_t frame {};
};

struct Scenario;

// What a row's steps act on, and what the run observed.
struct ScenarioRun {
    std::shared_ptr<FakeAudioBackend> backend { std::make_shared<FakeAudioBackend>() };
    // A copy of the row's devices, which steps may change while the shared table stays constant.
    std::map<std::string, FakeMicrophone> microphones;
    // Valid only while the scenario runs. Steps may use it, but it is null again by the time a
    // row's check sees the run.
    CaptureHandle* handle { nullptr };
    // Shared ownership keeps the meter readable in the checks, after the capture handle is gone.
    std::shared_ptr<ChannelMeter const> meter;
    std::vector<AudioBlock> blocks;
    // Samples sent by each whole second of the scenario.
    std::map<int, std::uint64_t> sent_by_second;

    // Takes the end of the last block as the total, which holds only for a timeline without gaps;
    // the test therefore checks continuity before the row's own check.
    [[nodiscard]] std::uint64_t samples_sent() const { return blocks.empty() ? 0 : blocks.back().start_sample + blocks.back().samples.size(); }
    [[nodiscard]] std::size_t boundaries() const { return std::ranges::count_if(blocks, &AudioBlock::boundary); }
    [[nodiscard]] std::vector<std::uint64_t> boundary_positions() const
    {
        std::vector<std::uint64_t> positions;
        for (auto const& block : blocks)
            if (block.boundary)
                positions.push_back(block.start_sample);
        return positions;
    }
    // Each entry is overwritten on every tick and ends up as the total at the last tick of that
    // second. So sent_between(1, 2) covers roughly 2.0 to 3.0 s, not 1.0 to 2.0. A second in which
    // no tick fell makes at() throw.
    [[nodiscard]] std::uint64_t sent_between(int from_second, int to_second) const { return sent_by_second.at(to_second) - sent_by_second.at(from_second); }
};

// Steps must be listed in ascending time: the run looks only at the next one, so a late step would
// hold back an earlier one placed after it.
struct Step {
    double at_seconds;
    std::function<void(ScenarioRun&)> action;
};

struct Scenario {
    std::string_view why;
    std::vector<std::string> inputs;
    std::optional<std::string> default_input;
    std::optional<std::string> chosen;
    // Devices that report a rate other than 48 kHz mono.
    std::map<std::string, platform::StreamFormat> formats;
    std::map<std::string, FakeMicrophone> microphones;
    std::chrono::seconds length;
    std::vector<Step> steps;
    std::function<void(ScenarioRun const&)> check;
};

// Sends each buffer whose 20 ms have fully passed by `now`, several in one call if the clock moved
// further than one period. Does nothing while the device has no open stream.
void deliver_due_buffers(FakeMicrophone& microphone, std::shared_ptr<FakeDeviceStream> const& latest, Instant now)
{
    if (!latest || latest->released())
        return;
    // Starting at `now` keeps a reopened stream from receiving sound from before it was opened.
    if (microphone.stream != latest) {
        microphone.stream = latest;
        microphone.next_buffer = now;
    }
    // The schedule keeps up with the clock during a stall. Otherwise a device that was silent for
    // 3 s would deliver 150 overdue buffers at once when it resumes.
    if (!microphone.delivering) {
        microphone.next_buffer = now;
        return;
    }
    auto const format = latest->format();
    // At a true rate of 44100 this is 882 frames per 20 ms. A stream reporting 48000 then seems to
    // hold only 18.4 ms of sound per buffer, which is the drift one row relies on.
    std::uint64_t const frames = microphone.true_rate / 50;
    while (microphone.next_buffer + kBufferPeriod <= now) {
        microphone.next_buffer += kBufferPeriod;
        std::vector<float> samples;
        samples.reserve(frames * format.channels);
        for (std::uint64_t i = 0; i < frames; ++i, ++microphone.frame) {
            float const value = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(microphone.frame) / microphone.true_rate));
            samples.insert(samples.end(), format.channels, value);
        }
        if (std::exchange(microphone.send_bad_sample, false))
            samples[samples.size() / 2] = std::numeric_limits<float>::quiet_NaN();
        // next_buffer has already been advanced, so the timestamp is the end of the buffer and not
        // its first frame.
        latest->deliver(std::move(samples), microphone.next_buffer);
    }
}

// Plays one row from start to stop on the stepped clock. Each tick applies the steps that are due,
// lets the devices deliver, collects the blocks sent so far and records the running total, in that
// order, so a step already affects the buffers of its own tick.
ScenarioRun run_scenario(Scenario const& scenario, AudioSender const& queue)
{
    ScenarioRun run;
    run.backend->set_inputs(scenario.inputs, scenario.default_input);
    for (auto const& [device, format] : scenario.formats)
        run.backend->set_format(device, format);
    run.microphones = scenario.microphones;

    auto clock = std::make_shared<test::SteppedCaptureClock>(kStart);
    std::size_t next_step = 0;
    clock->on_tick([&](Instant now) {
        double const seconds = std::chrono::duration<double>(now - kStart).count();
        // A loop, so that steps falling due within the same tick all run, in their listed order.
        while (next_step < scenario.steps.size() && scenario.steps[next_step].at_seconds <= seconds)
            scenario.steps[next_step++].action(run);
        for (auto& [device, microphone] : run.microphones)
            deliver_due_buffers(microphone, run.backend->latest(device), now);
        while (auto block = queue->try_receive())
            run.blocks.push_back(std::move(*block));
        run.sent_by_second[static_cast<int>(seconds)] = run.samples_sent();
    });
    // The capture waits at the hold until the test holds its handle.
    clock->hold_at(kStart + 200ms);

    CaptureServices const services { run.backend, clock, [] { return MicrophoneAccess::Granted; } };
    auto handle = start_capture({ scenario.chosen, std::nullopt, CaptureChannel::Microphone, CaptureChannel::Microphone }, queue, services);
    if (!handle) {
        ADD_FAILURE() << "start_capture failed: " << debug_string(handle.error());
        return run;
    }
    // Must be set before the hold moves on: steps dereference it, and the earliest of them comes
    // at 1.0 s, well after the hold at 200 ms.
    run.handle = &*handle;
    run.meter = handle->shared_meter();
    // Moving the hold to the end lets the scenario play. Only once the clock is held there is the
    // capture joined, so each row runs for its full length.
    clock->hold_at(kStart + scenario.length);
    clock->wait_held();
    EXPECT_TRUE(handle->join(5s));
    // Picks up what was sent after the last tick, including anything the capture sent while it was
    // stopping.
    while (auto block = queue->try_receive())
        run.blocks.push_back(std::move(*block));
    // The handle is local to this function, so the pointer would dangle in the returned run.
    run.handle = nullptr;
    return run;
}

// Each block must start where the sum of all earlier blocks ends. Boundary blocks carry no
// samples, so they take no time and their start_sample marks the place of the cut. The finiteness
// check also catches a NaN that was passed through.
void expect_continuous_timeline(ScenarioRun const& run)
{
    std::uint64_t position = 0;
    for (std::size_t i = 0; i < run.blocks.size(); ++i) {
        auto const& block = run.blocks[i];
        ASSERT_EQ(block.start_sample, position) << "block " << i;
        ASSERT_EQ(block.channel, CaptureChannel::Microphone);
        ASSERT_FALSE(block.boundary && !block.samples.empty()) << "block " << i;
        for (float sample : block.samples)
            ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) <= 4.0f) << "block " << i;
        position += block.samples.size();
    }
}

// Samples at 16 kHz for the scenario's wall-clock time, with room for the buffer in flight.
void expect_wall_clock_pace(ScenarioRun const& run, std::chrono::seconds length)
{
    // The 2% tolerance is 1920 samples, or 120 ms, for a 6 s scenario.
    double const expected = std::chrono::duration<double>(length).count() * kSampleRate;
    EXPECT_NEAR(static_cast<double>(run.samples_sent()), expected, 0.02 * expected);
}

// Also serves as a tolerance in the checks: at_second(0.1) is 1600 samples.
std::uint64_t at_second(double seconds)
{
    return static_cast<std::uint64_t>(seconds * kSampleRate);
}

std::map<std::string, FakeMicrophone> playing(std::initializer_list<std::string> devices)
{
    std::map<std::string, FakeMicrophone> microphones;
    for (auto const& device : devices)
        microphones[device] = FakeMicrophone {};
    return microphones;
}

// Fields are given in the order Scenario declares them, as designated initializers require, and
// those left out are empty. Test names come from the row index, so inserting a row renames the
// ones after it.
Scenario const kScenarios[] = {
    {
        .why = "a pause leaves no trace on the timeline: the first block after it follows the last one before it",
        .inputs = { "Built-in" },
        .default_input = "Built-in",
        .microphones = playing({ "Built-in" }),
        .length = 5s,
        .steps = {
            { 1.0, [](ScenarioRun& run) { run.handle->set_paused(true); } },
            { 3.0, [](ScenarioRun& run) { run.handle->set_paused(false); } },
        },
        .check = [](ScenarioRun const& run) {
            EXPECT_EQ(run.sent_between(1, 2), 0u) << "nothing is sent while paused";
            // Five seconds less the two paused ones, give or take 0.1 s.
            EXPECT_NEAR(static_cast<double>(run.samples_sent()), at_second(3), at_second(0.1));
            EXPECT_EQ(run.boundaries(), 0u);
            EXPECT_FALSE(run.meter->device_changed.load());
            EXPECT_EQ(run.backend->opened(), std::vector<std::string> { "Built-in" });
        },
    },
    {
        .why = "a stall is filled with silence at wall-clock pace and reopens the device 1.5 s after its last buffer",
        .inputs = { "Built-in" },
        .default_input = "Built-in",
        .microphones = playing({ "Built-in" }),
        .length = 6s,
        .steps = {
            { 1.0, [](ScenarioRun& run) { run.microphones["Built-in"].delivering = false; } },
            { 4.0, [](ScenarioRun& run) { run.microphones["Built-in"].delivering = true; } },
        },
        .check = [](ScenarioRun const& run) {
            expect_wall_clock_pace(run, 6s);
            ASSERT_EQ(run.boundary_positions().size(), 1u);
            // The last buffer comes at about 1.0 s, and 1.5 s more gives 2.5 s, sample 40,000. The
            // device stays silent until 4.0 s even after being reopened, yet only one boundary and
            // one reopen are expected.
            EXPECT_NEAR(static_cast<double>(run.boundary_positions()[0]), at_second(2.5), at_second(0.1));
            EXPECT_EQ(run.backend->opened(), (std::vector<std::string> { "Built-in", "Built-in" }));
        },
    },
    {
        .why = "a device slower than it reports reopens once for the drift, then adapts the conversion to 44.1 kHz",
        .inputs = { "Built-in" },
        .default_input = "Built-in",
        .formats = { { "Built-in", { 48000, 1, platform::SampleFormat::F32 } } },
        .microphones = { { "Built-in", FakeMicrophone { .true_rate = 44100 } } },
        .length = 9s,
        .check = [](ScenarioRun const& run) {
            EXPECT_EQ(run.backend->opened(), (std::vector<std::string> { "Built-in", "Built-in" }));
            EXPECT_EQ(run.boundaries(), 1u);
            // After the adaptation every second of sound gives a second of 16 kHz samples.
            EXPECT_NEAR(static_cast<double>(run.sent_between(6, 8)), at_second(2), at_second(0.05));
        },
    },
    {
        .why = "bad samples are zeroed; only the first occurrence on a device reopens it",
        .inputs = { "Built-in" },
        .default_input = "Built-in",
        .microphones = playing({ "Built-in" }),
        .length = 5s,
        .steps = {
            { 1.0, [](ScenarioRun& run) { run.microphones["Built-in"].send_bad_sample = true; } },
            { 3.0, [](ScenarioRun& run) { run.microphones["Built-in"].send_bad_sample = true; } },
        },
        .check = [](ScenarioRun const& run) {
            // One reopen for two bad buffers: the second, at 3.0 s, must not cause a third open.
            EXPECT_EQ(run.backend->opened(), (std::vector<std::string> { "Built-in", "Built-in" }));
            EXPECT_EQ(run.boundaries(), 1u);
        },
    },
    {
        .why = "the default moving while the device works keeps it; unplugging it then follows the default",
        .inputs = { "Built-in", "Headset" },
        .default_input = "Built-in",
        .microphones = playing({ "Built-in", "Headset" }),
        .length = 6s,
        .steps = {
            { 1.0, [](ScenarioRun& run) { run.backend->set_inputs({ "Built-in", "Headset" }, "Headset"); } },
            { 3.5, [](ScenarioRun& run) {
                 // Both changes belong to one step because an unplugged device leaves the list and
                 // falls silent together.
                 run.backend->set_inputs({ "Headset" }, "Headset");
                 run.microphones["Built-in"].delivering = false;
             } },
        },
        .check = [](ScenarioRun const& run) {
            EXPECT_EQ(run.backend->opened(), (std::vector<std::string> { "Built-in", "Headset" }));
            ASSERT_EQ(run.boundary_positions().size(), 1u);
            // A switch made when the default moved at 1.0 s would put the boundary near sample
            // 16,000, far below this limit of 56,000.
            EXPECT_GT(run.boundary_positions()[0], at_second(3.5));
            expect_wall_clock_pace(run, 6s);
        },
    },
    {
        .why = "a chosen device that was missing is returned to after it was listed at two checks",
        .inputs = { "Built-in" },
        .default_input = "Built-in",
        .chosen = "USB",
        .microphones = playing({ "Built-in", "USB" }),
        .length = 6s,
        .steps = {
            { 2.05, [](ScenarioRun& run) { run.backend->set_inputs({ "Built-in", "USB" }, "Built-in"); } },
        },
        .check = [](ScenarioRun const& run) {
            EXPECT_EQ(run.backend->opened(), (std::vector<std::string> { "Built-in", "USB" }));
            ASSERT_EQ(run.boundary_positions().size(), 1u);
            // The device is listed from 2.05 s, so the return must come between 0.95 and 2.15 s
            // later: not at once, but without much delay.
            EXPECT_GT(run.boundary_positions()[0], at_second(3.0));
            EXPECT_LT(run.boundary_positions()[0], at_second(4.2));
            EXPECT_TRUE(run.meter->device_changed.load());
        },
    },
    {
        .why = "choosing another microphone while recording reopens on it with one boundary; the same choice again does nothing",
        .inputs = { "Built-in", "Headset" },
        .default_input = "Built-in",
        .microphones = playing({ "Built-in", "Headset" }),
        .length = 4s,
        .steps = {
            { 1.0, [](ScenarioRun& run) { EXPECT_TRUE(run.handle->selected().choose("Headset")); } },
            { 2.0, [](ScenarioRun& run) { EXPECT_FALSE(run.handle->selected().choose("Headset")); } },
        },
        .check = [](ScenarioRun const& run) {
            EXPECT_EQ(run.backend->opened(), (std::vector<std::string> { "Built-in", "Headset" }));
            ASSERT_EQ(run.boundary_positions().size(), 1u);
            EXPECT_NEAR(static_cast<double>(run.boundary_positions()[0]), at_second(1.0), at_second(0.1));
        },
    },
    {
        .why = "with no input device left, reopening fails every second while silence keeps the timeline",
        .inputs = { "Built-in" },
        .default_input = "Built-in",
        .microphones = playing({ "Built-in" }),
        .length = 6s,
        .steps = {
            { 1.0, [](ScenarioRun& run) {
                 // The list is emptied before the stream breaks, so that no device is left to fall
                 // back on when the capture reacts.
                 run.backend->set_inputs({}, std::nullopt);
                 run.backend->latest("Built-in")->break_stream();
             } },
        },
        .check = [](ScenarioRun const& run) {
            // Attempts that fail do not show up here, so the single entry is the open at the
            // start.
            EXPECT_EQ(run.backend->opened(), std::vector<std::string> { "Built-in" });
            EXPECT_EQ(run.boundaries(), 1u) << "one outage, one chunk boundary";
            expect_wall_clock_pace(run, 6s);
        },
    },
};

class MicrophoneScenarioTest : public ::testing::TestWithParam<Scenario> { };

TEST_P(MicrophoneScenarioTest, KeepsOneContinuousTimeline)
{
    auto const& scenario = GetParam();
    SCOPED_TRACE(scenario.why);
    auto const queue = std::make_shared<AudioQueue>();
    auto const run = run_scenario(scenario, queue);
    // An ASSERT failing in there leaves only that helper; the row's own check still runs and
    // reports as well.
    expect_continuous_timeline(run);
    scenario.check(run);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, MicrophoneScenarioTest, ::testing::ValuesIn(kScenarios),
    [](auto const& info) { return "row" + std::to_string(info.index); });

}
}
