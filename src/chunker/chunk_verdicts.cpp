/*
 * Remembers what checking a chunk's file found and reuses it while the file's identity and the row
 * both stay the same. verify looks the chunk up by id and, when nothing fitting is kept, runs
 * verify_chunk and stores the result; forget_session drops a session's entries.
 */
#include "chunker/chunk_verdicts.h"

#include <sys/stat.h>

namespace mervalo::chunker {

namespace {

std::optional<ChunkVerdicts::FileIdentity> file_identity(std::filesystem::path const& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    // Widened to 64 bits before multiplying; 2 seconds and 5 nanoseconds become 2000000005.
    auto const nanoseconds = [](timespec const& time) { return std::int64_t { time.tv_sec } * 1'000'000'000 + time.tv_nsec; };
    return ChunkVerdicts::FileIdentity { info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim) };
}

// The row as far as a verdict depends on it: which file, and which plaintext it must hold.
std::string row_text(db::ChunkRecord const& chunk)
{
    return chunk.session_id.to_string() + '/' + chunk.channel + '/' + chunk.path + '/' + std::to_string(chunk.sequence) + '/' + chunk.sha256;
}

}

std::optional<ChunkFault> ChunkVerdicts::verify(std::filesystem::path const& data_dir, crypto::AudioKey const& key,
    db::ChunkRecord const& chunk, platform::FileSystem& file_system)
{
    auto const path = resolve_chunk_file(data_dir, chunk);
    // Taken before the file is read, so that a second look afterwards can show whether it changed
    // meanwhile.
    auto const before = path ? file_identity(*path) : std::nullopt;
    auto const id = chunk.id.to_string();
    auto const row = row_text(chunk);
    if (before) {
        std::lock_guard lock(m_mutex);
        if (auto const kept = m_verdicts.find(id); kept != m_verdicts.end() && kept->second.row == row && kept->second.file == *before)
            return kept->second.fault;
    }
    auto const fault = verify_chunk(data_dir, key, chunk, file_system);
    // A file changed while it was read, or one that could not be read, says nothing lasting.
    if (!before || fault == ChunkFault::Unreadable || fault == ChunkFault::Missing || file_identity(*path) != before)
        return fault;
    // The lock was not held during the slow read, so two threads may check one chunk at once; the
    // later result replaces the earlier.
    std::lock_guard lock(m_mutex);
    // What gets kept is no fault, DoesNotOpen or NotItsRow.
    m_verdicts.insert_or_assign(id, Verdict { chunk.session_id, row, *before, fault });
    return fault;
}

void ChunkVerdicts::forget_session(Uuid const& session_id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_verdicts, [&](auto const& entry) { return entry.second.session_id == session_id; });
}

}
