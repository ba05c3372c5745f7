// Leaves an hour's backlog in a data folder for the upload benchmark (ui/capture/upload-hour.bench.ts)
// to send through the real core: a recording interrupted after its chunks were sealed, with the
// audio key that mervalo-cli finds for that folder (the Secret Service's, so the test keyring
// must be running), the session owned by the account the folder's queue is bound to. Prints the
// session id and the chunks' rows as one JSON line.
//   mervalo-upload-backlog <data folder> <chunks per channel> <plaintext bytes per chunk>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "crypto/audio_key.h"
#include "interrupted_recording.h"
#include "platform/linux/secret_service_key_store.h"

int main(int argc, char** argv)
{
    using namespace mervalo;
    if (argc != 4) {
        std::fputs("usage: mervalo-upload-backlog <data folder> <chunks per channel> <plaintext bytes per chunk>\n", stderr);
        return 2;
    }
    std::filesystem::path const data_dir = argv[1];
    platform::SecretServiceKeyStore key_store;
    auto const key = crypto::load_or_create_audio_key(data_dir, key_store);
    auto const database = db::open_database(data_dir / db::kDatabaseFileName);
    if (!key || !database) {
        std::fputs("the data folder's key or database did not open\n", stderr);
        return 1;
    }
    auto const session_id = Uuid::random();
    auto const chunks = bench::leave_interrupted_recording(data_dir, **database, *key, session_id,
        static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)), std::strtoull(argv[3], nullptr, 10));
    auto rows = nlohmann::json::array();
    for (auto const& chunk : chunks)
        rows.push_back({ { "chunk_id", chunk.id.to_string() }, { "channel", chunk.channel }, { "sequence", chunk.sequence },
            { "sha256", chunk.sha256 }, { "size_bytes", chunk.size_bytes } });
    std::puts(nlohmann::json { { "session_id", session_id.to_string() }, { "chunks", rows } }.dump().c_str());
    return 0;
}
