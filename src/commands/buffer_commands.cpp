/*
 * Binds each buffer and export command name to a small lambda that reads its arguments and hands
 * them, with the data directory or shell from the context, to the functions that do the work.
 * Those results travel back as the JSON answer: a value where the function yields one, null where
 * it only succeeds or fails.
 */
#include "commands/buffer_commands.h"

#include "commands/export_saving.h"
#include "commands/upload_buffers.h"
#include "http/export_download.h"
#include "state/app_state.h"

namespace mervalo::commands {

void add_buffer_commands(CommandTable& table)
{
    table.add("begin_http_upload_buffer", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        return TRY(begin_upload_buffer(context.state.data_dir));
    });
    table.add("append_http_upload_buffer", [](CommandContext& context, Arguments const& arguments) {
        auto const buffer_id = arguments.text("bufferId");
        // A view into the call's payload, so a large chunk is not copied; it must not be kept once
        // the call has ended.
        auto const data = arguments.text_view("dataBase64");
        return answer_null(append_upload_buffer(context.state.data_dir, buffer_id, data));
    });
    table.add("discard_http_upload_buffer", [](CommandContext& context, Arguments const& arguments) {
        return answer_null(discard_upload_buffer(context.state.data_dir, arguments.text("bufferId")));
    });
    table.add("save_export_buffer", [](CommandContext& context, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        auto const buffer_id = arguments.text("bufferId");
        auto const default_filename = arguments.text("defaultFilename");
        return TRY(save_export_buffer(context.state.data_dir, context.shell, buffer_id, default_filename));
    });
    table.add("save_export_download", [](CommandContext& context, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        // Both texts are read before the download starts, so a missing file name is refused
        // without any network traffic.
        auto const url = arguments.text("url");
        auto const default_filename = arguments.text("defaultFilename");
        return TRY(save_export_download(context.shell, url, default_filename, http::DownloadSettings {}));
    });
}

}
