#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <unordered_map>

#include "platform/process_list.h"

namespace mervalo::platform {

// Running processes from the proc file system: the program's file name from `exe`, else the
// process's own name from `comm`. A process's program is read once, not at every listing:
// detection lists every process every two seconds, and reading hundreds of `exe` links was most
// of what it cost at rest. Not safe for concurrent listings: each caller has its own list.
class ProcProcessList final : public ProcessList {
public:
    explicit ProcProcessList(std::filesystem::path proc_root = "/proc");
    std::vector<std::string> process_names() override;

private:
    // A process as the last listing saw it. Its folder's inode number changes when the pid is
    // taken by a new process, so a reused pid is read afresh.
    struct KnownProcess {
        ino_t inode { 0 };
        std::string name;
        unsigned listings { 0 };
        std::uint64_t last_listing { 0 };
    };

    std::filesystem::path m_proc_root;
    std::unordered_map<std::string, KnownProcess> m_known;
    std::uint64_t m_listing { 0 };
};

}
