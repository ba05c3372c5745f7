/*
 * Registers two handlers that turn the page's arguments into HTTP client calls and the client's
 * results into JSON. Each handler unpacks the "request" record into a typed struct and passes it
 * to a helper; a failed call leaves the helper through TRY as the command's error.
 */
#include "commands/http_commands.h"

#include "http/http_client.h"
#include "state/app_state.h"

namespace mervalo::commands {

namespace {

Result<nlohmann::ordered_json> send_request(http::HttpRequestIn const& request)
{
    return nlohmann::ordered_json(TRY(http::http_request(request)));
}

Result<nlohmann::ordered_json> send_upload_buffer(CommandContext& context, http::HttpPutBufferIn const& request)
{
    // The request names the staged buffer only by its id, so the data directory goes along with
    // it.
    return nlohmann::ordered_json(TRY(http::http_put_upload_buffer(context.state.data_dir, request)));
}

}

void add_http_commands(CommandTable& table)
{
    table.add("http_request", [](CommandContext&, Arguments const& arguments) {
        return send_request(arguments.record("request", [](RecordFields const& fields) {
            // Without headers the list is empty. The body stays optional, so no body and an empty
            // one remain apart.
            return http::HttpRequestIn {
                .method = fields.text("method"),
                .url = fields.text("url"),
                .headers = fields.optional_text_map("headers").value_or(http::HeaderList {}),
                .body = fields.optional_text("body"),
            };
        }));
    });
    table.add("http_put_upload_buffer", [](CommandContext& context, Arguments const& arguments) {
        return send_upload_buffer(context, arguments.record("request", [](RecordFields const& fields) {
            return http::HttpPutBufferIn {
                .buffer_id = fields.text("bufferId"),
                .url = fields.text("url"),
                .headers = fields.optional_text_map("headers").value_or(http::HeaderList {}),
            };
        }));
    });
}

}
