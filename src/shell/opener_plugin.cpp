/*
 * Checks a page's URL against the declared patterns, passes it to the launcher it was given, and
 * turns the outcome into a reply.
 */
#include "shell/opener_plugin.h"

#include <gio/gio.h>

#include <fmt/format.h>

#include "shell/command_permissions.h"

namespace mervalo::shell {

Result<void> launch_default_handler(std::string const& url)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        // The message belongs to the error, so the text is built before g_clear_error frees it.
        auto const text = fmt::format("failed to open url {}: {}", url, error ? error->message : "unknown error");
        g_clear_error(&error);
        return fail(AppError::internal(text));
    }
    return {};
}

void run_opener_command(PluginCall const& call, std::span<std::string const> scope, UrlLauncher const& launch,
    commands::Responder respond)
{
    if (call.command != "open_url")
        return answer_not_found(call, respond);
    auto const url = text_arg(call.args, "url");
    // The scope check has to stay ahead of the launch, which does no check of its own.
    if (!url_in_scope(url, scope))
        return respond(commands::refusal_reply(fmt::format("Not allowed to open url {}", url)));
    auto const launched = launch(url);
    respond(launched ? commands::ok_reply(nullptr) : commands::refusal_reply(error_detail(launched.error())));
}

}
