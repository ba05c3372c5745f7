/*
 * Turns the embedded configuration files into the context the shell starts with. build_app_context
 * first loads the files, where a missing one or text that is not JSON ends the build with an
 * error. It then reads the fields inside one try block, so a missing key or a wrong type becomes
 * an error as well. admit_development_origin works on a context that is already built and adds one
 * entry to its opener scope.
 */
#include "shell/app_context.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace mervalo::shell {
namespace {

Result<std::string> configuration_file(EmbeddedFiles const& configuration, std::string_view key)
{
    auto text = configuration.get(key);
    if (!text)
        return fail(AppError::internal(fmt::format("declared configuration lacks {}", key)));
    return std::move(*text);
}

Result<nlohmann::json> configuration_json(EmbeddedFiles const& configuration, std::string_view key)
{
    auto const text = TRY(configuration_file(configuration, key));
    // The last argument turns exceptions off: bad text comes back as a discarded value, and the
    // error can then name the file.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return fail(AppError::internal(fmt::format("declared configuration {} is not valid JSON", key)));
    return json;
}

// Null means no value. The key itself must still be present, because window_spec reads it with
// at(), which throws when it is missing.
std::optional<int> optional_int(nlohmann::json const& value)
{
    return value.is_null() ? std::nullopt : std::optional(value.get<int>());
}

// No field has a default: a missing key or a wrong type throws, and build_app_context catches it.
WindowSpec window_spec(nlohmann::json const& json)
{
    return {
        .label = json.at("label"),
        .title = json.at("title"),
        .width = json.at("width"),
        .height = json.at("height"),
        .min_width = json.at("min_width"),
        .min_height = json.at("min_height"),
        .max_width = optional_int(json.at("max_width")),
        .max_height = optional_int(json.at("max_height")),
        .maximized = json.at("maximized"),
        .resizable = json.at("resizable"),
        .maximizable = json.at("maximizable"),
        .minimizable = json.at("minimizable"),
        .closable = json.at("closable"),
        .decorations = json.at("decorations"),
        .transparent = json.at("transparent"),
        .shadow = json.at("shadow"),
        .always_on_top = json.at("always_on_top"),
        .skip_taskbar = json.at("skip_taskbar"),
        .focus = json.at("focus"),
        .background_throttling = json.at("background_throttling"),
        .own_web_process = json.at("own_web_process"),
        .shell_takes_drops = json.at("shell_takes_drops"),
    };
}

// Expects an array of pairs, each a directive name and its list of sources, and keeps their order.
// The pairs default-src with 'self' and img-src with 'self' and data: give "default-src 'self';
// img-src 'self' data:".
std::string policy_header(nlohmann::json const& directives)
{
    std::string header;
    for (auto const& directive : directives) {
        if (!header.empty())
            header += "; ";
        header += directive.at(0).get<std::string>();
        for (auto const& source : directive.at(1)) {
            header += ' ';
            header += source.get<std::string>();
        }
    }
    return header;
}

}

Result<void> admit_development_origin(AppContext& context, std::string_view origin)
{
    constexpr std::string_view kLoopback = "http://127.0.0.1:";
    // substr throws when it starts past the end, hence the min: an origin shorter than the prefix
    // gives an empty port and is refused below.
    auto const port = origin.substr(std::min(origin.size(), kLoopback.size()));
    // With one to five digits and nothing else, no path, user part or wildcard can slip into the
    // scope pattern behind the port.
    bool const digits_only = !port.empty() && port.size() <= 5 && std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; });
    if (!origin.starts_with(kLoopback) || !digits_only)
        return fail(AppError::internal(fmt::format("a development origin must be {}<port>, not {}", kLoopback, origin)));
    context.opener_scope.push_back(fmt::format("{}/*", origin));
    return {};
}

Result<AppContext> build_app_context(EmbeddedFiles const& configuration, EmbeddedFiles const& interface)
{
    auto const windows = TRY(configuration_json(configuration, "/windows.json"));
    auto const policy = TRY(configuration_json(configuration, "/content-security-policy.json"));
    auto const commands = TRY(configuration_json(configuration, "/commands.json"));
    auto const grants = TRY(configuration_json(configuration, "/permissions.json"));
    auto window_icon = TRY(configuration_file(configuration, "/icons/32x32.png"));
    auto tray_icon = TRY(configuration_file(configuration, "/icons/tray.png"));

    try {
        std::vector<std::string> bridge;
        for (auto const& command : commands)
            bridge.push_back(command.at("name"));
        auto const labels = grants.at("windows").get<std::vector<std::string>>();
        auto const shell_commands = grants.at("shell_commands").get<std::vector<std::string>>();

        // The context keeps a pointer to `interface`, so the caller must keep those files alive
        // for as long as the context is used.
        AppContext context {
            .windows = {},
            .content_security_policy = policy_header(policy),
            .permissions = CommandPermissions(std::move(bridge), shell_commands, labels),
            .opener_scope = grants.at("opener_scope").get<std::vector<std::string>>(),
            .interface_files = &interface,
            .window_icon_png = std::move(window_icon),
            .tray_icon_png = std::move(tray_icon),
        };
        for (auto const& window : windows)
            context.windows.push_back(window_spec(window));
        return context;
    } catch (nlohmann::json::exception const& error) {
        return fail(AppError::internal(fmt::format("declared configuration does not read: {}", error.what())));
    }
}

}
