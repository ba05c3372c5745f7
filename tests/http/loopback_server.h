#pragma once

#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

namespace mervalo::test {

enum class Transport { Http, Https };

// An HTTP or HTTPS server on 127.0.0.1 and a free port, serving the routes a test registers
// before `start`. HTTPS uses the test certificate of fixtures/tls.
class LoopbackServer {
public:
    explicit LoopbackServer(Transport);
    ~LoopbackServer();
    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;

    httplib::Server& routes() { return *m_server; }
    void start();

    // "http://127.0.0.1:{port}{path}", or https.
    [[nodiscard]] std::string url(std::string_view path) const;
    [[nodiscard]] std::string url_on(std::string_view host, std::string_view path) const;
    [[nodiscard]] int port() const { return m_port; }

private:
    Transport m_transport;
    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
    std::jthread m_thread;
};

// The CA bundle that signed the HTTPS server's certificate.
[[nodiscard]] std::string test_ca_file();

// A loopback port with nothing listening on it.
[[nodiscard]] int closed_port();

}
