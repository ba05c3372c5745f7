/*
 * Puts the page's messages into the log file and opens or closes the main window's developer
 * tools. Opening and appending first make sure that file logging is on, and fail if it cannot be.
 * Page text passes through one cleaning function before it is written.
 */
#include "commands/debug_commands.h"

#include <chrono>

#include <fmt/format.h>

#include "log/local_time.h"
#include "log/log.h"
#include "log/log_file.h"
#include "log/redact.h"
#include "platform/shell.h"
#include "state/app_state.h"

namespace mervalo::commands {

namespace {

Result<nlohmann::ordered_json> open_debug_console(CommandContext& context)
{
    // Runs first because the path it yields is both logged and answered; if it fails, the
    // developer tools stay closed.
    auto const path = TRY(log::ensure_file_logging(context.state.data_dir));
    context.shell.open_devtools(platform::kMainWindow);
    log::write_log_line(fmt::format("==== debug console opened {} ====", log::local_rfc3339(std::chrono::system_clock::now())));
    log::write_log_line(fmt::format("log_file={}", path));
    log::info("mervalo_lib::debug", "debug_console_opened log_path={}", path);
    return path;
}

Result<nlohmann::ordered_json> append_debug_log(CommandContext& context, std::string_view message)
{
    // Repeated on every append, so a message does not depend on the console having been opened
    // before.
    TRY(log::ensure_file_logging(context.state.data_dir));
    log::write_log_line(fmt::format("{}  {}", log::local_time_of_day(std::chrono::system_clock::now()), debug_log_line_text(message)));
    return nullptr;
}

Result<nlohmann::ordered_json> close_debug_console(CommandContext& context)
{
    context.shell.close_devtools(platform::kMainWindow);
    log::write_log_line("==== debug console closed ====");
    return nullptr;
}

}

std::string debug_log_line_text(std::string_view message)
{
    // URLs are found before the line breaks are escaped, since a break ends a URL.
    std::string const with_urls_redacted = log::redact_urls_in_text(message);
    std::string escaped;
    // Only a lower bound: each line break grows from one character to two, so the string may still
    // reallocate.
    escaped.reserve(with_urls_redacted.size());
    for (char c : with_urls_redacted) {
        if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    // Runs last, on the escaped single line, so the text it returns is what gets logged.
    return log::redact_secrets(escaped);
}

void add_debug_commands(CommandTable& table)
{
    table.add("open_debug_console", [](CommandContext& context, Arguments const&) { return open_debug_console(context); });
    table.add("append_debug_log", [](CommandContext& context, Arguments const& arguments) {
        return append_debug_log(context, arguments.text("message"));
    });
    table.add("close_debug_console", [](CommandContext& context, Arguments const&) { return close_debug_console(context); });
}

}
