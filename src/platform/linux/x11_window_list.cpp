#include "platform/linux/x11_window_list.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string_view>

#include <unicode/unistr.h>
#include <xcb/xcb.h>

namespace mervalo::platform {
namespace {

template <auto free_fn>
struct CDeleter {
    void operator()(auto* pointer) const noexcept { free_fn(pointer); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, CDeleter<xcb_disconnect>>;
// XCB replies are malloc'd.
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, CDeleter<std::free>>;

enum Atom : std::size_t { NetClientList, NetWmName, NetWmState, NetWmStateHidden, NetWmPid, Utf8String, AtomCount };
constexpr std::array<std::string_view, AtomCount> kAtomNames {
    "_NET_CLIENT_LIST", "_NET_WM_NAME", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_PID", "UTF8_STRING",
};

// Longest property we read, in 32-bit units: far more than any title.
constexpr std::uint32_t kMaxPropertyLength = 16384;

std::optional<std::string> environment(char const* name)
{
    char const* value = std::getenv(name);
    return value && *value ? std::optional<std::string>(value) : std::nullopt;
}

std::string valid_utf8(std::string_view bytes)
{
    std::string text;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size()))).toUTF8String(text);
    return text;
}

std::string latin1_to_utf8(std::string_view bytes)
{
    std::string text;
    for (unsigned char const c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

std::span<std::uint8_t const> property_bytes(xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 8)
        return {};
    auto const* data = static_cast<std::uint8_t const*>(xcb_get_property_value(reply));
    return { data, static_cast<std::size_t>(xcb_get_property_value_length(reply)) };
}

std::span<std::uint32_t const> property_words(xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 32)
        return {};
    auto const* data = static_cast<std::uint32_t const*>(xcb_get_property_value(reply));
    return { data, static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4 };
}

std::string_view as_text(std::span<std::uint8_t const> bytes)
{
    return { reinterpret_cast<char const*>(bytes.data()), bytes.size() };
}

// WM_CLASS holds the instance and class names, each ended by a NUL.
std::string class_names(std::span<std::uint8_t const> bytes)
{
    std::string joined;
    auto text = as_text(bytes);
    while (!text.empty()) {
        auto const end = text.find('\0');
        auto const part = text.substr(0, end);
        if (!part.empty()) {
            if (!joined.empty())
                joined += ' ';
            joined += part;
        }
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return valid_utf8(joined);
}

std::string process_name(std::uint32_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return valid_utf8(name);
}

// What is asked about every listed window; the rest is asked only of the windows on screen.
struct WindowRequests {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t net_name;
    xcb_get_property_cookie_t state;
};

// The follow-up questions about one window on screen.
struct ShownWindowRequests {
    std::size_t index;
    std::optional<xcb_get_property_cookie_t> old_name;
    std::optional<xcb_get_property_cookie_t> wm_class;
    std::optional<xcb_get_property_cookie_t> pid;
};

}

struct X11WindowList::Connection {
    XcbConnection xcb;
    xcb_window_t root;
    std::array<xcb_atom_t, AtomCount> atoms;
    // The questions of a listing started ahead, until it is collected.
    std::optional<std::vector<WindowRequests>> started;
    // Whether listings are asked ahead: not after one went uncollected, until one is collected.
    bool ask_ahead = true;

    xcb_get_property_cookie_t request_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY) const
    {
        return xcb_get_property(xcb.get(), 0, window, property, type, 0, kMaxPropertyLength);
    }
    XcbReply<xcb_get_property_reply_t> property_reply(xcb_get_property_cookie_t cookie) const
    {
        return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(xcb.get(), cookie, nullptr));
    }

    // Reads the client list, then asks about every window in it without waiting for answers.
    std::vector<WindowRequests> request_windows() const
    {
        auto const client_list = property_reply(request_property(root, atoms[NetClientList]));
        auto const clients = property_words(client_list.get());
        std::vector<WindowRequests> requests;
        requests.reserve(clients.size());
        for (xcb_window_t const window : clients)
            requests.push_back({
                window,
                xcb_get_window_attributes(xcb.get(), window),
                request_property(window, atoms[NetWmName], atoms[Utf8String]),
                request_property(window, atoms[NetWmState], XCB_ATOM_ATOM),
            });
        xcb_flush(xcb.get());
        return requests;
    }

    // The questions of the listing started ahead, else new ones.
    std::vector<WindowRequests> take_started_requests()
    {
        if (!started)
            return request_windows();
        auto requests = std::move(*started);
        started.reset();
        return requests;
    }

    void discard(std::vector<WindowRequests> const& requests) const
    {
        for (auto const& request : requests) {
            xcb_discard_reply(xcb.get(), request.attributes.sequence);
            xcb_discard_reply(xcb.get(), request.net_name.sequence);
            xcb_discard_reply(xcb.get(), request.state.sequence);
        }
    }
};

std::optional<std::string> readable_x11_display()
{
    if (environment("WAYLAND_DISPLAY") || environment("XDG_SESSION_TYPE") == "wayland")
        return std::nullopt;
    return environment("DISPLAY");
}

X11WindowList::X11WindowList(std::optional<std::string> display)
    : m_display(std::move(display))
{
}

X11WindowList::~X11WindowList() = default;

bool X11WindowList::titles_readable() { return connection() != nullptr; }

X11WindowList::Connection* X11WindowList::connection()
{
    if (!m_display)
        return nullptr;
    if (m_connection && !xcb_connection_has_error(m_connection->xcb.get()))
        return m_connection.get();
    m_connection.reset();
    int screen_number = 0;
    XcbConnection xcb(xcb_connect(m_display->c_str(), &screen_number));
    if (xcb_connection_has_error(xcb.get()))
        return nullptr;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(xcb.get()));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return nullptr;
    std::array<xcb_intern_atom_cookie_t, AtomCount> cookies {};
    for (std::size_t i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(xcb.get(), 0, static_cast<std::uint16_t>(kAtomNames[i].size()), kAtomNames[i].data());
    auto connection = std::make_unique<Connection>(Connection { std::move(xcb), screens.data->root, {} });
    for (std::size_t i = 0; i < AtomCount; ++i) {
        XcbReply<xcb_intern_atom_reply_t> const reply(xcb_intern_atom_reply(connection->xcb.get(), cookies[i], nullptr));
        if (!reply)
            return nullptr;
        connection->atoms[i] = reply->atom;
    }
    m_connection = std::move(connection);
    return m_connection.get();
}

void X11WindowList::start_listing()
{
    auto* x = connection();
    if (!x)
        return;
    // Nobody wanted the windows last time, and most likely nobody will this time: asking ahead
    // would only add the answers' cost to every pass.
    if (x->started) {
        x->discard(*x->started);
        x->started.reset();
        x->ask_ahead = false;
    }
    if (x->ask_ahead)
        x->started = x->request_windows();
}

std::vector<WindowInfo> X11WindowList::visible_windows(WindowOwners owners)
{
    auto* x = connection();
    if (!x)
        return {};
    auto const& atoms = x->atoms;
    auto const requests = x->take_started_requests();
    x->ask_ahead = true;
    bool const read_owners = owners == WindowOwners::Read;

    std::vector<WindowInfo> windows;
    // Every follow-up question first, then every answer: one more round trip at most.
    std::vector<ShownWindowRequests> follow_ups;
    for (auto const& request : requests) {
        // A window that vanished since the list was read answers with errors: left out.
        XcbReply<xcb_get_window_attributes_reply_t> const attributes(xcb_get_window_attributes_reply(x->xcb.get(), request.attributes, nullptr));
        auto const net_name = x->property_reply(request.net_name);
        auto const state = x->property_reply(request.state);
        auto const states = property_words(state.get());
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || std::ranges::find(states, atoms[NetWmStateHidden]) != states.end())
            continue;

        WindowInfo info;
        info.title = valid_utf8(as_text(property_bytes(net_name.get())));
        ShownWindowRequests follow_up { windows.size(), std::nullopt, std::nullopt, std::nullopt };
        // Without an EWMH title, the old-style one.
        if (info.title.empty())
            follow_up.old_name = x->request_property(request.window, XCB_ATOM_WM_NAME);
        if (read_owners) {
            follow_up.wm_class = x->request_property(request.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
            follow_up.pid = x->request_property(request.window, atoms[NetWmPid], XCB_ATOM_CARDINAL);
        }
        if (follow_up.old_name || read_owners)
            follow_ups.push_back(follow_up);
        windows.push_back(std::move(info));
    }
    for (auto const& follow_up : follow_ups) {
        auto& info = windows[follow_up.index];
        if (follow_up.old_name) {
            auto const name = x->property_reply(*follow_up.old_name);
            auto const text = as_text(property_bytes(name.get()));
            info.title = name && name->type == atoms[Utf8String] ? valid_utf8(text) : latin1_to_utf8(text);
        }
        if (!read_owners)
            continue;
        auto const wm_class = x->property_reply(*follow_up.wm_class);
        auto const pid = x->property_reply(*follow_up.pid);
        info.owner = class_names(property_bytes(wm_class.get()));
        if (auto const pids = property_words(pid.get()); info.owner.empty() && !pids.empty())
            info.owner = process_name(pids.front());
    }
    return windows;
}

}
