/*
 * Carries a page's message to the code that runs it and brings one reply back. on_script_message
 * turns away documents that are not ours, wraps the reply in a PendingReply and calls
 * IpcBridge::on_message, which checks shape and permission, then calls shell commands directly and
 * queues application commands. Whichever thread answers, the reply is posted to the main loop. The
 * two script builders at the end serve the opposite direction, from the shell to its pages.
 */
#include "shell/ipc_bridge.h"

#include <fmt/format.h>

#include "log/log.h"
#include "shell/main_thread.h"
#include "util/json_text.h"

namespace mervalo::shell {
namespace {

constexpr std::string_view kHandlerName = "mervalo";
constexpr std::string_view kShellPrefix = "plugin:";

// Invalid UTF-8 is replaced instead of throwing. Taking plain json sorts the keys of an ordered
// payload: { width, height } comes out with height first.
std::string js_literal(nlohmann::json const& value)
{
    // ASCII-only JSON is also a valid script literal (no raw line separators).
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// One page message awaiting its reply. It is answered exactly once, on the main thread; one
// dropped without an answer is answered with a refusal, so that no page promise hangs.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string command)
        : m_reply(webkit_script_message_reply_ref(reply))
        , m_context(JSC_CONTEXT(g_object_ref(context)))
        , m_command(std::move(command))
    {
    }

    // Runs once the last copy of the responder is gone, so no answer() can still change the flag.
    // An answer posted earlier runs before this work, as posts keep their order, so the references
    // are released only after it was sent.
    ~PendingReply()
    {
        post_to_main([reply = m_reply, context = m_context, answered = m_answered.load(), command = std::move(m_command)] {
            if (!answered) {
                log::error(log::kShellTarget, "command_dropped_unanswered command={}", command);
                send(reply, context, commands::refusal_reply(fmt::format("Command {} was not answered", command)));
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    // Any thread.
    void answer(nlohmann::ordered_json reply_json)
    {
        // The first answer wins; a later one is dropped, from whichever thread it comes.
        if (m_answered.exchange(true))
            return;
        post_to_main([reply = m_reply, context = m_context, json = std::move(reply_json)] { send(reply, context, json); });
    }

private:
    // The reply crosses as its JSON text, which the page parses: building it as a script value
    // here would parse it into objects in this process only for WebKit to copy them to the page.
    static void send(WebKitScriptMessageReply* reply, JSCContext* context, nlohmann::ordered_json const& json)
    {
        auto const text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        auto* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }

    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
    std::string m_command;
    std::atomic<bool> m_answered { false };
};

// Lives as long as the signal connection, whose destroy notify deletes it. It keeps the label
// rather than the window, so each message looks the window up afresh and is refused if that finds
// none.
struct HandlerContext {
    IpcBridge* bridge;
    WebWindows* windows;
    std::string label;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto const* context = static_cast<HandlerContext const*>(data);
    auto const* window = context->windows->find(context->label);
    if (!window || !window->page_is_ours) {
        log::warn(log::kShellTarget, "page_call_refused label={}", context->label);
        webkit_script_message_reply_return_error_message(reply, "Not allowed");
        // TRUE tells WebKit that the reply is dealt with, at once as here or later through the
        // reference PendingReply holds.
        return TRUE;
    }
    auto* json = jsc_value_to_json(value, 0);
    // A value with no JSON form, such as undefined, becomes null here, which on_message then
    // refuses because it is not an object.
    auto message = parse_json_text(json ? json : "null");
    g_free(json);

    auto command = message.is_object() && message.contains("cmd") && message["cmd"].is_string() ? message["cmd"].get<std::string>() : std::string();
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), std::move(command));
    context->bridge->on_message(context->label, std::move(message), [pending](nlohmann::ordered_json answer) { pending->answer(std::move(answer)); });
    return TRUE;
}

}

IpcBridge::IpcBridge(CommandPermissions const& permissions, commands::CommandHandler& handler, ShellCommands& shell_commands)
    : m_permissions(permissions)
    , m_handler(handler)
    , m_shell_commands(shell_commands)
{
}

void IpcBridge::attach(WebWindows& windows, WebWindow const& window)
{
    std::string const name(kHandlerName);
    webkit_user_content_manager_register_script_message_handler_with_reply(window.content, name.c_str(), nullptr);
    g_signal_connect_data(window.content, ("script-message-with-reply-received::" + name).c_str(),
        G_CALLBACK(on_script_message), new HandlerContext { this, &windows, window.spec.label },
        [](gpointer data, GClosure*) { delete static_cast<HandlerContext*>(data); }, GConnectFlags(0));
}

void IpcBridge::stop()
{
    // on_message reads this flag first, so no later message reaches the stopped queue.
    m_stopped = true;
    m_queue.stop();
}

void IpcBridge::on_message(std::string_view label, nlohmann::json message, commands::Responder respond)
{
    if (m_stopped) {
        respond(commands::refusal_reply("the application is closing"));
        return;
    }
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        respond(commands::refusal_reply("invalid IPC message: expected an object with a text `cmd`"));
        return;
    }
    auto const command = message["cmd"].get<std::string>();
    // Absent args count as {}, but an explicit null is refused below.
    auto args = message.contains("args") ? std::move(message["args"]) : nlohmann::json::object();
    if (!args.is_object()) {
        respond(commands::refusal_reply(fmt::format("invalid IPC message: the arguments of {} are not an object", command)));
        return;
    }
    // Asked before the name is looked up, so a page is told that a command does not exist only if
    // its permissions cover that name.
    if (!m_permissions.allows(command, label)) {
        respond(commands::refusal_reply(acl_refusal_text(command)));
        return;
    }
    if (command.starts_with(kShellPrefix)) {
        // "plugin:window|show" splits into group "window" and command "show"; a second bar would
        // stay in the command.
        auto const name = std::string_view(command).substr(kShellPrefix.size());
        auto const bar = name.find('|');
        if (bar == std::string_view::npos) {
            respond(commands::refusal_reply(command_not_found_text(command)));
            return;
        }
        m_shell_commands.run_shell_command(label, name.substr(0, bar), name.substr(bar + 1), args, std::move(respond));
        return;
    }
    // If the last copy is dropped without a call, the PendingReply behind it goes too and sends
    // its own refusal.
    auto shared = std::make_shared<commands::Responder>(std::move(respond));
    m_queue.push([this, command, args = std::move(args), shared] {
        // The dispatcher takes a responder of its own; the shared one still answers "not found"
        // when it declines the name.
        auto const known = m_handler.dispatch_invoke(command, args, [shared](nlohmann::ordered_json answer) { (*shared)(std::move(answer)); });
        if (!known)
            (*shared)(commands::refusal_reply(command_not_found_text(command)));
    });
}

std::string page_start_script(std::string_view label)
{
    // Doubled braces are fmt's escapes for single ones. The frozen object and fixed property keep
    // page code from replacing either.
    return fmt::format(R"js((() => {{
  const shell = Object.freeze({{
    label: {},
    dispatch(event, payload) {{
      window.dispatchEvent(new CustomEvent('mervalo:shell-event', {{ detail: {{ event, payload }} }}));
    }},
  }});
  Object.defineProperty(window, '__MERVALO_SHELL__', {{ value: shell, writable: false, configurable: false }});
}})();)js",
        js_literal(std::string(label)));
}

std::string event_script(std::string_view event, nlohmann::ordered_json const& payload)
{
    // In a document without the shell object the script does nothing.
    return fmt::format("window.__MERVALO_SHELL__ && window.__MERVALO_SHELL__.dispatch({}, {});",
        js_literal(std::string(event)), js_literal(payload));
}

}
