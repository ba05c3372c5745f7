/*
 * Answers a page's notification commands and shows notifications through libnotify. The connection
 * to the library opens with the first notification shown and stays up for later ones until
 * close_notifications ends it. The two permission commands answer at once, without touching
 * libnotify.
 */
#include "shell/notification_plugin.h"

#include <libnotify/notify.h>

#include <fmt/format.h>

#include "shell/gobject_ptr.h"

namespace mervalo::shell {
namespace {

using commands::ok_reply;
using commands::refusal_reply;

// Shows the notification; the refusal text when no notification service answers.
nlohmann::ordered_json show_notification(std::string const& title, std::string const& body)
{
    // A failed start leaves the library uninitialised, so the next notification tries again.
    if (!notify_is_initted() && !notify_init("Mervalo"))
        return refusal_reply("notifications are not available");
    auto const notification = adopt_ref(notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr));
    GError* error = nullptr;
    if (!notify_notification_show(notification.get(), &error)) {
        // The text copies the message before the error that owns it is freed.
        auto text = fmt::format("failed to show the notification: {}", error ? error->message : "unknown error");
        g_clear_error(&error);
        return refusal_reply(std::move(text));
    }
    return ok_reply(nullptr);
}

}

void run_notification_command(PluginCall const& call, commands::Responder respond)
{
    if (call.command == "is_permission_granted")
        return respond(ok_reply(true));
    if (call.command == "request_permission")
        return respond(ok_reply("granted"));
    if (call.command != "notify")
        return answer_not_found(call, respond);
    // Missing options read as an empty object, so they end in the same refusal as an empty title.
    auto const& options = object_arg(call.args, "options");
    auto const title = text_arg(options, "title");
    if (title.empty())
        return respond(refusal_reply("invalid args `options` for command `notify`: a title is required"));
    respond(show_notification(title, text_arg(options, "body")));
}

void close_notifications()
{
    if (notify_is_initted())
        notify_uninit();
}

}
