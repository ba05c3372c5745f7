#pragma once

// One running instance per user and data folder. The first launch holds a lock and listens on
// a Unix socket in the user's runtime folder; a later launch finds the lock taken, hands its
// arguments to the running instance over that socket and ends. The socket lives in a private
// folder and every connection's peer is checked, so only the same user can hand anything over.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <sys/types.h>

#include "error/app_error.h"

namespace mervalo::shell {

// Who is at the other end of a connection, as the kernel reports it.
struct PeerCredentials {
    pid_t pid;
    uid_t uid;
    gid_t gid;
};

// Only a process of this same user may hand over arguments; root is no exception.
[[nodiscard]] bool peer_may_hand_over(PeerCredentials const&, uid_t own_uid);

// The socket for the data folder: "$XDG_RUNTIME_DIR/mervalo/instance-<hash>.sock", else under
// "/tmp/mervalo-<uid>". The folder is created private (0700) and must belong to this user.
[[nodiscard]] Result<std::filesystem::path> instance_socket_path(std::optional<std::string> const& runtime_dir,
    std::filesystem::path const& data_dir);

// Receives the arguments of a later launch, on the server's own thread.
using HandoffReceiver = std::function<void(std::vector<std::string> arguments)>;

// Serves one accepted connection: checks its peer, reads the arguments (a JSON array of texts)
// and acknowledges them. A peer of another user, or a message that does not read, is dropped
// without an answer. Closes the connection.
void serve_handoff(int connection, PeerCredentials const&, uid_t own_uid, HandoffReceiver const&);

// The running instance: holds the lock and accepts hand-offs until destroyed.
class InstanceServer {
public:
    InstanceServer(int lock_fd, int listen_fd, int stop_fd, std::filesystem::path socket);
    ~InstanceServer();
    InstanceServer(InstanceServer const&) = delete;
    InstanceServer& operator=(InstanceServer const&) = delete;

    // Starts accepting on the thread "mervalo-listen"; call once.
    void serve(HandoffReceiver);

private:
    int m_lock_fd;
    int m_listen_fd;
    // Written once by the destructor to end the accepting thread.
    int m_stop_fd;
    std::filesystem::path m_socket;
    std::thread m_thread;
};

// Another instance took the arguments; this process ends with code 0.
struct HandedOver { };

using InstanceClaim = std::variant<std::unique_ptr<InstanceServer>, HandedOver>;

// Becomes the running instance, or hands the arguments to the one that runs. An instance that is
// still starting (locked, not yet listening) or just ending is waited for, up to a few seconds.
[[nodiscard]] Result<InstanceClaim> claim_single_instance(std::filesystem::path const& socket,
    std::span<std::string const> arguments);

}
