/*
 * Offers the page the reading of a picked file and the staged storing of an imported meeting. A
 * file is read slice by slice as base64; storing begins a staging, appends pieces under the id
 * that came back, and finishes with the meeting's data. Nothing is remembered here between calls:
 * the path or staging id comes with each one.
 */
#include "commands/import_commands.h"

#include "commands/import_source.h"
#include "commands/import_store.h"
#include "state/app_state.h"
#include "util/base64.h"

namespace mervalo::commands {

namespace {

Result<nlohmann::ordered_json> import_file_info(std::string_view path)
{
    auto const file = TRY(validate_import_path(path));
    nlohmann::ordered_json info;
    info["name"] = file.name;
    info["sizeBytes"] = file.size_bytes;
    info["extension"] = file.extension;
    return info;
}

Result<nlohmann::ordered_json> read_slice(std::string_view path, std::uint64_t offset, std::uint32_t length)
{
    // JSON has no form for raw bytes, so every 3 bytes travel as 4 characters.
    return base64_encode(TRY(read_import_file_slice(path, offset, length)));
}

}

void add_import_commands(CommandTable& table)
{
    table.add("import_file_info", [](CommandContext&, Arguments const& arguments) {
        return import_file_info(arguments.text("path"));
    });
    table.add("read_import_file_slice", [](CommandContext&, Arguments const& arguments) {
        // Separate statements fix the order in which the arguments are unpacked; C++ leaves it
        // open within a call's argument list.
        auto const path = arguments.text("path");
        auto const offset = arguments.u64("offset");
        auto const length = arguments.u32("length");
        return read_slice(path, offset, length);
    });
    // The return type is spelled out because the body returns both a string and, through TRY, an
    // error.
    table.add("begin_import_audio_store", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        return TRY(begin_import_staging(context.state.data_dir)).to_string();
    });
    table.add("append_import_audio_store", [](CommandContext& context, Arguments const& arguments) {
        auto const staging_id = arguments.uuid("stagingId");
        auto const data = arguments.text_view("dataBase64");
        return answer_null(append_import_staging(context.state.data_dir, staging_id, data));
    });
    table.add("finish_import_audio_store", [](CommandContext& context, Arguments const& arguments) {
        auto const staging_id = arguments.uuid("stagingId");
        ImportedMeeting meeting {
            .meeting_id = arguments.uuid("meetingId"),
            .title = arguments.text("title"),
            .duration_ms = arguments.u32("durationMs"),
        };
        return answer_null(finish_import(context.state, staging_id, meeting));
    });
}

}
