// A GTK module that the desktop test scripts load into the application they start
// (GTK_MODULES=<this library>), so that they can find the page's controls the way a user does, by
// what they are and say, instead of by fixed places in the window. It listens on the Unix socket
// "<MERVALO_PAGE_PROBE_DIR>/<process id>.sock"; each connection asks one question, a line
//   <X window id> TAB <role> TAB <name>
// and gets one line back: "<x> <y>", the centre of the first visible element of that role whose
// accessible name is the name (or, failing that, begins with it) and over which nothing lies, in
// the window's own pixels; "covered by ..." when something lies over each of them (a dialog, a
// toast), saying what does; or "none". An element out of view is scrolled into it first, as a user
// would scroll to it.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace {

// Roles are the ARIA ones, with the implicit roles of the elements this page uses.
constexpr char const* kFind = R"js(
const implicit = {
  button: 'button, input[type=button], input[type=submit]',
  link: 'a[href]',
  textbox: 'input:not([type]), input[type=text], input[type=email], input[type=search], textarea',
  combobox: 'select',
  checkbox: 'input[type=checkbox]',
  radio: 'input[type=radio]',
  slider: 'input[type=range]',
};
const squeeze = (text) => (text ?? '').replace(/\s+/g, ' ').trim();
const nameOf = (element) => {
  const labelledBy = element.getAttribute('aria-labelledby');
  if (labelledBy) return squeeze(labelledBy.split(/\s+/).map((id) => document.getElementById(id)?.textContent).join(' '));
  const label = element.getAttribute('aria-label') ?? element.labels?.[0]?.textContent;
  if (label) return squeeze(label);
  return squeeze(element.textContent) || squeeze(element.getAttribute('title') ?? element.getAttribute('placeholder'));
};
const visible = (element) => {
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.height > 0 && getComputedStyle(element).visibility !== 'hidden' && !element.closest('[aria-hidden=true], [inert]');
};
const selector = implicit[role] ? `[role=${role}], ${implicit[role]}` : `[role=${role}]`;
const candidates = [...document.querySelectorAll(selector)]
  .filter((element) => (element.getAttribute('role') ?? role) === role && visible(element));
const wanted = squeeze(name);
const named = [...candidates.filter((each) => nameOf(each) === wanted), ...candidates.filter((each) => nameOf(each) !== wanted && nameOf(each).startsWith(wanted))];
if (named.length === 0) return 'none';
// What lies over a control, for the failure report: the element, its classes and its text.
const describe = (element) => element
  ? `${element.tagName.toLowerCase()}${[...element.classList].map((name) => `.${name}`).join('')} "${squeeze(element.textContent).slice(0, 60)}"`
  : 'nothing';
const over = [];
for (const element of named) {
  const box = () => element.getBoundingClientRect();
  if (box().top < 0 || box().bottom > innerHeight || box().left < 0 || box().right > innerWidth) element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  const x = box().left + box().width / 2;
  const y = box().top + box().height / 2;
  const top = document.elementFromPoint(x, y);
  if (top && (top === element || element.contains(top))) return `${Math.round(x)} ${Math.round(y)}`;
  over.push(describe(top));
}
return `covered by ${over.join(', ')}`;
)js";

struct Question {
    int client;
    // Held until the answer, which may come after the window closed.
    GtkWidget* view;
};

void reply(int client, std::string const& line)
{
    auto const text = line + "\n";
    [[maybe_unused]] auto const written = ::write(client, text.data(), text.size());
    ::close(client);
}

void answer_found(GObject* view, GAsyncResult* result, gpointer data)
{
    auto* question = static_cast<Question*>(data);
    GError* error = nullptr;
    auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    std::string answer = "none";
    if (value == nullptr) {
        g_error_free(error);
    } else {
        auto* text = jsc_value_to_string(value);
        answer = text;
        g_free(text);
        g_object_unref(value);
        // The page's pixels are the web view's; the scripts click in the window's.
        int x = 0, y = 0, window_x = 0, window_y = 0;
        if (std::sscanf(answer.c_str(), "%d %d", &x, &y) == 2
            && gtk_widget_translate_coordinates(question->view, gtk_widget_get_toplevel(question->view), x, y, &window_x, &window_y)) {
            auto const scale = gtk_widget_get_scale_factor(question->view);
            answer = std::to_string(window_x * scale) + " " + std::to_string(window_y * scale);
        }
    }
    reply(question->client, answer);
    g_object_unref(question->view);
    delete question;
}

GtkWidget* find_web_view(GtkWidget* widget)
{
    if (WEBKIT_IS_WEB_VIEW(widget))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkWidget* found = nullptr;
    auto* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (auto* child = children; child != nullptr && found == nullptr; child = child->next)
        found = find_web_view(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

GtkWidget* web_view_of_window(unsigned long xid)
{
    GtkWidget* found = nullptr;
    auto* windows = gtk_window_list_toplevels();
    for (auto* each = windows; each != nullptr && found == nullptr; each = each->next) {
        auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(each->data));
        if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window) && gdk_x11_window_get_xid(gdk_window) == xid)
            found = find_web_view(GTK_WIDGET(each->data));
    }
    g_list_free(windows);
    return found;
}

// A question is one short line that the client sends at once: it is read whole, right here.
std::string read_question(int client)
{
    std::string line;
    char byte = 0;
    while (line.size() < 4096 && ::read(client, &byte, 1) == 1 && byte != '\n')
        line += byte;
    return line;
}

gboolean take_question(int listener, GIOCondition, gpointer)
{
    int const client = ::accept(listener, nullptr, nullptr);
    if (client < 0)
        return G_SOURCE_CONTINUE;
    auto const line = read_question(client);
    auto const first_tab = line.find('\t');
    auto const second_tab = line.find('\t', first_tab == std::string::npos ? first_tab : first_tab + 1);
    if (second_tab == std::string::npos) {
        reply(client, "none");
        return G_SOURCE_CONTINUE;
    }
    auto* view = web_view_of_window(std::strtoul(line.substr(0, first_tab).c_str(), nullptr, 0));
    if (view == nullptr) {
        reply(client, "none");
        return G_SOURCE_CONTINUE;
    }
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "role", "s", line.substr(first_tab + 1, second_tab - first_tab - 1).c_str());
    g_variant_dict_insert(&arguments, "name", "s", line.substr(second_tab + 1).c_str());
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), kFind, -1, g_variant_dict_end(&arguments), nullptr,
        nullptr, nullptr, answer_found, new Question { client, GTK_WIDGET(g_object_ref(view)) });
    return G_SOURCE_CONTINUE;
}

}

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***)
{
    auto const* folder = std::getenv("MERVALO_PAGE_PROBE_DIR");
    if (folder == nullptr)
        return;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto const path = std::string(folder) + "/" + std::to_string(::getpid()) + ".sock";
    if (path.size() >= sizeof(address.sun_path))
        return;
    path.copy(address.sun_path, path.size());
    int const listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 4) != 0) {
        g_warning("page probe: cannot listen on %s: %s", path.c_str(), g_strerror(errno));
        if (listener >= 0)
            ::close(listener);
        return;
    }
    g_unix_fd_add(listener, G_IO_IN, take_question, nullptr);
}
