#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mervalo::cli {

enum class KeySource {
    // The installation's audio key from the Secret Service, as the desktop application takes it.
    SecretService,
    // A random key held in memory for this run only.
    Ephemeral,
};
enum class AudioSource {
    PulseAudio,
    // A fake audio system whose microphone and system sound play a tone in real time.
    FakeTone,
};

// How the core is built for `invoke` and `script`.
struct CoreOptions {
    KeySource key { KeySource::SecretService };
    AudioSource audio { AudioSource::PulseAudio };
    // Files taken as picked in the open-file dialog: the only ones the import commands read.
    std::vector<std::filesystem::path> picked;
};

struct ShowVersion {};
struct ShowHelp {};
// Runs meeting detection on this computer and prints its events; for a fixed time when given.
struct WatchMeetings {
    std::optional<std::chrono::seconds> duration;
};
// Runs one command against the data folder.
struct InvokeCommand {
    CoreOptions options;
    std::string name;
    std::string args_json;
};
// Runs the lines of a script file, or of standard input for "-", in one process.
struct RunScript {
    CoreOptions options;
    std::filesystem::path file;
};
struct UsageError {
    std::string message;
};

using Action = std::variant<ShowVersion, ShowHelp, WatchMeetings, InvokeCommand, RunScript, UsageError>;

[[nodiscard]] Action parse_arguments(std::span<char const* const> arguments);

inline constexpr std::string_view kUsage
    = "usage: mervalo-cli [--version | --help]\n"
      "       mervalo-cli watch-meetings [--seconds N]\n"
      "       mervalo-cli invoke [--ephemeral-key] [--fake-audio] [--picked=FILE]... NAME [JSON]\n"
      "       mervalo-cli script [--ephemeral-key] [--fake-audio] [--picked=FILE]... FILE\n"
      "\n"
      "invoke and script run commands against the data folder named by MERVALO_DATA_DIR and print\n"
      "one JSON line per answer ({\"ok\":true,\"value\":...}, {\"ok\":false,\"error\":{...}} or\n"
      "{\"ok\":false,\"message\":\"...\"}) and per event ({\"event\":NAME,\"payload\":...}).\n"
      "A script holds one step a line: `invoke NAME [JSON]`, `sleep MS`, or a `#` comment. A file is\n"
      "checked whole before it runs; FILE `-` reads standard input and runs each line as it comes.\n"
      "invoke exits 1 when the answer is not ok; script exits 0 once every line has run.\n"
      "  --ephemeral-key  a random audio key held in memory instead of the Secret Service's\n"
      "  --fake-audio     a fake audio system playing a tone instead of PulseAudio\n"
      "  --picked=FILE    FILE counts as picked in the open-file dialog, so the import commands read it\n";

}
