#pragma once

// Internal to the shell: "plugin:playback|serve" {path}, which answers the URL under which the
// playback source serves an assembled recording of the playback folder.

#include <filesystem>
#include <functional>
#include <optional>

#include "commands/invoke.h"
#include "shell/playback_server.h"
#include "shell/plugin_call.h"

namespace mervalo::shell {

// The playback folder; none until the data folder is known.
using PlaybackScope = std::function<std::optional<std::filesystem::path>()>;

// Serves the file when it is one inside the playback folder; refuses any other path with
// "Not allowed to play <path>" and a missing file with "No recording at <path>".
void run_playback_command(PluginCall const&, PlaybackScope const&, PlaybackServer&, commands::Responder);

}
