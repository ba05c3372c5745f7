/*
 * Checks when X11 window titles can be read and what the window list reports, including how it
 * keeps up with changes. The first tests need no X server: they set environment variables or name
 * a display that cannot be reached. The others use a fixture with two connections to one private
 * display, a test client that creates and alters windows and the list under test that reads them.
 * Since these connections are independent, the client must sync after its changes before the list
 * is asked, and answers that depend on events are polled until they settle. Each of those tests
 * leaves the published client list empty at its end.
 */
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include "platform/linux/x11_window_list.h"

namespace mervalo::platform {
namespace {

// These tests change the root window's client list, so they run only on a display of their
// own, which tests/scripts/detection_x11.sh provides.
constexpr char const* kTestDisplayVariable = "MERVALO_X11_TEST_DISPLAY";

// Remembers an environment variable and puts it back on destruction, also when a test ends early
// on a failed assertion. Only the pointer to the name is kept, so the name must outlive the
// object, as a string literal does.
struct ScopedEnvironment {
    explicit ScopedEnvironment(char const* name)
        : name(name)
    {
        // The value is copied because the pointer from getenv may become invalid once the variable
        // is set again.
        if (char const* value = std::getenv(name))
            saved = value;
    }
    ~ScopedEnvironment()
    {
        // A variable that was not set is removed again and not left as an empty string, since code
        // can tell the two apart.
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
    char const* name;
    std::optional<std::string> saved;
};

TEST(X11Display, WaylandSessionsCannotReadTitles)
{
    // A null pointer means the variable is unset for the case, which is kept apart from the empty
    // string used in the last row.
    struct Case {
        char const* why;
        char const* display;
        char const* wayland_display;
        char const* session_type;
        std::optional<std::string> readable;
    };
    // A sign of Wayland beats a usable DISPLAY: ":0" is refused once WAYLAND_DISPLAY is set or the
    // session type is "wayland". An empty DISPLAY gives the same answer as none.
    Case const cases[] = {
        { "plain X11 session", ":5", nullptr, "x11", ":5" },
        { "Wayland compositor running", ":0", "wayland-0", nullptr, std::nullopt },
        { "Wayland session type", ":0", nullptr, "wayland", std::nullopt },
        { "no display", nullptr, nullptr, nullptr, std::nullopt },
        { "empty display", "", nullptr, nullptr, std::nullopt },
    };
    // All three are saved before the first case changes them, so the developer's own session is
    // restored after the test.
    ScopedEnvironment const display("DISPLAY"), wayland("WAYLAND_DISPLAY"), session("XDG_SESSION_TYPE");
    auto const set = [](char const* name, char const* value) { value ? setenv(name, value, 1) : unsetenv(name); };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        set("DISPLAY", c.display);
        set("WAYLAND_DISPLAY", c.wayland_display);
        set("XDG_SESSION_TYPE", c.session_type);
        EXPECT_EQ(readable_x11_display(), c.readable);
    }
}

TEST(X11WindowList, NoDisplayMeansNoTitles)
{
    // Having no display and failing to connect to one look the same to a caller: titles are not
    // readable and the listing is empty, with no error to handle.
    X11WindowList none(std::nullopt);
    EXPECT_FALSE(none.titles_readable());
    EXPECT_TRUE(none.visible_windows(WindowOwners::Read).empty());
    X11WindowList unreachable(std::string(":987"));
    EXPECT_FALSE(unreachable.titles_readable());
    EXPECT_TRUE(unreachable.visible_windows(WindowOwners::Read).empty());
}

// A client that makes windows and, in place of a window manager, publishes them in
// `_NET_CLIENT_LIST`.
class TestClient {
public:
    explicit TestClient(std::string const& display)
        : m_xcb(xcb_connect(display.c_str(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_xcb.get())).data->root;
    }
    bool connected() const { return !xcb_connection_has_error(m_xcb.get()); }

    // Queues the creation of a 40 by 40 child of the root window and returns its id at once. The
    // id is picked on the client's side, so no answer is awaited. A new window is not mapped, and
    // so not shown, until `map` is called.
    xcb_window_t create_window()
    {
        auto const window = xcb_generate_id(m_xcb.get());
        xcb_create_window(m_xcb.get(), XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 40, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        return window;
    }
    void map(xcb_window_t window) { xcb_map_window(m_xcb.get(), window); }
    void unmap(xcb_window_t window) { xcb_unmap_window(m_xcb.get(), window); }
    void reparent(xcb_window_t window, xcb_window_t parent) { xcb_reparent_window(m_xcb.get(), window, parent, 0, 0); }
    void destroy(xcb_window_t window) { xcb_destroy_window(m_xcb.get(), window); }
    // Replaces a property of 8-bit units. The length is taken from the view, so values may hold
    // zero bytes, as WM_CLASS does. Looking up the two atoms waits for the server.
    void set_text(xcb_window_t window, std::string_view property, std::string_view type, std::string_view value)
    {
        xcb_change_property(m_xcb.get(), XCB_PROP_MODE_REPLACE, window, atom(property), atom(type), 8,
            static_cast<std::uint32_t>(value.size()), value.data());
    }
    // Replaces a property of 32-bit units, so the length counts words, not bytes. An empty vector
    // leaves the property in place with no values, which is how a window state is cleared.
    void set_words(xcb_window_t window, std::string_view property, std::string_view type, std::vector<std::uint32_t> const& values)
    {
        xcb_change_property(m_xcb.get(), XCB_PROP_MODE_REPLACE, window, atom(property), atom(type), 32,
            static_cast<std::uint32_t>(values.size()), values.data());
    }
    void publish(std::vector<xcb_window_t> const& windows) { set_words(m_root, "_NET_CLIENT_LIST", "WINDOW", windows); }
    // Waits until the server has handled every request sent so far.
    void sync() { std::free(xcb_get_input_focus_reply(m_xcb.get(), xcb_get_input_focus(m_xcb.get()), nullptr)); }
    // Passing 0 for only_if_exists makes the server create an atom that is not there yet, so the
    // client can name properties before anyone else has. The reply is allocated by xcb and has to
    // be freed here; without a reply the result is XCB_ATOM_NONE.
    xcb_atom_t atom(std::string_view name)
    {
        auto* reply = xcb_intern_atom_reply(m_xcb.get(), xcb_intern_atom(m_xcb.get(), 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        xcb_atom_t const value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };
    std::unique_ptr<xcb_connection_t, Disconnect> m_xcb;
    xcb_window_t m_root {};
};

class X11WindowListOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        char const* display = std::getenv(kTestDisplayVariable);
        // Skipping in SetUp keeps the test body from running, and an empty variable counts as
        // unset.
        if (!display || !*display)
            GTEST_SKIP() << "runs on the private display of tests/scripts/detection_x11.sh";
        m_display = display;
        m_client.emplace(m_display);
        ASSERT_TRUE(m_client->connected());
    }
    void TearDown() override
    {
        // TearDown also runs after a skip, when no client was made.
        if (m_client) {
            // The list is a property of the root window and would outlast this client, so it is
            // emptied for the next test. The sync makes sure the server has handled that before
            // the connection closes.
            m_client->publish({});
            m_client->sync();
        }
    }

    // A mapped window with an EWMH title, alone in the client list.
    xcb_window_t show_only_window(std::string_view title)
    {
        auto& x = *m_client;
        auto const window = x.create_window();
        x.set_text(window, "_NET_WM_NAME", "UTF8_STRING", title);
        x.map(window);
        x.publish({ window });
        // Without this the list, on its own connection, could read before the server has seen the
        // window.
        x.sync();
        return window;
    }

    // The list learns of a change from an event that the server sends while making it, without
    // being asked; on a loaded machine the event may still be on its way when the change's
    // maker hears back. What a listing answers once it has arrived (or after two seconds).
    template <typename Listing, typename Answer>
    static Answer once_settled(Listing const& listing, Answer const& expected)
    {
        auto answer = listing();
        // 100 attempts of 20 ms make up the two seconds. The last answer is returned even if it is
        // still wrong, so the caller's expectation can show what was listed.
        for (int attempt = 0; attempt < 100 && answer != expected; ++attempt) {
            usleep(20'000);
            answer = listing();
        }
        return answer;
    }

    std::string m_display;
    std::optional<TestClient> m_client;
};

// Makes one window for each rule of the listing, publishes most of them, and expects four: those
// that are mapped, listed, still alive and not hidden.
TEST_F(X11WindowListOnDisplay, ListsShownWindowsWithTitleAndOwner)
{
    auto& x = *m_client;
    auto const zoom = x.create_window();
    // This window has both kinds of title; the EWMH one must win over "fallback".
    x.set_text(zoom, "_NET_WM_NAME", "UTF8_STRING", "ישיבת צוות - Zoom Meeting");
    x.set_text(zoom, "WM_NAME", "STRING", "fallback");
    // WM_CLASS holds two strings, each ended by a zero byte. The explicit length of 10 (4 + 1 + 4
    // + 1) is needed because a plain literal would be cut at the first zero. The owner is expected
    // as both strings joined by a space.
    x.set_text(zoom, "WM_CLASS", "STRING", std::string_view("zoom\0zoom\0", 10));
    auto const latin1 = x.create_window();
    // The STRING type is Latin-1, where byte E9 is "é", so the title has to be converted to UTF-8.
    x.set_text(latin1, "WM_NAME", "STRING", "Caf\xe9 call");
    x.set_text(latin1, "WM_CLASS", "STRING", std::string_view("xterm\0XTerm\0", 12));
    auto const hidden = x.create_window();
    x.set_text(hidden, "_NET_WM_NAME", "UTF8_STRING", "hidden - Zoom Meeting");
    x.set_words(hidden, "_NET_WM_STATE", "ATOM", { x.atom("_NET_WM_STATE_HIDDEN") });
    auto const unmapped = x.create_window();
    x.set_text(unmapped, "_NET_WM_NAME", "UTF8_STRING", "unmapped - Zoom Meeting");
    auto const by_pid = x.create_window();
    // With no WM_CLASS the owner comes from the process id. The id is this test's own, so the
    // expected name below is that of the test program, and renaming the program breaks it.
    x.set_words(by_pid, "_NET_WM_PID", "CARDINAL", { static_cast<std::uint32_t>(getpid()) });
    auto const invalid = x.create_window();
    // Byte FF cannot occur in UTF-8. The title is still reported, with U+FFFD in its place.
    x.set_text(invalid, "_NET_WM_NAME", "UTF8_STRING", "bad \xff byte");
    auto const vanished = x.create_window();
    auto const unlisted = x.create_window();
    x.set_text(unlisted, "_NET_WM_NAME", "UTF8_STRING", "not in the client list");
    for (auto const window : { zoom, latin1, hidden, by_pid, invalid, vanished, unlisted })
        x.map(window);
    // The order differs from the order of creation, latin1 before zoom, to show that the listing
    // follows the published list.
    x.publish({ latin1, zoom, hidden, unmapped, vanished, by_pid, invalid });
    // Destroyed after publishing, so the list names a window that no longer exists. It has to be
    // passed over without spoiling the rest.
    x.destroy(vanished);
    x.sync();

    X11WindowList list(m_display);
    ASSERT_TRUE(list.titles_readable());
    auto const windows = list.visible_windows(WindowOwners::Read);
    ASSERT_EQ(windows.size(), 4u);
    EXPECT_EQ(windows[0].title, "Caf\u00e9 call");
    EXPECT_EQ(windows[0].owner, "xterm XTerm");
    EXPECT_EQ(windows[1].title, "ישיבת צוות - Zoom Meeting");
    EXPECT_EQ(windows[1].owner, "zoom zoom");
    // A window without any title is listed with an empty one, not dropped.
    EXPECT_EQ(windows[2].title, "");
    EXPECT_EQ(windows[2].owner, "test_detection");
    EXPECT_EQ(windows[3].title, "bad \uFFFD byte");

    // Skipping owners changes neither which windows are listed nor their titles; only the owner
    // stays empty.
    auto const without_owners = list.visible_windows(WindowOwners::Skip);
    ASSERT_EQ(without_owners.size(), 4u);
    EXPECT_EQ(without_owners[0].title, "Caf\u00e9 call");
    EXPECT_EQ(without_owners[1].owner, "");
}

// What the list keeps between listings follows every change that decides what is listed.
TEST_F(X11WindowListOnDisplay, KeptWindowsFollowEveryChange)
{
    auto& x = *m_client;
    using Titles = std::vector<std::string>;
    auto const meeting = show_only_window("Standup");
    X11WindowList list(m_display);
    auto const titles = [&] {
        Titles listed;
        for (auto const& window : list.visible_windows(WindowOwners::Skip))
            listed.push_back(window.title);
        return listed;
    };
    auto const owner = [&] {
        auto const windows = list.visible_windows(WindowOwners::Read);
        return windows.empty() ? std::string() : windows.front().owner;
    };
    ASSERT_EQ(titles(), Titles { "Standup" });

    // One change and the titles expected after it. The steps build on each other: each starts from
    // the windows the previous ones left, so they cannot be reordered or removed singly.
    struct Step {
        char const* why;
        std::function<void()> change;
        Titles listed;
    };
    // The steps capture these by reference and fill them in as they run, so a later step works on
    // the window an earlier one made.
    xcb_window_t opened {};
    xcb_window_t frame {};
    Step const steps[] = {
        { "a title change", [&] { x.set_text(meeting, "_NET_WM_NAME", "UTF8_STRING", "Standup - Zoom Meeting"); }, { "Standup - Zoom Meeting" } },
        { "a new window", [&] {
             opened = x.create_window();
             x.set_text(opened, "WM_NAME", "STRING", "Retro");
             x.map(opened);
             x.publish({ meeting, opened });
         }, { "Standup - Zoom Meeting", "Retro" } },
        { "the old-style title of a window without an EWMH one", [&] { x.set_text(opened, "WM_NAME", "STRING", "Retro 2"); },
            { "Standup - Zoom Meeting", "Retro 2" } },
        { "an EWMH title replaces the old-style one", [&] { x.set_text(opened, "_NET_WM_NAME", "UTF8_STRING", "Planning"); },
            { "Standup - Zoom Meeting", "Planning" } },
        { "hidden by the window manager", [&] { x.set_words(meeting, "_NET_WM_STATE", "ATOM", { x.atom("_NET_WM_STATE_HIDDEN") }); },
            { "Planning" } },
        { "shown again", [&] { x.set_words(meeting, "_NET_WM_STATE", "ATOM", {}); }, { "Standup - Zoom Meeting", "Planning" } },
        { "unmapped", [&] { x.unmap(meeting); }, { "Planning" } },
        { "mapped again", [&] { x.map(meeting); }, { "Standup - Zoom Meeting", "Planning" } },
        { "framed by a window manager, frame not yet mapped", [&] {
             // Once reparented, the window is mapped but its parent is not, so it is not on
             // screen. The listing must look at the ancestors, not only at the window itself. The
             // frame is never published, so it does not show up under a title of its own.
             frame = x.create_window();
             x.reparent(meeting, frame);
             x.map(meeting);
         }, { "Planning" } },
        { "its frame mapped", [&] { x.map(frame); }, { "Standup - Zoom Meeting", "Planning" } },
        { "its frame unmapped, as on another workspace", [&] { x.unmap(frame); }, { "Planning" } },
        { "its frame mapped again", [&] { x.map(frame); }, { "Standup - Zoom Meeting", "Planning" } },
        { "its frame destroyed", [&] { x.destroy(frame); }, { "Planning" } },
        { "a closed window", [&] { x.destroy(opened); }, {} },
        { "the list published again", [&] {
             // The earlier windows are gone by now: `meeting` went with its frame, since
             // destroying a window destroys its children. A new window is needed, and `opened` now
             // names it.
             opened = x.create_window();
             x.set_text(opened, "_NET_WM_NAME", "UTF8_STRING", "Review");
             x.map(opened);
             x.publish({ opened });
         }, { "Review" } },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.why);
        step.change();
        x.sync();
        // The expected titles are passed twice, first as what to wait for and then as what to
        // compare the final answer with.
        EXPECT_EQ(once_settled(titles, step.listed), step.listed);
    }

    // Owners are read when asked, and follow changes too.
    x.set_text(opened, "WM_CLASS", "STRING", std::string_view("zoom\0zoom\0", 10));
    x.sync();
    EXPECT_EQ(once_settled(owner, std::string("zoom zoom")), "zoom zoom");
    x.set_text(opened, "WM_CLASS", "STRING", std::string_view("xterm\0XTerm\0", 12));
    x.sync();
    EXPECT_EQ(once_settled(owner, std::string("xterm XTerm")), "xterm XTerm");

    // After letting go, the next listing reads the windows afresh.
    list.stop_following();
    x.set_text(opened, "_NET_WM_NAME", "UTF8_STRING", "Review - Zoom Meeting");
    x.sync();
    // Asked once, without waiting to settle: the sync has put the new title on the server, and a
    // fresh read does not depend on an event arriving.
    EXPECT_EQ(titles(), Titles { "Review - Zoom Meeting" });
}

}
}
