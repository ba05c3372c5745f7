/*
 * Translates the page's JSON arguments into requests for the native dialogs and their outcome back
 * into a reply. The dialogs answer after run_dialog_command has returned, through std::function
 * callbacks, which must be copyable; the responder is therefore captured through the result of
 * share.
 */
#include "shell/dialog_plugin.h"

#include "commands/picked_files.h"
#include "shell/dialogs.h"

namespace mervalo::shell {
namespace {

using commands::ok_reply;

MessageKind message_kind(nlohmann::json const& args)
{
    auto const kind = text_arg(args, "kind", "info");
    // A missing or unknown kind falls back to Info.
    return kind == "error" ? MessageKind::Error : kind == "warning" ? MessageKind::Warning : MessageKind::Info;
}

// Malformed parts are skipped rather than refused: extensions ["mp3", 7] keep only "mp3".
std::vector<FileFilter> filters_of(nlohmann::json const& options)
{
    std::vector<FileFilter> filters;
    auto const listed = options.find("filters");
    if (listed == options.end() || !listed->is_array())
        return filters;
    for (auto const& entry : *listed) {
        if (!entry.is_object())
            continue;
        FileFilter filter { text_arg(entry, "name"), {} };
        auto const extensions = entry.find("extensions");
        if (extensions != entry.end() && extensions->is_array()) {
            for (auto const& extension : *extensions) {
                if (extension.is_string())
                    filter.extensions.push_back(extension.get<std::string>());
            }
        }
        // A filter without a usable extension would match no file, so it is left out.
        if (!filter.extensions.empty())
            filters.push_back(std::move(filter));
    }
    return filters;
}

FileChoice open_choice(nlohmann::json const& options)
{
    // "directory" wins over "multiple": with both set, one folder is chosen.
    if (bool_arg(options, "directory"))
        return FileChoice::OpenFolder;
    return bool_arg(options, "multiple") ? FileChoice::OpenFiles : FileChoice::OpenFile;
}

nlohmann::ordered_json answer_for(FileChoice choice, std::vector<std::filesystem::path> const& paths)
{
    if (paths.empty())
        return nullptr;
    // The shape follows what was asked, not how many came back: OpenFiles with one path still
    // answers a list.
    if (choice != FileChoice::OpenFiles)
        return paths.front().string();
    auto list = nlohmann::ordered_json::array();
    for (auto const& path : paths)
        list.push_back(path.string());
    return list;
}

}

void run_dialog_command(PluginCall const& call, WebWindows& windows, commands::Responder respond)
{
    auto* parent_window = windows.find(call.caller);
    // A caller that is not found leaves the dialog without a parent.
    auto* parent = parent_window ? parent_window->window : nullptr;
    if (call.command == "message") {
        auto shared = share(std::move(respond));
        show_message_dialog(parent, text_arg(call.args, "title"), text_arg(call.args, "message"), message_kind(call.args),
            [shared] { (*shared)(ok_reply(true)); });
        return;
    }
    if (call.command != "open" && call.command != "save")
        return answer_not_found(call, respond);
    auto const& options = object_arg(call.args, "options");
    FileChoiceRequest const request {
        .choice = call.command == "save" ? FileChoice::Save : open_choice(options),
        .title = text_arg(options, "title"),
        .default_path = text_arg(options, "defaultPath"),
        .filters = filters_of(options),
    };
    auto shared = share(std::move(respond));
    // The choice is copied because the request is a local that is gone when the callback runs.
    choose_files(parent, request, [shared, choice = request.choice](std::vector<std::filesystem::path> paths) {
        // Only files picked for opening are remembered, before the page learns their paths;
        // folders and save targets are not.
        if (choice == FileChoice::OpenFile || choice == FileChoice::OpenFiles)
            commands::remember_picked_files(paths);
        (*shared)(ok_reply(answer_for(choice, paths)));
    });
}

}
