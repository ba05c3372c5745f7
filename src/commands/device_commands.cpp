/*
 * Answers the page's questions about audio devices, channel levels and screen-recording
 * permission. The level commands share one path: the arguments are read into a plain record, the
 * channel name is then checked, and only after that does the audio task run. Capture services come
 * from the recorder in the shared state, while each permission call opens a window list of its
 * own.
 */
#include "commands/device_commands.h"

#include "audio/probe.h"
#include "platform/window_list.h"
#include "recorder/recorder.h"
#include "screen_permission/screen_permission.h"
#include "state/app_state.h"
#include "util/json_values.h"

namespace mervalo::commands {

namespace {

// With `capture` true the input devices are listed, otherwise the output devices; a backend
// failure becomes the command's error.
Result<nlohmann::ordered_json> list_audio_devices(platform::AudioBackend& backend, bool capture)
{
    auto devices = capture ? backend.input_devices() : backend.output_devices();
    if (!devices)
        return fail(std::move(devices).error());
    auto answer = nlohmann::ordered_json::array();
    for (auto const& listed : devices->devices) {
        nlohmann::ordered_json device;
        device["id"] = listed.id;
        device["name"] = listed.name;
        // The default is found by comparing ids, so when the default id matches no listed device,
        // every entry says false.
        device["is_default"] = devices->default_id == listed.id;
        answer.push_back(std::move(device));
    }
    return answer;
}

// What the test and the probe read: `channel` is checked after every argument was read, so a
// malformed argument is refused by the shell before a bad channel is reported.
struct LevelCheckArguments {
    // Kept as the text that was sent; `check.channel` is not filled in until checked_channel has
    // parsed it.
    std::string channel;
    audio::LevelCheck check;
};

// Braced initialisers run left to right, so with several bad arguments the refusal names the first
// of `channel`, `deviceId` and `seconds`. The last two may be null or absent and are then passed
// on as not given.
LevelCheckArguments read_level_check(Arguments const& arguments)
{
    return {
        .channel = arguments.text("channel"),
        .check = { .device_id = arguments.optional_text("deviceId"), .seconds = arguments.optional_u64("seconds") },
    };
}

// An unknown channel is an ordinary command error, not an ArgumentError, so it reaches the page as
// a failed command instead of a refused call.
Result<audio::LevelCheck> checked_channel(LevelCheckArguments read)
{
    auto const channel = audio::parse_channel(read.channel);
    if (!channel)
        return fail(AppError::internal("bad channel"));
    read.check.channel = *channel;
    return read.check;
}

Result<nlohmann::ordered_json> test_audio_channel(audio::CaptureServices const& services, LevelCheckArguments read)
{
    auto const check = TRY(checked_channel(std::move(read)));
    return json_float(TRY(audio::test_audio_channel_task(services, check)));
}

Result<nlohmann::ordered_json> probe_audio_channel_live(audio::CaptureServices const& services, platform::Shell& shell,
    LevelCheckArguments read, std::optional<float> stop_above)
{
    auto const check = TRY(checked_channel(std::move(read)));
    return json_float(TRY(audio::probe_audio_channel_task(services, shell, check, stop_above)));
}

}

void add_device_commands(CommandTable& table)
{
    table.add("list_audio_devices", [](CommandContext& context, Arguments const& arguments) {
        return list_audio_devices(*context.state.recorder->capture_services().backend, arguments.boolean("capture"));
    });
    table.add("test_audio_channel", [](CommandContext& context, Arguments const& arguments) {
        return test_audio_channel(context.state.recorder->capture_services(), read_level_check(arguments));
    });
    table.add("probe_audio_channel_live", [](CommandContext& context, Arguments const& arguments) {
        auto read = read_level_check(arguments);
        // Read before probe_audio_channel_live checks the channel, so a malformed `stopAbove` is
        // refused even when the channel is bad too.
        auto const stop_above = arguments.optional_f32("stopAbove");
        return probe_audio_channel_live(context.state.recorder->capture_services(), context.shell, std::move(read), stop_above);
    });
    table.add("request_screen_recording_access", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        return screen_permission::request_screen_recording_access(*context.open_window_list());
    });
    table.add("screen_recording_granted", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        return screen_permission::screen_recording_granted(*context.open_window_list());
    });
}

}
