/*
 * Gives a stored chunk's plaintext as a stream, so that a large file is never held whole.
 * open_chunk_stream finds the file, reads its nonce and starts the opener; each read then takes
 * ciphertext from the file, decrypts it and adds the plaintext to a running hash. The read that
 * takes the last plaintext byte also checks the tag and the hash. File, opener and hash advance
 * together, so the data can be read only once, from front to back.
 */
#include "chunker/chunk_stream.h"

#include <algorithm>
#include <array>
#include <sys/stat.h>

#include "crypto/sha256.h"
#include "fs/file_io.h"
#include "log/log.h"

namespace mervalo::chunker {

namespace {

// Read and decrypted this much at a time: the stream's whole memory.
constexpr std::size_t kPieceBytes = 1 << 20;

class SealedChunkStream final : public ByteStream {
public:
    // The file must stand just past its nonce, so that what is left in it is ciphertext followed
    // by the tag.
    SealedChunkStream(fs::FileReader file, crypto::StreamOpener opener, std::string expected_sha256)
        : m_file(std::move(file))
        , m_opener(std::move(opener))
        , m_expected_sha256(std::move(expected_sha256))
    {
    }

    // The tag that ends the file is not the stream's.
    [[nodiscard]] std::uint64_t remaining() const override { return m_checked ? 0 : m_file.remaining() - crypto::kTagBytes; }

    [[nodiscard]] Result<void> read(std::span<std::uint8_t> out) override
    {
        // The caller must not ask for more than remaining(): the tag follows the ciphertext
        // directly and would be decrypted as if it were audio.
        while (!out.empty()) {
            // A request for 2.5 MiB takes three passes, of 1 MiB, 1 MiB and 0.5 MiB.
            auto const count = std::min(out.size(), kPieceBytes);
            m_ciphertext.resize(count);
            TRY(m_file.read(m_ciphertext));
            auto const plaintext = out.first(count);
            if (auto opened = m_opener.update(m_ciphertext, plaintext); !opened)
                return fail(std::move(opened).error());
            m_hash.update(plaintext);
            out = out.subspan(count);
        }
        // A chunk with no plaintext reaches this with an empty read, which is then the one that
        // checks it.
        if (remaining() == 0 && !m_checked)
            return check_whole();
        return {};
    }

private:
    Result<void> check_whole()
    {
        crypto::SealTag tag {};
        TRY(m_file.read(tag));
        m_checked = true;
        // The tag shows that the ciphertext is whole and fits the key; the hash below shows that
        // it is the chunk this row describes.
        if (auto opened = m_opener.finish(tag); !opened)
            return fail(std::move(opened).error());
        if (m_hash.hex() != m_expected_sha256)
            return fail(AppError::storage("chunk file does not match its row"));
        return {};
    }

    fs::FileReader m_file;
    crypto::StreamOpener m_opener;
    crypto::Sha256 m_hash;
    std::string m_expected_sha256;
    std::vector<std::uint8_t> m_ciphertext;
    // Set once the tag has been read. The file then has nothing left, and taking the tag size from
    // that in remaining() would wrap around to a huge number.
    bool m_checked { false };
};

}

bool is_imported_chunk(db::ChunkRecord const& chunk)
{
    return std::filesystem::path(chunk.path).filename() == kImportedChunkName;
}

std::expected<std::unique_ptr<ByteStream>, ChunkOpenFailure> open_chunk_stream(std::filesystem::path const& data_dir,
    crypto::AudioKey const& key, db::ChunkRecord const& chunk)
{
    auto const refused = [](ChunkFault fault, AppError error) {
        return std::unexpected(ChunkOpenFailure { fault, log_app_error(std::move(error)) });
    };
    auto const path = resolve_chunk_file(data_dir, chunk);
    struct stat status {};
    // Absence is settled before opening, because a failed open below is reported as Unreadable
    // whatever its cause.
    if (!path || ::stat(path->c_str(), &status) != 0) {
        if (!path)
            log::warn("mervalo_lib::chunker", "chunk_path_outside_data_folder chunk_id={}", chunk.id.to_string());
        return std::unexpected(ChunkOpenFailure { ChunkFault::Missing, AppError::not_found() });
    }
    auto file = fs::FileReader::open(*path);
    if (!file)
        return std::unexpected(ChunkOpenFailure { ChunkFault::Unreadable, std::move(file).error() });
    // A file this short has no room for a nonce and a tag, and remaining() relies on that room
    // when it subtracts the tag size.
    if (file->size() < crypto::kSealOverheadBytes)
        return refused(ChunkFault::DoesNotOpen, AppError::encryption("ciphertext too short"));
    std::array<std::uint8_t, crypto::kNonceBytes> nonce {};
    // Reading the nonce also moves the file on to the first ciphertext byte, where the stream has
    // to start.
    if (auto read = file->read(nonce); !read)
        return std::unexpected(ChunkOpenFailure { ChunkFault::Unreadable, std::move(read).error() });
    auto opener = crypto::StreamOpener::begin(key, nonce);
    if (!opener)
        return refused(ChunkFault::DoesNotOpen, std::move(opener).error());
    // Neither the tag nor the hash has been checked at this point, so a damaged file can still get
    // this far.
    return std::make_unique<SealedChunkStream>(std::move(*file), std::move(*opener), chunk.sha256);
}

}
