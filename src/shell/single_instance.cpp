/*
 * Lets one process per data folder run and passes the arguments of later launches to it. A launch
 * tries the lock file first: the holder listens on a Unix socket, and the others connect, send
 * their arguments as a JSON array and wait for an acknowledgement. The running side takes
 * connections one at a time on its own thread, which checks the peer's user before reading. The
 * lock, not the socket file, decides who runs, so it is taken before the socket is bound and
 * released after the socket is removed.
 */
#include "shell/single_instance.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "crypto/sha256.h"
#include "fs/private_files.h"
#include "log/log.h"

namespace mervalo::shell {
namespace {

constexpr std::string_view kTarget = log::kShellTarget;
// A hand-off is a short list of arguments; anything longer is no launch of ours.
constexpr std::size_t kMaxHandoffBytes = 1024 * 1024;
constexpr std::string_view kAcknowledgement = "ok";
// Bounds both the retries for the lock and each blocking read or send of a hand-off.
constexpr auto kClaimPatience = std::chrono::seconds(10);
constexpr auto kClaimRetryPause = std::chrono::milliseconds(100);

// Closes the descriptor when it goes out of scope.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : m_fd(fd) { }
    ~OwnedFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OwnedFd(OwnedFd const&) = delete;
    OwnedFd& operator=(OwnedFd const&) = delete;
    [[nodiscard]] int get() const { return m_fd; }
    // Leaves -1 behind, so the destructor closes nothing and the caller owns the descriptor.
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Reads errno, so call it before another system call can overwrite it.
std::string errno_text(std::string_view call)
{
    return fmt::format("{}: {}", call, std::strerror(errno));
}

// Limits sends as well as reads. The limit applies to each call, not to the whole exchange.
void set_receive_timeout(int fd, std::chrono::seconds timeout)
{
    timeval const limit { .tv_sec = static_cast<time_t>(timeout.count()), .tv_usec = 0 };
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

Result<sockaddr_un> socket_address(std::filesystem::path const& socket)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto const text = socket.string();
    // The terminating zero must fit too: Linux gives sun_path 108 bytes, so a path may have 107.
    if (text.size() >= sizeof address.sun_path)
        return fail(AppError::storage(fmt::format("instance socket path too long: {}", text)));
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Reads until the peer stops writing; none when it sends too much or the wait runs out.
std::optional<std::string> read_all(int fd)
{
    std::string received;
    std::array<char, 4096> buffer {};
    while (true) {
        auto const count = ::read(fd, buffer.data(), buffer.size());
        if (count == 0)
            return received;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        received.append(buffer.data(), static_cast<std::size_t>(count));
        // Checked after each piece, so the text exceeds the limit by at most one buffer before it
        // is dropped.
        if (received.size() > kMaxHandoffBytes)
            return std::nullopt;
    }
}

bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        // MSG_NOSIGNAL makes a closed peer an error here; otherwise SIGPIPE would end the process.
        auto const count = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        // A send may take part of the text: if 4 of 10 bytes went out, the next round sends the
        // other 6.
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

std::optional<std::vector<std::string>> parse_arguments(std::string const& message)
{
    // With exceptions off, malformed text parses to a discarded value, which is no array and so
    // gives none.
    auto const json = nlohmann::json::parse(message, nullptr, false);
    if (!json.is_array())
        return std::nullopt;
    std::vector<std::string> arguments;
    for (auto const& argument : json) {
        if (!argument.is_string())
            return std::nullopt;
        arguments.push_back(argument.get<std::string>());
    }
    return arguments;
}

// The folder must be this user's own and closed to everyone else, or another user could put
// a socket of theirs in our place.
Result<void> check_private_folder(std::filesystem::path const& folder)
{
    struct stat info {};
    // lstat does not follow links, so a link in the folder's place fails the directory test below.
    if (::lstat(folder.c_str(), &info) != 0)
        return fail(AppError::storage(errno_text("lstat " + folder.string())));
    // Mode 0700 passes; 0750 leaves 050 under the mask and is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return fail(AppError::storage(fmt::format("instance folder {} is not private to this user", folder.string())));
    return {};
}

enum class Handoff { Delivered, NobodyListening };

// Connects to the running instance and hands the arguments over.
Result<Handoff> hand_over(std::filesystem::path const& socket, std::span<std::string const> arguments)
{
    auto const address = TRY(socket_address(socket));
    OwnedFd const connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0)
        return fail(AppError::internal(errno_text("socket")));
    if (::connect(connection.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0) {
        // Either no socket file exists yet or nothing listens behind it. Both are normal while the
        // other instance starts or ends, so the caller retries.
        if (errno == ENOENT || errno == ECONNREFUSED)
            return Handoff::NobodyListening;
        return fail(AppError::internal(errno_text("connect")));
    }
    set_receive_timeout(connection.get(), kClaimPatience);
    auto const message = nlohmann::json(std::vector<std::string>(arguments.begin(), arguments.end())).dump();
    // Closing the write side marks the end of the message. Without it the peer would keep reading
    // while this side waits for its answer, until a timeout.
    if (!write_all(connection.get(), message) || ::shutdown(connection.get(), SHUT_WR) != 0)
        return fail(AppError::internal(errno_text("send")));
    auto const answer = read_all(connection.get());
    // A timeout gives none and an early close gives an empty text; neither equals the
    // acknowledgement, so both count as failure.
    if (answer != kAcknowledgement)
        return fail(AppError::internal("the running instance did not take the arguments"));
    return Handoff::Delivered;
}

Result<int> listen_on(std::filesystem::path const& socket)
{
    auto const address = TRY(socket_address(socket));
    // Non-blocking, so that accept4 cannot hang when a connection vanishes after poll reported it.
    OwnedFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.get() < 0)
        return fail(AppError::internal(errno_text("socket")));
    // A socket file left by an instance that crashed; holding the lock proves nobody serves it.
    (void)::unlink(socket.c_str());
    if (::bind(listener.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0)
        return fail(AppError::storage(errno_text("bind " + socket.string())));
    if (::listen(listener.get(), 8) != 0)
        return fail(AppError::internal(errno_text("listen")));
    return listener.release();
}

}

bool peer_may_hand_over(PeerCredentials const& peer, uid_t own_uid)
{
    return peer.uid == own_uid;
}

// Both sides must reach the same name from the same inputs, as the path is all that lets a launch
// find the running instance.
Result<std::filesystem::path> instance_socket_path(std::optional<std::string> const& runtime_dir,
    std::filesystem::path const& data_dir)
{
    // A relative runtime folder is ignored, since it would depend on the working directory.
    auto const folder = runtime_dir && runtime_dir->starts_with('/')
        ? std::filesystem::path(*runtime_dir) / "mervalo"
        : std::filesystem::path(fmt::format("/tmp/mervalo-{}", ::getuid()));
    // An existing folder is accepted here because the check below looks at its owner and mode
    // either way.
    if (::mkdir(folder.c_str(), fs::kPrivateFolderMode) != 0 && errno != EEXIST)
        return fail(AppError::storage(errno_text("mkdir " + folder.string())));
    TRY(check_private_folder(folder));
    // One folder reached by two spellings (a link, a relative path) is still one folder.
    std::error_code error;
    auto const resolved = std::filesystem::weakly_canonical(data_dir, error);
    // Normalising makes "/home/a/x/../data" and "/home/a/data" give one key even when the path
    // could not be resolved.
    auto const key = (error ? data_dir : resolved).lexically_normal().string();
    auto const digest = crypto::sha256_hex({ reinterpret_cast<std::uint8_t const*>(key.data()), key.size() });
    // Sixteen hex digits keep the name at 30 characters however long the data folder's path is.
    auto socket = folder / fmt::format("instance-{}.sock", digest.substr(0, 16));
    // Only the length check matters here: a path too long fails now, before a lock is taken.
    TRY(socket_address(socket));
    return socket;
}

// Takes ownership of the connection and closes it on every path out.
void serve_handoff(int connection, PeerCredentials const& peer, uid_t own_uid, HandoffReceiver const& receive)
{
    OwnedFd const owned(connection);
    if (!peer_may_hand_over(peer, own_uid)) {
        log::warn(kTarget, "single_instance_peer_refused pid={} uid={}", peer.pid, peer.uid);
        return;
    }
    // The listening thread serves one peer at a time, so a silent one must not hold up the next
    // for long.
    set_receive_timeout(connection, std::chrono::seconds(2));
    auto const message = read_all(connection);
    auto arguments = message ? parse_arguments(*message) : std::nullopt;
    if (!arguments) {
        log::warn(kTarget, "single_instance_message_unreadable pid={}", peer.pid);
        return;
    }
    // The acknowledgement follows the receiver, so the launching process reports success only
    // after the arguments were taken.
    receive(std::move(*arguments));
    (void)write_all(connection, kAcknowledgement);
}

InstanceServer::InstanceServer(int lock_fd, int listen_fd, int stop_fd, std::filesystem::path socket)
    : m_lock_fd(lock_fd)
    , m_listen_fd(listen_fd)
    , m_stop_fd(stop_fd)
    , m_socket(std::move(socket))
{
}

// The thread is stopped before its descriptors close. The socket file goes while the lock is still
// held; unlinked later, it could be the one a new instance has just bound.
InstanceServer::~InstanceServer()
{
    if (m_thread.joinable()) {
        std::uint64_t const one = 1;
        (void)::write(m_stop_fd, &one, sizeof one);
        m_thread.join();
    }
    ::close(m_stop_fd);
    ::close(m_listen_fd);
    (void)::unlink(m_socket.c_str());
    ::close(m_lock_fd);
}

void InstanceServer::serve(HandoffReceiver receive)
{
    // The thread uses this object until the destructor joins it. Call serve once: assigning over a
    // running std::thread ends the process.
    m_thread = std::thread([this, receive = std::move(receive)] {
        ::pthread_setname_np(::pthread_self(), "mervalo-listen");
        auto const own_uid = ::getuid();
        // Sleeps until a launch connects or the server ends: nothing wakes it while neither happens.
        while (true) {
            std::array waiting { pollfd { .fd = m_listen_fd, .events = POLLIN, .revents = 0 },
                pollfd { .fd = m_stop_fd, .events = POLLIN, .revents = 0 } };
            if (::poll(waiting.data(), waiting.size(), -1) <= 0)
                continue;
            // Checked before accepting, so a stop wins over connections still waiting.
            if (waiting[1].revents != 0)
                return;
            auto const connection = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            ucred credentials {};
            socklen_t size = sizeof credentials;
            // The kernel recorded these credentials at connect time; the peer does not state them
            // itself.
            if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
                log::warn(kTarget, "single_instance_peer_unknown error={}", std::strerror(errno));
                ::close(connection);
                continue;
            }
            serve_handoff(connection, { credentials.pid, credentials.uid, credentials.gid }, own_uid, receive);
        }
    });
}

Result<InstanceClaim> claim_single_instance(std::filesystem::path const& socket, std::span<std::string const> arguments)
{
    auto const lock_path = socket.string() + ".lock";
    // The kernel drops the lock when the descriptor closes, even after a crash, so a leftover lock
    // file blocks nobody.
    OwnedFd lock(fs::open_private(lock_path, O_RDWR | O_CREAT | O_CLOEXEC));
    if (lock.get() < 0)
        return fail(AppError::storage(errno_text("open " + lock_path)));
    auto const deadline = std::chrono::steady_clock::now() + kClaimPatience;
    while (true) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            OwnedFd stop(::eventfd(0, EFD_CLOEXEC));
            if (stop.get() < 0)
                return fail(AppError::internal(errno_text("eventfd")));
            // Listening starts only under the lock, since listen_on removes whatever socket file
            // it finds.
            auto const listener = TRY(listen_on(socket));
            return InstanceClaim(std::make_unique<InstanceServer>(lock.release(), listener, stop.release(), socket));
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fail(AppError::storage(errno_text("flock " + lock_path)));
        // Locked: an instance runs, or is still starting and not yet listening.
        if (TRY(hand_over(socket, arguments)) == Handoff::Delivered)
            return InstanceClaim(HandedOver {});
        // Checked after an attempt, so at least one hand-over is tried. With a pause of 100 ms,
        // refused connections allow about 100 tries in 10 seconds, and each round tries the lock
        // again in case the other instance has ended.
        if (std::chrono::steady_clock::now() > deadline)
            return fail(AppError::internal("the running instance does not answer"));
        std::this_thread::sleep_for(kClaimRetryPause);
    }
}

}
