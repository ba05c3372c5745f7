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
// One line tells where the page's first audio or video element stands, for a failure report:
//   <X window id> TAB media
// answers its position, whether it is paused, seeking or ended, its ready and network states and
// its error, or "none".
// Two lines hold and release the pages, for what a script must do while a page loads:
//   <X window id> TAB reload
// reloads the window's page and, the moment its load starts, stops the processes of all the
// application's pages, before the page can go on; the answer is "held". Then
//   <X window id> TAB release
// lets them go on; the answer is "released".

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

constexpr char const* kMedia = R"js(
const media = document.querySelector('audio, video');
if (!media) return 'none';
const buffered = [...Array(media.buffered.length).keys()].map((i) => `${media.buffered.start(i).toFixed(1)}-${media.buffered.end(i).toFixed(1)}`);
return `at ${media.currentTime.toFixed(2)} of ${media.duration} paused=${media.paused} seeking=${media.seeking} ended=${media.ended} `
  + `ready=${media.readyState} network=${media.networkState} buffered=[${buffered.join(' ')}] error=${media.error ? media.error.code : 'none'}`;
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

// The processes of the application's pages, stopped while held.
std::vector<pid_t> g_held;

// Runs one of the scripts above in the view's page; `answer_found` replies with what it returns.
void ask_page(int client, GtkWidget* view, char const* script, GVariant* arguments)
{
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), script, -1, arguments, nullptr, nullptr, nullptr,
        answer_found, new Question { client, GTK_WIDGET(g_object_ref(view)) });
}

void hold_pages(int signal)
{
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::string stat;
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        // "<pid> (<name>) <state> <parent> ...": a name may hold spaces and parentheses.
        auto const name_end = stat.rfind(')');
        auto const name_start = stat.find('(');
        if (name_end == std::string::npos || name_start == std::string::npos)
            continue;
        int parent = 0;
        if (std::sscanf(stat.c_str() + name_end + 1, " %*c %d", &parent) != 1 || parent != ::getpid()
            || stat.substr(name_start + 1, name_end - name_start - 1) != "WebKitWebProces")
            continue;
        auto const pid = static_cast<pid_t>(std::strtol(stat.c_str(), nullptr, 10));
        if (::kill(pid, signal) == 0)
            g_held.push_back(pid);
    }
}

void reload_holding(int client, GtkWidget* view)
{
    auto* question = new Question { client, GTK_WIDGET(g_object_ref(view)) };
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* loading, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_STARTED)
            return;
        g_signal_handlers_disconnect_by_data(loading, data);
        hold_pages(SIGSTOP);
        auto* question = static_cast<Question*>(data);
        reply(question->client, "held");
        g_object_unref(question->view);
        delete question;
    }), question);
    webkit_web_view_reload(WEBKIT_WEB_VIEW(view));
}

void release_pages(int client)
{
    for (auto const pid : std::exchange(g_held, {}))
        ::kill(pid, SIGCONT);
    reply(client, "released");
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
    auto const tab = line.find('\t');
    auto const request = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    if (request == "release") {
        release_pages(client);
        return G_SOURCE_CONTINUE;
    }
    auto* view = tab == std::string::npos ? nullptr : web_view_of_window(std::strtoul(line.substr(0, tab).c_str(), nullptr, 0));
    auto const name_tab = request.find('\t');
    if (view == nullptr || (request != "reload" && request != "media" && name_tab == std::string::npos)) {
        reply(client, "none");
        return G_SOURCE_CONTINUE;
    }
    if (request == "reload") {
        reload_holding(client, view);
        return G_SOURCE_CONTINUE;
    }
    if (request == "media") {
        ask_page(client, view, kMedia, nullptr);
        return G_SOURCE_CONTINUE;
    }
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "role", "s", request.substr(0, name_tab).c_str());
    g_variant_dict_insert(&arguments, "name", "s", request.substr(name_tab + 1).c_str());
    ask_page(client, view, kFind, g_variant_dict_end(&arguments));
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
