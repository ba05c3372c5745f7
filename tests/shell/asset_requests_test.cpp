/*
 * Checks which files below the playback folder are handed out, and which bytes of them a Range
 * value selects. Each test starts from a data folder with a ten-byte recording and, beside the
 * playback folder, files that must be refused. A path is encoded by url_path, passed with the
 * folder and the optional range to answer_asset_request, and the answer's status, offset, length
 * and headers are compared. Nothing here needs a display or a running shell.
 */
#include <fstream>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "shell/asset_requests.h"
#include "support/temp_dir.h"

namespace mervalo::shell {
namespace {

// The separators are escaped too, so the whole path becomes one segment: /tmp/a.wav turns into
// /%2Ftmp%2Fa.wav.
std::string url_path(std::filesystem::path const& file)
{
    std::string encoded = "/";
    // Read as unsigned, since std::isalnum is undefined for negative values and a byte above 0x7F
    // must print as two hex digits.
    for (unsigned char c : file.string()) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
            encoded += static_cast<char>(c);
        else
            encoded += fmt::format("%{:02X}", c);
    }
    return encoded;
}

// Names are compared with their exact case. An absent header gives the empty string, which the
// rows without a Content-Range rely on.
std::string header(AssetResponse const& response, std::string_view name)
{
    for (auto const& [key, value] : response.headers) {
        if (key == name)
            return value;
    }
    return {};
}

class AssetRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_data / "playback");
        std::filesystem::create_directories(m_data / "recordings");
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // a test asks for them. Each digit equals its own offset.
        std::ofstream(m_data / "playback" / "meeting.wav") << "0123456789";
        std::ofstream(m_data / "mervalo.sqlite") << "database";
        std::ofstream(m_data / "audio.key") << "keychain-v1";
    }

    std::filesystem::path playback() const { return m_data / "playback"; }

    test::TempDir m_data;
};

struct AssetCase {
    std::string_view why;
    std::string path; // below the data folder, or a full URL path when it starts with "/"
    std::optional<std::string_view> range;
    int status;
    // The offset and length are compared for 200 and 206 alone; the zeros in the other rows are
    // fillers.
    std::uint64_t offset;
    std::uint64_t length;
    std::string_view content_range;
};

TEST_F(AssetRequests, ServesThePlaybackFolderOnly)
{
    // Both ends of a range are included: 2-5 is 5 - 2 + 1 = 4 bytes. A suffix of 4 starts at 10 -
    // 4 = 6. The last valid start is 9, so 10 gives 416.
    AssetCase const cases[] = {
        { "a whole file", "playback/meeting.wav", std::nullopt, 200, 0, 10, "" },
        { "a closed range", "playback/meeting.wav", "bytes=2-5", 206, 2, 4, "bytes 2-5/10" },
        { "an open range", "playback/meeting.wav", "bytes=7-", 206, 7, 3, "bytes 7-9/10" },
        { "a suffix range", "playback/meeting.wav", "bytes=-4", 206, 6, 4, "bytes 6-9/10" },
        { "a range past the end is cut to the file", "playback/meeting.wav", "bytes=8-100", 206, 8, 2, "bytes 8-9/10" },
        { "only the first of several ranges", "playback/meeting.wav", "bytes=0-0,5-6", 206, 0, 1, "bytes 0-0/10" },
        { "a range that does not parse sends the whole file", "playback/meeting.wav", "lines=1-2", 200, 0, 10, "" },
        { "a range starting past the end", "playback/meeting.wav", "bytes=10-", 416, 0, 0, "bytes */10" },
        { "a missing file", "playback/other.wav", std::nullopt, 404, 0, 0, "" },
        { "the database beside the playback folder", "mervalo.sqlite", std::nullopt, 403, 0, 0, "" },
        { "the key marker", "audio.key", std::nullopt, 403, 0, 0, "" },
        { "a recording", "recordings/x.opus", std::nullopt, 403, 0, 0, "" },
        { "a climb out of the folder", "playback/../mervalo.sqlite", std::nullopt, 403, 0, 0, "" },
        { "the folder itself", "playback", std::nullopt, 403, 0, 0, "" },
        { "a relative path", "/relative%2Fpath.wav", std::nullopt, 403, 0, 0, "" },
        { "a broken escape", "/%2Ftmp%2", std::nullopt, 403, 0, 0, "" },
        { "an encoded NUL", "/%2Ftmp%00.wav", std::nullopt, 403, 0, 0, "" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        // Rows with a leading slash go in unchanged; url_path would escape their percent signs and
        // hide the broken escapes.
        auto const path = row.path.starts_with('/') ? row.path : url_path(m_data / row.path);
        auto const response = answer_asset_request(playback(), path, row.range);
        EXPECT_EQ(response.status, row.status);
        EXPECT_EQ(header(response, "Content-Range"), row.content_range);
        if (row.status == 200 || row.status == 206) {
            EXPECT_EQ(response.offset, row.offset);
            EXPECT_EQ(response.length, row.length);
            EXPECT_EQ(response.content_type, "audio/wav");
            EXPECT_EQ(header(response, "Accept-Ranges"), "bytes");
        }
    }
}

TEST_F(AssetRequests, ALinkInsideTheFolderDoesNotLeadOutOfIt)
{
    // The link's own path lies inside the folder, so comparing path texts would let it through;
    // its target decides.
    std::filesystem::create_symlink(m_data / "mervalo.sqlite", playback() / "escape.wav");
    EXPECT_EQ(answer_asset_request(playback(), url_path(playback() / "escape.wav"), std::nullopt).status, 403);
}

TEST_F(AssetRequests, ALongOpenRangeIsAnsweredInBoundedPieces)
{
    auto const big = playback() / "long.wav";
    std::ofstream { big };
    // Growing the file sets its size without writing the content, but it must exist first.
    std::filesystem::resize_file(big, kMaxRangeBytes * 2);
    auto const response = answer_asset_request(playback(), url_path(big), "bytes=100-");
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(response.length, kMaxRangeBytes);
    // The total stays the full size, so that a player can ask for the rest from byte 100 +
    // kMaxRangeBytes on.
    EXPECT_EQ(header(response, "Content-Range"), fmt::format("bytes 100-{}/{}", 100 + kMaxRangeBytes - 1, kMaxRangeBytes * 2));
}

}
}
