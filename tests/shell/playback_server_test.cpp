// The loopback source the media pipeline plays recordings from: what it serves, in which ranges,
// and what it refuses to anyone else on the computer who reaches its port.

#include <cerrno>
#include <fstream>
#include <memory>

#include <sys/resource.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "shell/playback_plugin.h"
#include "shell/playback_server.h"
#include "support/temp_dir.h"

namespace mervalo::shell {
namespace {

// The stream is a temporary that closes at the end of the statement, so the bytes are on file
// before the next request reads them. Writing to an existing path replaces its content.
void write_file(std::filesystem::path const& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives each test its own server with one ten-byte recording already served, and a database file
// next to the playback folder that no request may reach. The recording's digits equal their
// offsets, so a wrong range can be read off the body.
class PlaybackSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_data / "playback");
        write_file(recording(), "0123456789");
        write_file(m_data / "mervalo.sqlite", "database");
        auto const url = m_server.serve(recording());
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // URL, origin and token path being filled in.
        ASSERT_TRUE(url.has_value());
        m_url = *url;
        m_origin = m_server.origin().value();
        // What is left after the origin is the token with its leading slash, the form in which a
        // request line needs it.
        m_token_path = m_url.substr(m_origin.size());
    }

    std::filesystem::path recording() const { return m_data / "playback" / "meeting.wav"; }

    // Over one connection kept open, as the media pipeline does: an answer longer or shorter than
    // it says would spoil the ones after it.
    httplib::Result send(std::string_view method, std::string_view path, httplib::Headers headers = {})
    {
        // Made on the first request, since the origin with its port is known only after SetUp has
        // asked the server for it.
        if (!m_client) {
            m_client = std::make_unique<httplib::Client>(m_origin);
            m_client->set_keep_alive(true);
            m_client->set_read_timeout(60);
        }
        // A request built by hand lets the tables name any method, such as PATCH or OPTIONS,
        // through one path of code.
        httplib::Request request;
        request.method = method;
        request.path = path;
        request.headers = std::move(headers);
        return m_client->send(request);
    }

    // Members are destroyed from the last to the first: the client closes its kept-open
    // connection, then the server ends, and the folder with the files goes last.
    test::TempDir m_data;
    PlaybackServer m_server;
    std::string m_url;
    std::string m_origin;
    std::string m_token_path;
    std::unique_ptr<httplib::Client> m_client;
};

TEST_F(PlaybackSource, ListensOnLoopbackUnderARandomToken)
{
    EXPECT_TRUE(m_origin.starts_with("http://127.0.0.1:")) << m_origin;
    EXPECT_TRUE(m_url.starts_with(m_origin + "/"));
    auto const token = m_token_path.substr(1);
    // Each hexadecimal digit carries 4 bits, so 32 of them make 128.
    EXPECT_EQ(token.size(), 32u) << "128 bits";
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(m_server.serve(recording()).value(), m_url) << "a file played again keeps its token";

    write_file(m_data / "playback" / "other.wav", "x");
    auto const other = m_server.serve(m_data / "playback" / "other.wav").value();
    EXPECT_NE(other, m_url);
    EXPECT_EQ(PlaybackServer().serve(recording()).value().substr(m_origin.size()).size(), m_token_path.size());
    EXPECT_NE(PlaybackServer().serve(recording()).value().substr(m_origin.size()), m_token_path) << "tokens are not derived from the path";
}

// Makes listening fail by taking away the process's file descriptors, then asks the same server
// object again. The failure must be reported with its errno and must not be remembered.
TEST(PlaybackServer, SaysWhyItCouldNotListenAndListensWhenItCanAgain)
{
    PlaybackServer server;
    rlimit open_files {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &open_files), 0);
    auto no_more_files = open_files;
    // Lowers just the soft limit. The hard limit stays, so an ordinary process may raise the soft
    // one again. Descriptors already open keep working, while opening a new one fails with EMFILE.
    no_more_files.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &no_more_files), 0);
    auto const refused = server.origin();
    // Restored before the result is examined: the assertion below may leave the test, and the rest
    // of the process would then be unable to open anything.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &open_files), 0);

    ASSERT_FALSE(refused.has_value());
    EXPECT_THAT(error_detail(refused.error()), ::testing::HasSubstr(fmt::format("errno {}", EMFILE)));
    auto const origin = server.origin();
    ASSERT_TRUE(origin.has_value()) << error_detail(origin.error());
    EXPECT_TRUE(origin->starts_with("http://127.0.0.1:"));
}

TEST_F(PlaybackSource, AnswersGetAndHeadWithRanges)
{
    struct Row {
        std::string_view method;
        std::string_view range; // none when empty
        int status;
        std::string_view body;
        std::string_view content_range;
        std::string_view content_length;
    };
    constexpr Row rows[] = {
        { "GET", "", 200, "0123456789", "", "10" },
        { "GET", "bytes=2-5", 206, "2345", "bytes 2-5/10", "4" },
        { "GET", "bytes=7-", 206, "789", "bytes 7-9/10", "3" },
        { "GET", "bytes=-3", 206, "789", "bytes 7-9/10", "3" },
        { "GET", "bytes=8-99", 206, "89", "bytes 8-9/10", "2" },
        { "GET", "bytes=10-", 416, "", "bytes */10", "0" },
        { "GET", "bytes=0-1,4-5", 206, "01", "bytes 0-1/10", "2" },
        // The server's library refuses a header it cannot read before we see it.
        { "GET", "bytes=5-2", 416, "", "", "0" },
        { "GET", "items=0-1", 416, "", "", "0" },
        { "HEAD", "", 200, "", "", "10" },
        { "HEAD", "bytes=0-0", 206, "", "bytes 0-0/10", "1" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(fmt::format("{} {}", row.method, row.range));
        httplib::Headers headers;
        if (!row.range.empty())
            headers.emplace("Range", row.range);
        auto const answer = send(row.method, m_token_path, headers);
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, row.status);
        EXPECT_EQ(answer->body, row.body);
        // A missing header reads as an empty text, so the empty column means that no Content-Range
        // was sent.
        EXPECT_EQ(answer->get_header_value("Content-Range"), row.content_range);
        EXPECT_EQ(answer->get_header_value("Content-Length"), row.content_length);
        if (row.status != 416) {
            EXPECT_EQ(answer->get_header_value("Content-Type"), "audio/wav");
        }
    }
}

TEST_F(PlaybackSource, ReadsALongRecordingInPiecesAndAFreshOneWhole)
{
    std::string long_recording(700 * 1024, '\0');
    // The pattern repeats every 251 bytes, which is no divisor of a usual buffer size. A piece of
    // 4096 bytes put in the wrong place is off by 4096 - 16 * 251 = 80 steps of the pattern and
    // shows up as a difference.
    for (std::size_t i = 0; i < long_recording.size(); ++i)
        long_recording[i] = static_cast<char>(i * 7 % 251);
    // Replaces the 10 bytes that were there when the token was given. The old token must now serve
    // 716,800 bytes, so neither size nor content may be kept from the time of serve().
    write_file(recording(), long_recording);

    auto const whole = send("GET", m_token_path);
    ASSERT_TRUE(whole);
    // Compared inside EXPECT_TRUE so that a failure prints the sentence and not two bodies of 700
    // KB each.
    EXPECT_TRUE(whole->body == long_recording) << "a recording assembled again is served as it now is";
    auto const near_end = send("GET", m_token_path, { { "Range", "bytes=300000-" } });
    ASSERT_TRUE(near_end);
    EXPECT_EQ(near_end->status, 206);
    EXPECT_TRUE(near_end->body == long_recording.substr(300000));
}

TEST_F(PlaybackSource, RefusesEverythingButItsTokensFilesByGetAndHead)
{
    struct Row {
        std::string_view why;
        std::string_view method;
        std::string path;
        int status;
    };
    // The invented token has the right length and digits and is still unknown, so the form of a
    // token is not enough. The 405 rows use the valid token, which shows that they are refused for
    // their method alone.
    Row const rows[] = {
        { "no token", "GET", "/", 404 },
        { "a token it never gave", "GET", "/0123456789abcdef0123456789abcdef", 404 },
        { "a token cut short", "GET", m_token_path.substr(0, 20), 404 },
        { "a file named in the URL", "GET", "/meeting.wav", 404 },
        { "a path out of the folder", "GET", "/../mervalo.sqlite", 404 },
        { "an encoded path out of it", "GET", "/%2e%2e/mervalo.sqlite", 404 },
        { "a full path", "GET", (m_data / "mervalo.sqlite").string(), 404 },
        { "a path after the token", "GET", m_token_path + "/../../mervalo.sqlite", 404 },
        { "a wrong token's HEAD", "HEAD", "/0123456789abcdef0123456789abcdef", 404 },
        { "POST", "POST", m_token_path, 405 },
        { "PUT", "PUT", m_token_path, 405 },
        { "DELETE", "DELETE", m_token_path, 405 },
        { "PATCH", "PATCH", m_token_path, 405 },
        { "OPTIONS", "OPTIONS", m_token_path, 405 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        auto const answer = send(row.method, row.path);
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, row.status);
        // A refusal carries its status and no text. All rows share one connection, so an answer
        // with an undeclared body would also upset the row after it.
        EXPECT_EQ(answer->body, "");
    }
}

TEST_F(PlaybackSource, PagesGetURLsOnlyForRecordingsOfThePlaybackFolder)
{
    auto const folder = m_data / "playback";
    // Runs the page's command against the fixture's server. The folder is passed as a function,
    // which lets it be unset at the time of the call, and the reply is taken as soon as the
    // command returns.
    auto const serve = [&](std::optional<std::filesystem::path> scope, nlohmann::json const& args) {
        nlohmann::ordered_json reply;
        run_playback_command({ "main", "playback", "serve", args }, [&] { return scope; }, m_server,
            [&](nlohmann::ordered_json answer) { reply = std::move(answer); });
        return reply;
    };
    // The link's own path lies inside the folder while its target does not, so the command has to
    // judge the path after links are resolved.
    std::filesystem::create_symlink(m_data / "mervalo.sqlite", folder / "link.wav");
    struct Row {
        std::string_view why;
        std::string path;
        std::string refusal;
    };
    // The ".." row begins with the folder's own path, which a plain comparison of prefixes would
    // accept. The last row lies inside the folder and gets another message, so a missing recording
    // can be told from a forbidden path.
    Row const rows[] = {
        { "a file outside the folder", (m_data / "mervalo.sqlite").string(), "Not allowed to play" },
        { "a way out through ..", (folder / ".." / "mervalo.sqlite").string(), "Not allowed to play" },
        { "a link that leads out", (folder / "link.wav").string(), "Not allowed to play" },
        { "a relative path", "playback/meeting.wav", "Not allowed to play" },
        { "the folder itself", folder.string(), "Not allowed to play" },
        { "a recording not assembled", (folder / "missing.wav").string(), "No recording at" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        // The refusal quotes the path as the page sent it, not the resolved one.
        EXPECT_EQ(serve(folder, { { "path", row.path } }), commands::refusal_reply(fmt::format("{} {}", row.refusal, row.path)));
    }
    EXPECT_EQ(serve(std::nullopt, { { "path", recording().string() } }),
        commands::refusal_reply(fmt::format("Not allowed to play {}", recording().string())))
        << "nothing is served before set-up names the folder";
    // Answers the very URL that SetUp received, because the command uses the same server and a
    // file keeps its token there.
    EXPECT_EQ(serve(folder, { { "path", recording().string() } }), commands::ok_reply(m_url));
}

}
}
