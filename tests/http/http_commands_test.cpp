#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "http/upload_buffer.h"
#include "loopback_server.h"
#include "support/command_harness.h"

namespace mervalo::commands {
namespace {

class HttpCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server.routes().Get("/health", [](auto const&, httplib::Response& response) { response.set_content(R"({"ok":true})", "application/json"); });
        m_server.routes().Put("/upload", [](auto const&, httplib::Response& response) { response.status = 200; });
        m_server.start();
    }

    nlohmann::ordered_json call(std::string_view name, nlohmann::json const& args) { return m_harness.call(name, args); }

    test::LoopbackServer m_server { test::Transport::Http };
    test::CommandHarness m_harness;
};

TEST_F(HttpCommandsTest, RequestAnswersTheReply)
{
    auto const reply = call("http_request", { { "request", { { "method", "get" }, { "url", m_server.url("/health") }, { "headers", nullptr } } } });
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["value"]["status"], 200);
    EXPECT_EQ(reply["value"]["body"], R"({"ok":true})");
    EXPECT_EQ(reply["value"]["headers"]["content-type"], "application/json");
}

TEST_F(HttpCommandsTest, FailuresRejectWithCodeAndHint)
{
    auto const unreachable = call("http_request",
        { { "request", { { "method", "GET" }, { "url", fmt::format("http://127.0.0.1:{}/", test::closed_port()) } } } });
    EXPECT_EQ(unreachable.dump(), R"({"ok":false,"error":{"code":"storage_failure","hint":"network_unreachable"}})");

    auto const refused = call("http_request", { { "request", { { "method", "GET" }, { "url", "https://evil.test/" } } } });
    EXPECT_EQ(refused.dump(), R"({"ok":false,"error":{"code":"internal","hint":"host not allowed: evil.test"}})");

    auto const unreadable = call("http_request", { { "request", { { "method", "GET" } } } });
    EXPECT_EQ(unreadable["ok"], false);
    EXPECT_TRUE(unreadable.contains("message")) << "the frame refuses arguments it cannot read";
}

TEST_F(HttpCommandsTest, UploadBufferIsSentFromTheDataFolder)
{
    auto const path = http::upload_buffer_path(m_harness.data.path(), "chunk").value();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "bytes";

    auto const reply = call("http_put_upload_buffer",
        { { "request", { { "bufferId", "chunk" }, { "url", m_server.url("/upload") }, { "headers", { { "Content-Type", "audio/ogg" } } } } } });
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["value"]["status"], 200);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}
}
