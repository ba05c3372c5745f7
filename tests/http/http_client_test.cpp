/*
 * Sends real requests through `http_request` and `http_put_upload_buffer` to a loopback server,
 * over HTTP and again over HTTPS, and checks both what arrives there and what comes back. The
 * fixture registers the routes, starts the server and makes the client trust the test certificate
 * authority. Tests use `send` for ordinary requests, `echoed` to read what the server saw, and
 * `stage_buffer` with `put` for uploads from a file. Slow routes stall on `m_release`, which is
 * set when a test ends. The final test stands outside the fixture because it needs the default
 * options, under which the test certificate is not trusted.
 */
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/http_client.h"
#include "http/upload_buffer.h"
#include "loopback_server.h"
#include "support/temp_dir.h"

namespace mervalo::http {
namespace {

using namespace std::chrono_literals;
using test::Transport;

// Must stay above the client's cap on reply bodies, or the `/huge` reply would arrive whole and
// its test would fail.
constexpr std::size_t kHugeReplyBytes = 100 * 1000 * 1000;

// Gives null for an error that carries no hint; BufferProblemsAreReportedBeforeSending relies on
// this.
nlohmann::ordered_json hint_of(AppError const& error)
{
    return app_error_payload(error)["hint"];
}

// Serves every route the bridge is tried against, over HTTP and over HTTPS.
class HttpClientTest : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override
    {
        auto& routes = m_server.routes();
        auto const echo = [](httplib::Request const& request, httplib::Response& response) {
            // JSON keys are case-sensitive and the names are kept as received, so a test must look
            // a header up in the spelling that was sent. Of repeated headers only one value
            // survives here.
            nlohmann::json headers = nlohmann::json::object();
            for (auto const& [name, value] : request.headers)
                headers[name] = value;
            nlohmann::json const answer = { { "method", request.method }, { "headers", headers }, { "body", request.body } };
            response.set_content(answer.dump(), "application/json");
        };
        routes.Get("/echo", echo);
        routes.Post("/echo", echo);
        routes.Put("/echo", echo);
        routes.Patch("/echo", echo);
        routes.Delete("/echo", echo);
        routes.Get("/missing", [](auto const&, httplib::Response& response) {
            response.status = 404;
            response.set_content(R"({"error":"meeting_not_found"})", "application/json");
        });
        routes.Get("/empty", [](auto const&, httplib::Response& response) { response.status = 204; });
        routes.Get("/cookies", [](auto const&, httplib::Response& response) {
            // `set_header` adds a line rather than replacing the earlier one, so both cookies are
            // sent.
            response.set_header("Set-Cookie", "a=1");
            response.set_header("Set-Cookie", "b=2");
            response.set_header("X-Accented", "caf\xC3\xA9");
            response.set_header("X-Plain", "ok");
            response.set_content("", "text/plain");
        });
        routes.Get("/latin1", [](auto const&, httplib::Response& response) {
            // The length 9 covers three bytes of `ok `, a lone 0xE9, a space and a four-byte
            // character. 0xE9 followed by a space is not valid UTF-8, while the last four bytes
            // are, so only the one byte should be replaced.
            response.set_content(std::string("ok \xE9 \xF0\x9F\x98\x80", 9), "text/plain");
        });
        redirect("/to-off-list", 302, "https://evil.test/steal");
        redirect("/to-plain-http", 302, "http://example.test/");
        redirect("/to-same-origin", 302, "/echo");
        routes.Get("/to-other-origin", [this](auto const&, httplib::Response& response) {
            response.set_redirect(m_server.url_on("localhost", "/echo"), 307);
        });
        // Leads back to itself, so only the client's own limit on redirects ends it.
        redirect("/loop", 302, "/loop");
        routes.Post("/see-other", [](auto const&, httplib::Response& response) { response.set_redirect("/echo", 303); });
        routes.Post("/temporary", [](auto const&, httplib::Response& response) { response.set_redirect("/echo", 307); });
        routes.Get("/slow-headers", [this](auto const&, httplib::Response& response) {
            wait_for_release();
            response.set_content("late", "text/plain");
        });
        routes.Get("/slow-body", [this](auto const&, httplib::Response& response) {
            // The first seven bytes go out before the stall, so the client already has the status
            // and headers when its time runs out.
            response.set_chunked_content_provider("text/plain", [this](std::size_t, httplib::DataSink& sink) {
                sink.write("partial", 7);
                wait_for_release();
                sink.done();
                return true;
            });
        });
        routes.Get("/huge", [](auto const&, httplib::Response& response) {
            // Called again with a growing offset until the announced length is sent, so the reply
            // never sits in memory as a whole. Each call sends at most 65,536 bytes: 1,525 full
            // blocks make 99,942,400, and the last call sends the remaining 57,600.
            response.set_content_provider(kHugeReplyBytes, "application/octet-stream", [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                static std::string const block(64 * 1024, 'x');
                sink.write(block.data(), std::min({ length, block.size(), kHugeReplyBytes - offset }));
                return true;
            });
        });
        routes.Put("/upload", [this](httplib::Request const& request, httplib::Response& response) {
            // Written on a server thread without a lock, so a test may read it only after `put`
            // has returned the reply.
            m_uploaded = request.body;
            response.status = 201;
            response.set_content("stored", "text/plain");
        });
        routes.Put("/moved", [](auto const&, httplib::Response& response) { response.set_redirect("/upload", 302); });
        routes.Put("/slow-upload", [this](auto const&, httplib::Response& response) {
            wait_for_release();
            response.status = 200;
        });
        // Started after all routes are registered, since the server reads its route table from its
        // own threads once it runs.
        m_server.start();
        // Without this every HTTPS run would fail while connecting, as the HttpsTrust test shows.
        m_options.transfer.trusted_ca_file = test::test_ca_file();
    }

    // Lets handlers that are still stalled finish now. Otherwise one could go on waiting for
    // seconds after the client had given up on it.
    void TearDown() override { m_release = true; }

    void redirect(std::string const& path, int status, std::string location)
    {
        // The handler runs long after this call has returned, so it captures the status and
        // location by value. Only GET is redirected; the POST and PUT redirects are registered on
        // their own.
        m_server.routes().Get(path, [status, location](auto const&, httplib::Response& response) { response.set_redirect(location, status); });
    }

    // Stalls a handler until the test ends, but for no more than about 2000 waits of 5 ms, or 10
    // s. A client that ignored its time limit would thus get a late answer and fail the test
    // instead of hanging the run.
    void wait_for_release()
    {
        for (int i = 0; i < 2000 && !m_release; ++i)
            std::this_thread::sleep_for(5ms);
    }

    // Reads `m_options` at the time of the call, so a test changes its limits before sending. A
    // `body` left out is passed on as none, not as an empty string.
    Result<HttpResponseOut> send(std::string method, std::string path, HeaderList headers = {}, std::optional<std::string> body = {})
    {
        return http_request({ std::move(method), m_server.url(path), std::move(headers), std::move(body) }, m_options);
    }

    nlohmann::json echoed(Result<HttpResponseOut> const& response)
    {
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void. A failed request is recorded here and gives null JSON, as there is no body to
        // parse.
        EXPECT_TRUE(response.has_value());
        return response ? nlohmann::json::parse(response->body) : nlohmann::json();
    }

    // Puts the bytes where `put` looks for the same id, as both work from `m_data`. The id must be
    // a valid one, since `value()` is taken unchecked. The stream is a temporary that closes at
    // the end of its statement, so the file is complete when the path is returned.
    std::filesystem::path stage_buffer(std::string_view id, std::string const& bytes)
    {
        std::filesystem::path const path = upload_buffer_path(m_data.path(), id).value();
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    Result<HttpResponseOut> put(std::string_view id, std::string url)
    {
        return http_put_upload_buffer(m_data.path(), { std::string(id), std::move(url), { { "Content-Type", "audio/ogg" } } }, m_options);
    }

    test::LoopbackServer m_server { GetParam() };
    HttpClientOptions m_options;
    test::TempDir m_data;
    std::atomic<bool> m_release { false };
    std::string m_uploaded;
};

// Ends the test names in `Http` and `Https` instead of the indexes 0 and 1.
INSTANTIATE_TEST_SUITE_P(Transports, HttpClientTest, ::testing::Values(Transport::Http, Transport::Https),
    [](auto const& info) { return info.param == Transport::Http ? "Http" : "Https"; });

// A 404 is a reply like any other and comes back as a value. The error side of the result is kept
// for requests that were refused or got no complete reply.
TEST_P(HttpClientTest, ErrorStatusesAreAnswers)
{
    auto const missing = send("GET", "/missing");
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, R"({"error":"meeting_not_found"})");
    // The server's `Content-Type` is found under its lower-case name.
    EXPECT_EQ(missing->headers.at("content-type"), "application/json");

    auto const empty = send("GET", "/empty");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->status, 204);
    EXPECT_EQ(empty->body, "");
}

TEST_P(HttpClientTest, ReplyHeadersFollowTheRules)
{
    auto const response = send("GET", "/cookies");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->headers.at("set-cookie"), "b=2") << "the last of two values is kept";
    EXPECT_FALSE(response->headers.contains("x-accented")) << "a byte above 0x7E leaves the header out";
    EXPECT_EQ(response->headers.at("x-plain"), "ok");
}

TEST_P(HttpClientTest, BodyIsDecodedWithReplacements)
{
    auto const response = send("GET", "/latin1");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->body, "ok \xEF\xBF\xBD \xF0\x9F\x98\x80");
}

TEST_P(HttpClientTest, MethodsAndBodiesAreSentAsTheyShouldBe)
{
    // Given in lower case to show that the method is put into upper case before it is sent.
    auto const patched = echoed(send("patch", "/echo", {}, "x"));
    EXPECT_EQ(patched["method"], "PATCH");
    EXPECT_EQ(patched["body"], "x");

    auto const posted = echoed(send("POST", "/echo"));
    EXPECT_EQ(posted["headers"]["Content-Length"], "0") << "a POST without a body carries an empty one";
    EXPECT_FALSE(posted["headers"].contains("Content-Type")) << "no form type is made up";

    auto const got = echoed(send("GET", "/echo"));
    // Unlike the POST above, a GET without a body must not announce a length at all.
    EXPECT_FALSE(got["headers"].contains("Content-Length"));
    EXPECT_EQ(got["headers"]["Accept"], "*/*");

    // A reply to HEAD has no body, even when the request carried one; waiting for the announced
    // length would last until the time limit.
    m_options.transfer.total_limit = 20s;
    for (std::optional<std::string> const& body : { std::optional<std::string>(), std::optional<std::string>("x") }) {
        SCOPED_TRACE(body ? "with a body" : "without a body");
        // No HEAD route is registered: the server answers HEAD through the GET handler, announcing
        // the length of the echo without sending it.
        auto const head = send("HEAD", "/echo", {}, body);
        ASSERT_TRUE(head.has_value()) << head.error().text();
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(head->body, "");
    }
}

TEST_P(HttpClientTest, RequestsAreRefusedBeforeAnythingIsSent)
{
    struct Case {
        std::string_view why;
        HttpRequestIn request;
        std::string_view text;
    };
    std::string const echo = m_server.url("/echo");
    // Each case has a single fault, so nothing else can explain the refusal, except the second,
    // which has two to show that the URL is judged before the method. The size case is one byte
    // over the limit, and the request after the loop is exactly at it.
    Case const cases[] = {
        { "an unknown method", { "OPTIONS", echo, {}, {} }, "method not allowed" },
        { "a bad url wins over a bad method", { "OPTIONS", "ftp://x/", {}, {} }, "only https urls are allowed (http permitted for localhost only)" },
        { "a body one byte too large", { "POST", echo, {}, std::string(kMaxRequestBodyBytes + 1, 'a') }, "request body too large" },
        { "a header value with CR LF", { "GET", echo, { { "X-Note", "a\r\nX-Injected: 1" } }, {} }, "invalid request header" },
        { "a header name with LF", { "GET", echo, { { "X-Note\nX-Injected", "1" } }, {} }, "invalid request header" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto const response = http_request(c.request, m_options);
        ASSERT_FALSE(response.has_value());
        // Compares the whole error, so both the internal kind and the exact text are fixed.
        EXPECT_EQ(response.error(), AppError::internal(std::string(c.text)));
    }

    auto const largest = send("POST", "/echo", {}, std::string(kMaxRequestBodyBytes, 'a'));
    ASSERT_TRUE(largest.has_value()) << "exactly the limit passes";
}

TEST_P(HttpClientTest, ClientOwnedHeadersAreDroppedOthersPass)
{
    // The odd spellings `HOST` and `connection` show that names are matched without regard to
    // case. If the length of 99 were passed on, the server would wait for 97 bytes that never
    // come, as the body `{}` has only two.
    auto const echo = echoed(send("POST", "/echo",
        { { "HOST", "evil.test" }, { "Content-Length", "99" }, { "connection", "close" }, { "Authorization", "Bearer t" }, { "content-type", "application/json" } },
        "{}"));
    EXPECT_EQ(echo["headers"]["Host"], fmt::format("127.0.0.1:{}", m_server.port()));
    EXPECT_EQ(echo["headers"]["Content-Length"], "2");
    EXPECT_EQ(echo["headers"]["Authorization"], "Bearer t");
    EXPECT_EQ(echo["headers"]["content-type"], "application/json");
}

// A refused hop is reported as a storage error with the `transport_failure` hint, unlike a refused
// first URL, which is an internal error and is never sent.
TEST_P(HttpClientTest, RedirectsAreCheckedHopByHop)
{
    struct Case {
        std::string_view why;
        std::string_view path;
        std::string_view failure; // empty when the redirect is followed
    };
    constexpr Case kCases[] = {
        { "to a host off the list", "/to-off-list", "redirect refused: host not allowed: evil.test" },
        { "to plain http elsewhere", "/to-plain-http", "redirect refused: only https urls are allowed" },
        { "ten in a row and one more", "/loop", "too many redirects" },
        { "within the same origin", "/to-same-origin", "" },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.why);
        auto const response = send("GET", std::string(c.path), { { "Authorization", "Bearer secret" } });
        // Staying within the origin must keep the credentials; the next test covers the opposite
        // case.
        if (c.failure.empty()) {
            ASSERT_TRUE(response.has_value());
            EXPECT_EQ(nlohmann::json::parse(response->body)["headers"]["Authorization"], "Bearer secret");
            continue;
        }
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().kind(), ErrorKind::Storage);
        EXPECT_NE(response.error().text().find(c.failure), std::string::npos) << response.error().text();
        EXPECT_EQ(hint_of(response.error()), "transport_failure");
    }
}

// Only the host name differs between the two addresses, and that alone makes another origin.
// `X-Trace` must survive the hop, which shows that credentials are taken out singly and not the
// headers as a whole.
TEST_P(HttpClientTest, CredentialsStayWithTheirOrigin)
{
    auto const echo = echoed(send("GET", "/to-other-origin", { { "Authorization", "Bearer secret" }, { "X-Trace", "1" } }));
    EXPECT_FALSE(echo["headers"].contains("Authorization"));
    EXPECT_EQ(echo["headers"]["X-Trace"], "1");
}

TEST_P(HttpClientTest, RedirectedMethodsFollowTheStatus)
{
    // A 303 turns the POST into a GET, so the body goes, and with it the `Content-Type` that
    // described it. The 307 below repeats the method and body unchanged.
    auto const see_other = echoed(send("POST", "/see-other", { { "Content-Type", "application/json" } }, "{}"));
    EXPECT_EQ(see_other["method"], "GET");
    EXPECT_EQ(see_other["body"], "");
    EXPECT_FALSE(see_other["headers"].contains("Content-Type"));

    auto const temporary = echoed(send("POST", "/temporary", {}, "{\"a\":1}"));
    EXPECT_EQ(temporary["method"], "POST");
    EXPECT_EQ(temporary["body"], "{\"a\":1}");
}

TEST_P(HttpClientTest, AHugeReplyIsCutAtTheCap)
{
    auto const response = send("GET", "/huge");
    // Going over the cap fails the request; the caller is not given a shortened body that could
    // pass for the whole one.
    ASSERT_FALSE(response.has_value());
    EXPECT_TRUE(response.error().text().starts_with("transport_failure: http body read failed: ")) << response.error().text();
    EXPECT_EQ(hint_of(response.error()), "transport_failure");
}

TEST_P(HttpClientTest, TimeLimitsFailWithTheirHints)
{
    // Long enough for a TLS handshake on a loaded machine, well short of the server's stall.
    m_options.transfer.total_limit = 2s;

    auto const no_headers = send("GET", "/slow-headers");
    ASSERT_FALSE(no_headers.has_value());
    EXPECT_EQ(hint_of(no_headers.error()), "network_unreachable");

    // Here the status and the first bytes have arrived before the stall, so the failure is one of
    // reading the body, not of reaching the host.
    auto const stalled_body = send("GET", "/slow-body");
    ASSERT_FALSE(stalled_body.has_value());
    EXPECT_TRUE(stalled_body.error().text().starts_with("transport_failure: http body read failed: ")) << stalled_body.error().text();
}

TEST_P(HttpClientTest, ARefusedConnectionIsUnreachable)
{
    std::string const url = fmt::format("{}://127.0.0.1:{}/", GetParam() == Transport::Https ? "https" : "http", test::closed_port());
    auto const response = http_request({ "GET", url, {}, {} }, m_options);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(hint_of(response.error()), "network_unreachable");
}

TEST_P(HttpClientTest, SentBufferIsRemovedWhateverTheStatus)
{
    // 3,145,745 bytes: large enough to need many reads, and 17 over a round size so that the last
    // read is a partial one.
    std::string const bytes(3 * 1024 * 1024 + 17, '\x5A');
    auto const path = stage_buffer("chunk-1", bytes);
    auto const stored = put("chunk-1", m_server.url("/upload"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->status, 201);
    EXPECT_EQ(stored->body, "stored");
    EXPECT_EQ(m_uploaded, bytes);
    EXPECT_FALSE(std::filesystem::exists(path));

    // A redirect also counts as a reply, so the buffer is removed although its bytes were never
    // sent on to `/upload`.
    auto const moved_path = stage_buffer("chunk-2", "abc");
    auto const moved = put("chunk-2", m_server.url("/moved"));
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->status, 302) << "an upload follows no redirect";
    EXPECT_FALSE(std::filesystem::exists(moved_path));
}

// Without a reply the file must stay, so that the chunk can be sent again. This is the counterpart
// of the test above, where any status removes it.
TEST_P(HttpClientTest, FailedSendKeepsTheBuffer)
{
    struct Case {
        std::string_view why;
        std::string url;
        std::chrono::milliseconds limit;
        std::string_view hint;
    };
    std::string const scheme = GetParam() == Transport::Https ? "https" : "http";
    // The limit of 600 s shows that the refused connection fails by itself and not by running out
    // of time, even though its hint says `connection_timeout`. The second case does run out of
    // time: 300 ms against a stall of about 10 s.
    Case const cases[] = {
        { "refused connection", fmt::format("{}://127.0.0.1:{}/upload", scheme, test::closed_port()), 600s, "http_put failed: connection_timeout" },
        { "no reply in time", m_server.url("/slow-upload"), 300ms, "http_put failed: request_timeout" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto const path = stage_buffer("kept", "abc");
        m_options.transfer.total_limit = c.limit;
        auto const response = put("kept", c.url);
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().kind(), ErrorKind::Storage);
        EXPECT_EQ(hint_of(response.error()), c.hint);
        EXPECT_TRUE(std::filesystem::exists(path));
    }
}

TEST_P(HttpClientTest, BufferProblemsAreReportedBeforeSending)
{
    // This id would lead out of the buffer folder, so it is refused as an id before any file is
    // looked for.
    auto const invalid = put("../escape", m_server.url("/upload"));
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), AppError::internal("invalid buffer id"));

    auto const missing = put("never-staged", m_server.url("/upload"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ErrorKind::Storage);
    // Nothing was sent, so the error carries no transport hint, which tells it apart from a failed
    // upload of the same kind.
    EXPECT_TRUE(hint_of(missing.error()).is_null());

    // Staged so that a missing file cannot be the reason for the refusal.
    stage_buffer("off-list", "abc");
    auto const refused = put("off-list", "https://evil.test/upload");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), AppError::internal("host not allowed: evil.test"));
}

TEST(HttpsTrust, AnUntrustedCertificateFailsWhileConnecting)
{
    test::TempDir data;
    test::LoopbackServer server(Transport::Https);
    server.routes().Put("/upload", [](auto const&, httplib::Response& response) { response.status = 200; });
    server.start();

    // Called without options, so the test certificate authority is not trusted. The route accepts
    // only PUT, which does not matter for this GET, as the handshake fails before any route is
    // chosen.
    auto const request = http_request({ "GET", server.url("/upload"), {}, {} });
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(hint_of(request.error()), "network_unreachable");

    auto const path = upload_buffer_path(data.path(), "b").value();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "abc";
    auto const put = http_put_upload_buffer(data.path(), { "b", server.url("/upload"), {} });
    ASSERT_FALSE(put.has_value());
    // The same failure is named more closely for an upload: `tls` here, where the plain request
    // only says `network_unreachable`. The buffer stays, as no reply came.
    EXPECT_EQ(hint_of(put.error()), "http_put failed: tls");
    EXPECT_TRUE(std::filesystem::exists(path));
}

}
}
