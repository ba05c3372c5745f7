#pragma once

// Internal to the shell: the loopback HTTP source from which the web view's media pipeline plays
// assembled recordings of any length. The pipeline opens only http, https, blob and file URLs, and
// a blob would hold the whole recording (hours of WAV) in memory; this source reads the file in
// the ranges the pipeline asks for.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "error/app_error.h"

namespace httplib {
class Server;
}

namespace mervalo::shell {

// Listens on 127.0.0.1 only, on a port the system picks, from the first time it is needed. Other
// users of the computer can reach a loopback port too, so a file is served only under the random
// token (128 bits) it was given by `serve`, never by a path taken from the URL: GET and HEAD of
// "/<token>", with ranges (206, Content-Range, 416); any other method is refused.
class PlaybackServer {
public:
    PlaybackServer();
    ~PlaybackServer();
    PlaybackServer(PlaybackServer const&) = delete;
    PlaybackServer& operator=(PlaybackServer const&) = delete;

    // "http://127.0.0.1:<port>", starting the server at the first call: the pages' content-security
    // policy admits this one origin for media.
    [[nodiscard]] Result<std::string> origin();

    // The URL under which the file is served from now on; the same file keeps its token, so that
    // playing a meeting again does not add one. The caller decides which files may be served.
    [[nodiscard]] Result<std::string> serve(std::filesystem::path const& file);

private:
    Result<std::string> start(); // with m_mutex held
    std::optional<std::filesystem::path> file_of(std::string const& token);

    std::mutex m_mutex;
    std::unique_ptr<httplib::Server> m_server;
    std::string m_origin; // empty until started
    std::map<std::string, std::filesystem::path> m_files; // by token
    std::jthread m_listener;
};

}
