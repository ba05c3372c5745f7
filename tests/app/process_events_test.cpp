/*
 * Checks how tray items, window closing and early commands are handled, without a real shell or
 * page. The event handlers act on a FakeShell, whose recorded window operations and event names
 * are compared with exact lists, so a wrong order or an extra action fails. The command test
 * instead drives ManagedCommands directly and gathers its replies through a callback.
 */
#include <gtest/gtest.h>

#include "app/managed_commands.h"
#include "app/process_events.h"
#include "fakes/fake_shell.h"

namespace mervalo::app {
namespace {

TEST(ProcessEvents, TrayItemsRevealTheMainWindowAndAskThePage)
{
    struct Row {
        std::string_view item;
        std::vector<std::string> operations;
        std::vector<std::string> events;
    };
    std::vector<std::string> const reveal { "show main", "unminimize main", "focus main" };
    // Quitting only sends an event and leaves the window as it is; "status" and an unknown item
    // must do nothing at all.
    Row const rows[] = {
        { "open", reveal, {} },
        { "start", reveal, { "mervalo://tray-start-recording" } },
        { "stop", reveal, { "mervalo://tray-stop-recording" } },
        { "quit", {}, { "mervalo://tray-quit-requested" } },
        { "status", {}, {} },
        { "unknown", {}, {} },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.item);
        // A fresh shell for each row keeps one row's records out of the next.
        test::FakeShell shell;
        on_tray_menu_event(shell, row.item);
        EXPECT_EQ(shell.window_operations(), row.operations);
        EXPECT_EQ(shell.emitted_names(), row.events);
    }
}

TEST(ProcessEvents, ClosingTheMainWindowHidesItToTheTray)
{
    test::FakeShell shell;
    EXPECT_EQ(handle_window_close(shell, "main", TrayPresence::Present), shell::CloseRequest::Prevent);
    EXPECT_EQ(shell.window_operations(), std::vector<std::string> { "hide main" });
    EXPECT_EQ(shell.emitted_names(), std::vector<std::string> { "mervalo://hidden-to-tray" });

    // Drops the records of the main window's close, so the emptiness checks below speak for the
    // other windows alone.
    shell.clear();
    for (auto const tray : { TrayPresence::Present, TrayPresence::Absent }) {
        EXPECT_EQ(handle_window_close(shell, "widget", tray), shell::CloseRequest::Allow);
        EXPECT_EQ(handle_window_close(shell, "detection", tray), shell::CloseRequest::Allow);
    }
    EXPECT_TRUE(shell.window_operations().empty());
    EXPECT_TRUE(shell.emitted_names().empty());
}

TEST(ProcessEvents, WithoutATrayClosingTheMainWindowMinimisesIt)
{
    test::FakeShell shell;
    // The close is refused with or without a tray; what differs is what happens to the window
    // instead.
    EXPECT_EQ(handle_window_close(shell, "main", TrayPresence::Absent), shell::CloseRequest::Prevent);
    EXPECT_EQ(shell.window_operations(), std::vector<std::string> { "minimize main" }) << "the window stays within reach";
    EXPECT_TRUE(shell.emitted_names().empty()) << "nothing was hidden to a tray";
}

// Answers any command with its own name, which shows that a call got through to the managed
// handler. It replies before returning, so the test can look at the replies straight after the
// call.
class EchoCommands final : public commands::CommandHandler {
public:
    bool dispatch_invoke(std::string_view name, nlohmann::json const&, commands::Responder respond) override
    {
        respond(commands::ok_reply(std::string(name)));
        return true;
    }
};

TEST(ManagedCommands, RefusesCommandsUntilTheStateIsManaged)
{
    ManagedCommands commands;
    std::vector<nlohmann::ordered_json> replies;
    auto const collect = [&](nlohmann::ordered_json reply) { replies.push_back(std::move(reply)); };

    // The result tells whether the name is known, not whether the command worked: a known one gets
    // true and an error reply, an unknown one gets false and no reply, hence the single reply
    // counted below.
    EXPECT_TRUE(commands.dispatch_invoke("get_setting", {}, collect));
    EXPECT_FALSE(commands.dispatch_invoke("no_such_command", {}, collect));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["message"], "state not managed for field `state` on command `get_setting`. You must call `.manage()` before using this command");

    commands.manage(std::make_shared<EchoCommands>());
    // The same command that was refused above now reaches the handler, and its reply is added
    // after the refusal.
    EXPECT_TRUE(commands.dispatch_invoke("get_setting", {}, collect));
    EXPECT_EQ(replies.back(), commands::ok_reply("get_setting"));
}

}
}
