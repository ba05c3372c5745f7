#include "loopback_server.h"

#include <chrono>
#include <stdexcept>

#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mervalo::test {

namespace {

std::string fixture(std::string_view name)
{
    return fmt::format("{}/tls/{}", MERVALO_TEST_FIXTURES, name);
}

}

LoopbackServer::LoopbackServer(Transport transport)
    : m_transport(transport)
    , m_server(transport == Transport::Https
              ? std::make_unique<httplib::SSLServer>(fixture("server.pem").c_str(), fixture("server.key").c_str())
              : std::make_unique<httplib::Server>())
{
}

LoopbackServer::~LoopbackServer()
{
    m_server->stop();
}

void LoopbackServer::start()
{
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("loopback server could not bind");
    m_thread = std::jthread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackServer::url(std::string_view path) const
{
    return url_on("127.0.0.1", path);
}

std::string LoopbackServer::url_on(std::string_view host, std::string_view path) const
{
    return fmt::format("{}://{}:{}{}", m_transport == Transport::Https ? "https" : "http", host, m_port, path);
}

std::string test_ca_file()
{
    return fixture("ca.pem");
}

int closed_port()
{
    int const fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

}
