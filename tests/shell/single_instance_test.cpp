// One instance per user and data folder: who may hand arguments over, the private folder of the
// socket, and a real hand-off between two claims of the same socket.

#include <array>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/single_instance.h"
#include "support/temp_dir.h"

namespace mervalo::shell {
namespace {

using namespace std::chrono_literals;

TEST(SingleInstance, OnlyTheSameUserMayHandOver)
{
    uid_t const own = 1000;
    struct Row {
        std::string_view why;
        PeerCredentials peer;
        bool accepted;
    };
    // The three numbers are process, user and group. The user number alone decides: group 0 is
    // accepted with user 1000, while user 1001 is refused with group 1000.
    Row const rows[] = {
        { "a later launch of the same user", { 4242, own, 1000 }, true },
        { "the same user in another group", { 4242, own, 0 }, true },
        { "another user on the machine", { 4242, own + 1, 1000 }, false },
        { "root is no exception", { 4242, 0, 0 }, false },
        { "the overflow user of a foreign namespace", { 4242, 65534, 65534 }, false },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(peer_may_hand_over(row.peer, own), row.accepted);
    }
}

// One end of a connected pair stands for the launch that connects, the other is served with
// credentials of the test's choosing.
struct ServedConnection {
    // Holds one entry for each time the handler was called, so a message delivered twice would be
    // seen.
    std::vector<std::vector<std::string>> received;
    std::string answer;
};

// Plays both sides in one thread. The whole message is written and the sending side shut down
// before serve_handoff runs, so it finds the complete text followed by the end of the stream and
// has nothing to wait for. Messages must therefore stay small enough for the socket's buffer.
ServedConnection serve_with(PeerCredentials const& peer, std::string_view message)
{
    std::array<int, 2> ends {};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    EXPECT_EQ(::write(ends[0], message.data(), message.size()), static_cast<ssize_t>(message.size()));
    ::shutdown(ends[0], SHUT_WR);
    ServedConnection served;
    serve_handoff(ends[1], peer, ::getuid(), [&](std::vector<std::string> arguments) { served.received.push_back(std::move(arguments)); });
    std::array<char, 16> buffer {};
    // Relies on serve_handoff having closed its end: after a refusal there is nothing to read, and
    // an open peer would leave this call waiting. At the end of the stream the count is 0, which
    // gives an empty answer.
    auto const count = ::read(ends[0], buffer.data(), buffer.size());
    served.answer.assign(buffer.data(), count > 0 ? static_cast<std::size_t>(count) : 0);
    ::close(ends[0]);
    return served;
}

TEST(SingleInstance, AConnectionOfAnotherUserIsDroppedUnread)
{
    // The message is well formed, so the foreign user number is the one reason left for refusing
    // it.
    auto const served = serve_with({ 77, ::getuid() + 1, ::getgid() }, R"(["/usr/bin/mervalo","mervalo://auth/callback?code=x"])");
    EXPECT_TRUE(served.received.empty());
    EXPECT_EQ(served.answer, "") << "no acknowledgement: the other launch learns it was refused";
}

TEST(SingleInstance, TheSameUsersArgumentsArriveInOrder)
{
    auto const served = serve_with({ 77, ::getuid(), ::getgid() }, R"(["/usr/bin/mervalo","--autostart","mervalo://meeting/1"])");
    ASSERT_EQ(served.received.size(), 1u);
    EXPECT_EQ(served.received[0], (std::vector<std::string> { "/usr/bin/mervalo", "--autostart", "mervalo://meeting/1" }));
    EXPECT_EQ(served.answer, "ok");
}

TEST(SingleInstance, AMessageThatIsNoListOfTextsIsIgnored)
{
    // An empty message, broken JSON, an object and a list with a number in it. In the last one the
    // valid "a" is not delivered either: the list is taken whole or not at all.
    for (auto const message : { "", "not json", R"({"argv":[]})", R"(["a",1])" }) {
        SCOPED_TRACE(message);
        auto const served = serve_with({ 77, ::getuid(), ::getgid() }, message);
        EXPECT_TRUE(served.received.empty());
        EXPECT_EQ(served.answer, "");
    }
}

TEST(SingleInstance, TheSocketLivesInAPrivateFolderOfTheRuntimeFolder)
{
    test::TempDir runtime;
    auto const socket = instance_socket_path(runtime.path().string(), "/home/user/.local/share/Mervalo");
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->parent_path(), runtime / "mervalo");
    struct stat info {};
    ASSERT_EQ(::stat(socket->parent_path().c_str(), &info), 0);
    // Masks away the file type and keeps the permission bits: the owner may do everything, group
    // and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_EQ(instance_socket_path(runtime.path().string(), "/home/user/.local/share/Mervalo"), socket)
        << "the same data folder finds the same socket";
    EXPECT_NE(instance_socket_path(runtime.path().string(), "/tmp/other-data"), socket)
        << "another data folder is an instance of its own";

    // 0755 lets others list and enter the folder. The call must then answer no path at all, even
    // for a data folder it has not seen before.
    ASSERT_EQ(::chmod(socket->parent_path().c_str(), 0755), 0);
    EXPECT_FALSE(instance_socket_path(runtime.path().string(), "/data")) << "a folder others can enter is not trusted";
}

TEST(SingleInstance, ASecondClaimHandsItsArgumentsToTheFirst)
{
    test::TempDir runtime;
    auto const socket = instance_socket_path(runtime.path().string(), "/data").value();
    std::vector<std::string> const first_launch { "/usr/bin/mervalo" };
    auto first = claim_single_instance(socket, first_launch);
    ASSERT_TRUE(first);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*first));
    std::promise<std::vector<std::string>> handed;
    // The handler has to be in place before the second claim, which waits for its arguments to be
    // taken. A promise accepts one value, so this also expects a single hand-off.
    std::get<std::unique_ptr<InstanceServer>>(*first)->serve([&](std::vector<std::string> arguments) { handed.set_value(std::move(arguments)); });

    std::vector<std::string> const second_launch { "/usr/bin/mervalo", "mervalo://auth/callback?code=abc" };
    auto const second = claim_single_instance(socket, second_launch);
    ASSERT_TRUE(second);
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    auto arrived = handed.get_future();
    // The arguments may arrive on a thread of the server, so the wait is given a limit and a lost
    // hand-off fails the test instead of hanging it.
    ASSERT_EQ(arrived.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(arrived.get(), second_launch);

    // Once the running instance has ended, the next claim becomes the running instance.
    first->emplace<HandedOver>();
    // Replacing the held server with HandedOver destroyed it, and the same path must be free to
    // claim again.
    auto const third = claim_single_instance(socket, first_launch);
    ASSERT_TRUE(third);
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*third));
}

}
}
