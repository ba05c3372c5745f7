#include "platform/linux/x11_window_list.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// A window's place in the window tree: a listed window, or one of the windows it sits in (the
// window manager's frames). A window is on screen when it and every window above it up to the
// root are mapped.
struct TreeNode {
    xcb_window_t parent { XCB_NONE };
    bool mapped { false };
    // Destroyed, or gone before we could ask about it.
    bool gone { false };
};

// What a listed window's properties said when last read; none when never read or changed since.
struct WindowProperties {
    std::optional<std::string> net_name;
    std::optional<std::string> old_name;
    std::optional<bool> hidden;
    std::optional<std::string> wm_class;
    std::optional<std::optional<std::uint32_t>> pid;
};

constexpr std::uint32_t kListedWindowEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr std::uint32_t kFrameEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
// Deeper than any window manager nests its frames; a longer chain is a tree we saw mid-change.
constexpr int kMaxTreeDepth = 16;

}

class X11WindowList::Connection {
public:
    Connection(XcbConnection xcb, xcb_window_t root, std::array<xcb_atom_t, AtomCount> atoms)
        : m_xcb(std::move(xcb))
        , m_root(root)
        , m_atoms(atoms)
    {
        select_events(m_root, XCB_EVENT_MASK_PROPERTY_CHANGE);
    }

    [[nodiscard]] bool broken() const { return xcb_connection_has_error(m_xcb.get()) != 0; }

    std::vector<WindowInfo> visible_windows(bool read_owners)
    {
        // No question marks the point in time of a listing: the server sends an event as it makes
        // the change, and waking it only to learn that nothing changed was most of what a listing
        // cost it. (A change made a moment ago can still be on its way, as it could be just after
        // a window's title was read.)
        apply_events();
        if (m_client_list_stale)
            read_client_list();
        place_in_tree();
        auto const shown = shown_windows();
        read_stale_properties(shown, read_owners);
        // Event selections wait for no answer: sent now, not with the next question.
        xcb_flush(m_xcb.get());
        // Answers cut short by a broken connection describe nothing; the next listing starts over.
        if (broken())
            return {};
        return describe(shown, read_owners);
    }

private:
    void select_events(xcb_window_t window, std::uint32_t mask) const
    {
        xcb_change_window_attributes(m_xcb.get(), window, XCB_CW_EVENT_MASK, &mask);
    }

    xcb_get_property_cookie_t request_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY) const
    {
        return xcb_get_property(m_xcb.get(), 0, window, property, type, 0, kMaxPropertyLength);
    }
    XcbReply<xcb_get_property_reply_t> property_reply(xcb_get_property_cookie_t cookie) const
    {
        return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(m_xcb.get(), cookie, nullptr));
    }

    // Applies what the server told us since the last time. Errors of requests whose answers we
    // did not wait for (a window that vanished) arrive here too and change nothing.
    void apply_events()
    {
        while (XcbReply<xcb_generic_event_t> const event { xcb_poll_for_event(m_xcb.get()) })
            apply_event(*event);
    }

    void apply_event(xcb_generic_event_t const& event)
    {
        switch (event.response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY:
            property_changed(reinterpret_cast<xcb_property_notify_event_t const&>(event));
            break;
        case XCB_MAP_NOTIFY: {
            auto const& map = reinterpret_cast<xcb_map_notify_event_t const&>(event);
            if (auto node = m_tree.find(map.window); node != m_tree.end())
                node->second.mapped = true;
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            auto const& unmap = reinterpret_cast<xcb_unmap_notify_event_t const&>(event);
            if (auto node = m_tree.find(unmap.window); node != m_tree.end())
                node->second.mapped = false;
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            auto const& reparent = reinterpret_cast<xcb_reparent_notify_event_t const&>(event);
            if (auto node = m_tree.find(reparent.window); node != m_tree.end()) {
                node->second.parent = reparent.parent;
                m_tree_changed = true;
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            auto const& destroy = reinterpret_cast<xcb_destroy_notify_event_t const&>(event);
            if (auto node = m_tree.find(destroy.window); node != m_tree.end()) {
                node->second.gone = true;
                m_tree_changed = true;
            }
            break;
        }
        default:
            break;
        }
    }

    void property_changed(xcb_property_notify_event_t const& change)
    {
        if (change.window == m_root) {
            if (change.atom == m_atoms[NetClientList])
                m_client_list_stale = true;
            return;
        }
        auto const found = m_properties.find(change.window);
        if (found == m_properties.end())
            return;
        auto& properties = found->second;
        if (change.atom == m_atoms[NetWmName])
            properties.net_name.reset();
        else if (change.atom == XCB_ATOM_WM_NAME)
            properties.old_name.reset();
        else if (change.atom == m_atoms[NetWmState])
            properties.hidden.reset();
        else if (change.atom == XCB_ATOM_WM_CLASS)
            properties.wm_class.reset();
        else if (change.atom == m_atoms[NetWmPid])
            properties.pid.reset();
    }

    // The listed windows in the window manager's order; windows new to the list are followed
    // from now on, windows that left it no longer.
    void read_client_list()
    {
        // Cleared before the read: a change after it comes as an event and marks the list again.
        m_client_list_stale = false;
        auto const reply = property_reply(request_property(m_root, m_atoms[NetClientList]));
        auto const clients = property_words(reply.get());
        m_clients.assign(clients.begin(), clients.end());
        std::unordered_set<xcb_window_t> const listed(m_clients.begin(), m_clients.end());
        std::erase_if(m_properties, [&](auto const& entry) { return !listed.contains(entry.first); });
        for (auto const window : m_clients) {
            if (m_properties.try_emplace(window).second)
                select_events(window, kListedWindowEvents);
        }
        m_tree_changed = true;
    }

    // Follows every window between a listed window and the root, asking the server about the
    // ones not followed yet, a level at a time. Windows no listed window sits in are dropped.
    void place_in_tree()
    {
        if (!m_tree_changed)
            return;
        m_tree_changed = false;
        for (int level = 0; level < kMaxTreeDepth; ++level) {
            std::vector<xcb_window_t> unknown;
            for (auto const window : m_clients)
                if (auto const missing = first_unknown_above(window))
                    unknown.push_back(*missing);
            std::ranges::sort(unknown);
            auto const duplicates = std::ranges::unique(unknown);
            unknown.erase(duplicates.begin(), duplicates.end());
            if (unknown.empty())
                break;
            learn_places(unknown);
        }
        forget_unused_frames();
    }

    // The first window on the way from a listed window up to the root that we know nothing about.
    std::optional<xcb_window_t> first_unknown_above(xcb_window_t window) const
    {
        for (int depth = 0; depth < kMaxTreeDepth && window != m_root; ++depth) {
            auto const node = m_tree.find(window);
            if (node == m_tree.end())
                return window;
            if (node->second.gone)
                return std::nullopt;
            window = node->second.parent;
        }
        return std::nullopt;
    }

    void learn_places(std::vector<xcb_window_t> const& windows)
    {
        struct Questions {
            xcb_window_t window;
            xcb_get_window_attributes_cookie_t attributes;
            xcb_query_tree_cookie_t tree;
        };
        std::vector<Questions> questions;
        questions.reserve(windows.size());
        for (auto const window : windows) {
            // Events first: whatever changes after the answers is then told to us.
            if (!m_properties.contains(window))
                select_events(window, kFrameEvents);
            questions.push_back({ window, xcb_get_window_attributes(m_xcb.get(), window), xcb_query_tree(m_xcb.get(), window) });
        }
        for (auto const& question : questions) {
            XcbReply<xcb_get_window_attributes_reply_t> const attributes(xcb_get_window_attributes_reply(m_xcb.get(), question.attributes, nullptr));
            XcbReply<xcb_query_tree_reply_t> const tree(xcb_query_tree_reply(m_xcb.get(), question.tree, nullptr));
            auto& node = m_tree[question.window];
            if (!attributes || !tree) {
                node = { .gone = true };
                continue;
            }
            node = { .parent = tree->parent, .mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED };
        }
    }

    void forget_unused_frames()
    {
        std::unordered_set<xcb_window_t> used;
        for (auto window : m_clients) {
            for (int depth = 0; depth < kMaxTreeDepth && window != m_root && used.insert(window).second; ++depth) {
                auto const node = m_tree.find(window);
                if (node == m_tree.end() || node->second.gone)
                    break;
                window = node->second.parent;
            }
        }
        std::erase_if(m_tree, [&](auto const& entry) {
            if (used.contains(entry.first))
                return false;
            if (!entry.second.gone && !m_properties.contains(entry.first))
                select_events(entry.first, 0);
            return true;
        });
    }

    bool on_screen(xcb_window_t window) const
    {
        for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
            if (window == m_root)
                return true;
            auto const node = m_tree.find(window);
            if (node == m_tree.end() || node->second.gone || !node->second.mapped)
                return false;
            window = node->second.parent;
        }
        return false;
    }

    // The listed windows that are mapped, up to the root, and not hidden by the window manager
    // (whose state is read first when it changed).
    std::vector<xcb_window_t> shown_windows()
    {
        std::vector<xcb_window_t> mapped;
        for (auto const window : m_clients)
            if (on_screen(window))
                mapped.push_back(window);
        std::vector<std::pair<xcb_window_t, xcb_get_property_cookie_t>> states;
        for (auto const window : mapped)
            if (!m_properties[window].hidden)
                states.emplace_back(window, request_property(window, m_atoms[NetWmState], XCB_ATOM_ATOM));
        for (auto const& [window, cookie] : states) {
            auto const reply = property_reply(cookie);
            auto const words = property_words(reply.get());
            m_properties[window].hidden = std::ranges::find(words, m_atoms[NetWmStateHidden]) != words.end();
        }
        std::erase_if(mapped, [&](xcb_window_t window) { return *m_properties[window].hidden; });
        return mapped;
    }

    // Reads what changed of what a listing needs: the EWMH title of every shown window, the
    // old-style title of those without one and, when asked, their owners.
    void read_stale_properties(std::vector<xcb_window_t> const& shown, bool read_owners)
    {
        struct Questions {
            xcb_window_t window;
            std::optional<xcb_get_property_cookie_t> net_name;
            std::optional<xcb_get_property_cookie_t> wm_class;
            std::optional<xcb_get_property_cookie_t> pid;
        };
        std::vector<Questions> questions;
        for (auto const window : shown) {
            auto const& properties = m_properties[window];
            Questions question { window, std::nullopt, std::nullopt, std::nullopt };
            if (!properties.net_name)
                question.net_name = request_property(window, m_atoms[NetWmName], m_atoms[Utf8String]);
            if (read_owners && !properties.wm_class)
                question.wm_class = request_property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
            if (read_owners && !properties.pid)
                question.pid = request_property(window, m_atoms[NetWmPid], XCB_ATOM_CARDINAL);
            if (question.net_name || question.wm_class || question.pid)
                questions.push_back(question);
        }
        for (auto const& question : questions) {
            auto& properties = m_properties[question.window];
            if (question.net_name)
                properties.net_name = valid_utf8(as_text(property_bytes(property_reply(*question.net_name).get())));
            if (question.wm_class)
                properties.wm_class = class_names(property_bytes(property_reply(*question.wm_class).get()));
            if (question.pid) {
                auto const reply = property_reply(*question.pid);
                auto const words = property_words(reply.get());
                properties.pid = words.empty() ? std::nullopt : std::optional(words.front());
            }
        }
        // Without an EWMH title, the old-style one.
        std::vector<std::pair<xcb_window_t, xcb_get_property_cookie_t>> old_names;
        for (auto const window : shown)
            if (auto const& properties = m_properties[window]; properties.net_name->empty() && !properties.old_name)
                old_names.emplace_back(window, request_property(window, XCB_ATOM_WM_NAME));
        for (auto const& [window, cookie] : old_names) {
            auto const name = property_reply(cookie);
            auto const text = as_text(property_bytes(name.get()));
            m_properties[window].old_name = name && name->type == m_atoms[Utf8String] ? valid_utf8(text) : latin1_to_utf8(text);
        }
    }

    std::vector<WindowInfo> describe(std::vector<xcb_window_t> const& shown, bool read_owners)
    {
        std::vector<WindowInfo> windows;
        windows.reserve(shown.size());
        for (auto const window : shown) {
            auto const& properties = m_properties[window];
            WindowInfo info { properties.net_name->empty() ? *properties.old_name : *properties.net_name, {} };
            if (read_owners) {
                info.owner = *properties.wm_class;
                // The process's name is read afresh: it is not an X property, so no event tells us.
                if (info.owner.empty() && *properties.pid)
                    info.owner = process_name(**properties.pid);
            }
            windows.push_back(std::move(info));
        }
        return windows;
    }

    XcbConnection m_xcb;
    xcb_window_t m_root;
    std::array<xcb_atom_t, AtomCount> m_atoms;
    bool m_client_list_stale { true };
    bool m_tree_changed { true };
    // `_NET_CLIENT_LIST` as last read.
    std::vector<xcb_window_t> m_clients;
    std::unordered_map<xcb_window_t, WindowProperties> m_properties;
    // The listed windows and the windows they sit in.
    std::unordered_map<xcb_window_t, TreeNode> m_tree;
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
    if (m_connection && !m_connection->broken())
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
    std::array<xcb_atom_t, AtomCount> atoms {};
    for (std::size_t i = 0; i < AtomCount; ++i) {
        XcbReply<xcb_intern_atom_reply_t> const reply(xcb_intern_atom_reply(xcb.get(), cookies[i], nullptr));
        if (!reply)
            return nullptr;
        atoms[i] = reply->atom;
    }
    m_connection = std::make_unique<Connection>(std::move(xcb), screens.data->root, atoms);
    return m_connection.get();
}

std::vector<WindowInfo> X11WindowList::visible_windows(WindowOwners owners)
{
    auto* x = connection();
    if (!x)
        return {};
    return x->visible_windows(owners == WindowOwners::Read);
}

// Closing the connection ends every event selection with it, so the server keeps no events
// for a list that is not read.
void X11WindowList::stop_following() { m_connection.reset(); }

std::unique_ptr<WindowList> open_x11_window_list()
{
    return std::make_unique<X11WindowList>();
}

}
