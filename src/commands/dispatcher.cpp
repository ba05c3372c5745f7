/*
 * Carries a call from its name to its reply. Both entry points look the name up and return false,
 * without using the responder, when it is unknown; otherwise they pass the payload to one shared
 * step that picks the thread. The command then runs inside a wrapper that turns its answer, error
 * or exception into a reply. The table is filled once by the command groups and only read
 * afterwards.
 */
#include "commands/dispatcher.h"

#include <exception>

#include <fmt/format.h>

#include "commands/buffer_commands.h"
#include "commands/debug_commands.h"
#include "commands/device_commands.h"
#include "commands/http_commands.h"
#include "commands/import_commands.h"
#include "commands/local_audio_commands.h"
#include "commands/playback_commands.h"
#include "commands/queue_commands.h"
#include "commands/recording_commands.h"
#include "commands/recovery_commands.h"
#include "commands/settings_commands.h"
#include "commands/store_update_commands.h"
#include "commands/tombstone_commands.h"
#include "commands/window_commands.h"
#include "runtime/task_pool.h"

namespace mervalo::commands {

namespace {

// Catches argument refusals and standard exceptions here, so that they become replies instead of
// escaping into the caller or the pool's thread.
nlohmann::ordered_json run_command(CommandContext& context, CommandInfo const& command, CommandBody const* body,
    nlohmann::json const& payload, DuplicateFields const& duplicates)
{
    try {
        Arguments const arguments(command.name, payload, duplicates);
        // A listed command may have no body in the table; the call is still answered, with a
        // logged error.
        if (!body)
            return error_reply(log_app_error(AppError::internal("not implemented")));
        auto answer = (*body)(context, arguments);
        // Not logged here, because a command logs its own errors before returning them; the
        // exception path below has to log for itself.
        if (!answer)
            return error_reply(answer.error());
        return ok_reply(*std::move(answer));
    } catch (ArgumentError const& refusal) {
        // ArgumentError does not derive from std::exception, so the handler below would not catch
        // it.
        return refusal_reply(refusal.message);
    } catch (std::exception const& failure) {
        return error_reply(log_app_error(AppError::internal(fmt::format("{} failed: {}", command.name, failure.what()))));
    }
}

}

Dispatcher::Dispatcher(CommandContext context, CommandTable table)
    : m_context(context)
    , m_table(std::move(table))
{
}

bool Dispatcher::dispatch_invoke(std::string_view name, nlohmann::json const& args, Responder respond)
{
    auto const* command = find_command(name);
    if (!command)
        return false;
    // The payload parameter is taken by value, so `args` is copied here and an asynchronous job
    // does not depend on the caller's object. Already parsed JSON carries no record of repeated
    // keys, hence the empty set.
    dispatch(*command, args, {}, std::move(respond));
    return true;
}

bool Dispatcher::dispatch_invoke_text(std::string_view name, std::string_view args_text, Responder respond)
{
    auto const* command = find_command(name);
    if (!command)
        return false;
    DuplicateFields duplicates;
    auto payload = parse_payload(args_text, duplicates);
    if (!payload) {
        // Text that does not parse still counts as handled: the refusal is sent from the calling
        // thread and the result is true.
        respond(refusal_reply(fmt::format("invalid args for command `{}`: the payload is not JSON", name)));
        return true;
    }
    dispatch(*command, *std::move(payload), std::move(duplicates), std::move(respond));
    return true;
}

void Dispatcher::dispatch(CommandInfo const& command, nlohmann::json payload, DuplicateFields duplicates, Responder respond)
{
    auto const* body = m_table.find(command.name);
    if (command.mode == CommandMode::Sync) {
        respond(run_command(m_context, command, body, payload, duplicates));
        return;
    }
    // The job owns the payload, the duplicates and the responder, since Arguments only refers to
    // them. It borrows `this` and `body`, which points into m_table, so the dispatcher must
    // outlive every job it has spawned.
    m_context.blocking_pool.spawn([this, &command, body, payload = std::move(payload), duplicates = std::move(duplicates),
                                      respond = std::move(respond)]() mutable {
        respond(run_command(m_context, command, body, payload, duplicates));
    });
}

CommandTable build_command_table()
{
    // The order of the groups matters only if two add the same name, in which case the later body
    // replaces the earlier one.
    CommandTable table;
    add_recording_commands(table);
    add_queue_commands(table);
    add_tombstone_commands(table);
    add_recovery_commands(table);
    add_settings_commands(table);
    add_debug_commands(table);
    add_http_commands(table);
    add_store_update_commands(table);
    add_local_audio_commands(table);
    add_playback_commands(table);
    add_window_commands(table);
    add_import_commands(table);
    add_buffer_commands(table);
    add_device_commands(table);
    return table;
}

}
