/*
 * Turns a recording's path into a playback URL: the path is checked against the playback folder
 * first, and only the file that check found reaches the server.
 */
#include "shell/playback_plugin.h"

#include <fmt/format.h>

#include "log/log.h"
#include "shell/asset_requests.h"

namespace mervalo::shell {

void run_playback_command(PluginCall const& call, PlaybackScope const& scope, PlaybackServer& server, commands::Responder respond)
{
    if (call.command != "serve")
        return answer_not_found(call, respond);
    auto const path = text_arg(call.args, "path");
    auto const folder = scope();
    // An unknown folder or an empty path counts as refused, so nothing is looked up before the
    // data folder is known.
    auto const found = folder && !path.empty() ? find_in_scope(*folder, path) : ScopedFile { 403, {} };
    if (found.status == 403) {
        log::error(log::kShellTarget, "playback_path_refused path={}", path);
        return respond(commands::refusal_reply(fmt::format("Not allowed to play {}", path)));
    }
    if (found.status != 200)
        return respond(commands::refusal_reply(fmt::format("No recording at {}", path)));
    auto const url = server.serve(found.file);
    respond(url ? commands::ok_reply(*url) : commands::refusal_reply(error_detail(url.error())));
}

}
