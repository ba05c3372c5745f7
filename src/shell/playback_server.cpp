#include "shell/playback_server.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <httplib.h>

#include "crypto/random.h"
#include "log/log.h"
#include "runtime/completion.h"
#include "shell/asset_requests.h"

namespace mervalo::shell {
namespace {

constexpr std::size_t kTokenBytes = 16;
// The media pipeline keeps a connection or two open while it plays; each holds a worker.
constexpr std::size_t kWorkers = 4;
constexpr std::size_t kReadPiece = 256 * 1024;

std::string random_token()
{
    std::array<std::uint8_t, kTokenBytes> bytes {};
    crypto::fill_random(bytes);
    std::string token;
    for (auto const byte : bytes)
        token += fmt::format("{:02x}", byte);
    return token;
}

void refuse(httplib::Response& response, int status)
{
    response.status = status;
    response.set_content("", "text/plain");
}

// The file's bytes in the range asked for, read piece by piece as the connection takes them; the
// file is opened anew for each answer, so that a recording assembled again is served whole.
void answer_file(httplib::Request const& request, httplib::Response& response, std::filesystem::path const& file)
{
    std::error_code error;
    auto const size = std::filesystem::file_size(file, error);
    if (error)
        return refuse(response, 404);
    auto const range = answer_range(request.has_header("Range") ? std::optional(request.get_header_value("Range")) : std::nullopt,
        size, size);
    if (range.status == 416) {
        response.set_header("Content-Range", *range.content_range);
        return refuse(response, 416);
    }
    auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (!*stream)
        return refuse(response, 404);
    response.status = range.status;
    response.set_header("Accept-Ranges", "bytes");
    response.set_header("Cache-Control", "no-store");
    if (range.content_range)
        response.set_header("Content-Range", *range.content_range);
    // The library would cut a provider of known length again by the ranges as it read them: past
    // the file's end, or into multipart for several. One of no stated length it sends as it comes,
    // so the body is the one range chosen here, and the length is ours to state.
    response.set_header("Content-Length", std::to_string(range.length));
    response.set_content_provider(std::string(media_type_for(file)),
        [stream, first = range.offset, length = range.length](std::size_t sent, httplib::DataSink& sink) {
            if (sent >= length) {
                sink.done();
                return true;
            }
            std::string piece(std::min<std::uint64_t>(length - sent, kReadPiece), '\0');
            stream->seekg(static_cast<std::streamoff>(first + sent));
            stream->read(piece.data(), static_cast<std::streamsize>(piece.size()));
            auto const read = static_cast<std::size_t>(stream->gcount());
            return read > 0 && sink.write(piece.data(), read);
        });
}

}

PlaybackServer::PlaybackServer() = default;

PlaybackServer::~PlaybackServer()
{
    if (m_server)
        m_server->stop();
}

Result<std::string> PlaybackServer::origin()
{
    std::lock_guard lock(m_mutex);
    return start();
}

Result<std::string> PlaybackServer::serve(std::filesystem::path const& file)
{
    std::lock_guard lock(m_mutex);
    auto const origin = TRY(start());
    auto known = std::ranges::find_if(m_files, [&](auto const& entry) { return entry.second == file; });
    auto const token = known != m_files.end() ? known->first : m_files.emplace(random_token(), file).first->first;
    return fmt::format("{}/{}", origin, token);
}

std::optional<std::filesystem::path> PlaybackServer::file_of(std::string const& token)
{
    std::lock_guard lock(m_mutex);
    auto const found = m_files.find(token);
    return found != m_files.end() ? std::optional(found->second) : std::nullopt;
}

Result<std::string> PlaybackServer::start()
{
    if (!m_origin.empty())
        return m_origin;
    auto server = std::make_unique<httplib::Server>();
    // Signalled once the listening thread's loop runs, or once the thread ends without one.
    auto const listening = std::make_shared<runtime::Completion>();
    // The library makes the queue once its loop runs: from then on a stop is heard.
    server->new_task_queue = [listening] {
        listening->signal();
        return new httplib::ThreadPool(kWorkers);
    };
    server->set_keep_alive_timeout(5);
    auto const serve_file = [this](httplib::Request const& request, httplib::Response& response) {
        auto const file = file_of(request.matches[1]);
        if (!file)
            return refuse(response, 404);
        answer_file(request, response, *file);
    };
    // GET's route answers HEAD too, without the body.
    server->Get(R"(/([0-9a-f]{32}))", serve_file);
    // For several ranges the library puts multipart/byteranges in place of the file's type; the
    // answer is the first range alone, so it keeps the file's type.
    server->set_post_routing_handler([this](httplib::Request const& request, httplib::Response& response) {
        if (request.ranges.size() < 2 || response.status != 206 || request.matches.size() < 2)
            return;
        if (auto const file = file_of(request.matches[1])) {
            response.headers.erase("Content-Type");
            response.set_header("Content-Type", std::string(media_type_for(*file)));
        }
    });
    auto const not_allowed = [](httplib::Request const&, httplib::Response& response) {
        response.set_header("Allow", "GET, HEAD");
        refuse(response, 405);
    };
    server->Post(".*", not_allowed);
    server->Put(".*", not_allowed);
    server->Patch(".*", not_allowed);
    server->Delete(".*", not_allowed);
    server->Options(".*", not_allowed);

    // The socket is bound and listening here, before the loop that accepts on it starts.
    errno = 0;
    auto const port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        auto const code = errno;
        return fail(AppError::internal(fmt::format("the playback source could not listen on loopback: {} (errno {})",
            std::generic_category().message(code), code)));
    }
    m_server = std::move(server);
    m_listener = std::jthread([server = m_server.get(), listening] {
        if (!server->listen_after_bind())
            log::error(log::kShellTarget, "playback_source_stopped");
        listening->signal();
    });
    // A stop before the loop runs would be lost, and the listener never end.
    listening->wait();
    m_origin = fmt::format("http://127.0.0.1:{}", port);
    log::info(log::kShellTarget, "playback_source_started port={}", port);
    return m_origin;
}

}
