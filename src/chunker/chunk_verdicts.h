#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "chunker/chunk_reader.h"

namespace mervalo::chunker {

// What `verify_chunk` found for each chunk, kept with the identity of the file it read (device,
// inode, size, modification and change times), so that a file untouched since is not read and
// hashed again. Recovery checks every chunk of an interrupted recording when it lists it and
// again when it recovers or discards it: thousands of files after a long recording. A file that
// cannot be looked at is verified afresh every time.
class ChunkVerdicts {
public:
    [[nodiscard]] std::optional<ChunkFault> verify(std::filesystem::path const& data_dir, crypto::AudioKey const&,
        db::ChunkRecord const&, platform::FileSystem& = platform::system_file_system());
    // Drops what was kept for the session's chunks, once it has been recovered or discarded.
    void forget_session(Uuid const& session_id);

    struct FileIdentity {
        dev_t device;
        ino_t inode;
        off_t size;
        std::int64_t modified_ns;
        std::int64_t changed_ns;

        bool operator==(FileIdentity const&) const = default;
    };

private:
    struct Verdict {
        Uuid session_id;
        std::string row;
        FileIdentity file;
        std::optional<ChunkFault> fault;
    };

    std::mutex m_mutex;
    std::unordered_map<std::string, Verdict> m_verdicts; // By chunk id. Guarded by m_mutex.
};

}
