#pragma once

// Internal to the shell: "plugin:opener|open_url", which opens a URL of the declared scope with
// the desktop's default handler for it (the browser for https).

#include <functional>
#include <span>
#include <string>

#include "commands/invoke.h"
#include "error/app_error.h"
#include "shell/plugin_call.h"

namespace mervalo::shell {

// Hands the URL to the desktop; fails with the handler's error.
using UrlLauncher = std::function<Result<void>(std::string const& url)>;

// GLib's default handler for the URL's scheme (what gio and xdg-open use).
[[nodiscard]] Result<void> launch_default_handler(std::string const& url);

// Opens the URL when it matches one of the scope's patterns; refuses it otherwise with the
// text "Not allowed to open url <url>", before anything is launched.
void run_opener_command(PluginCall const&, std::span<std::string const> scope, UrlLauncher const&, commands::Responder);

}
