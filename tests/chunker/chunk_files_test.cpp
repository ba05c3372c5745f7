/*
 * Checks how chunk files are named, placed and found on disk, and how free space is read. A table
 * drives the name parser, and the path test builds names from sequence numbers, the other
 * direction. The listing test then puts real files in a temporary folder, so that parsing, sorting
 * and counting are seen together. Each test makes its own data, so they can run in any order.
 */
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "chunker/chunk_files.h"
#include "support/temp_dir.h"

namespace mervalo::chunker {
namespace {

// An empty sequence means the name must be refused as a chunk's. The reason is printed with a
// failing row.
struct ChunkNameCase {
    std::string_view why;
    std::string_view file;
    std::optional<std::uint32_t> sequence;
};

constexpr ChunkNameCase kChunkNames[] = {
    { "six digits", "000042.opus", 42 },
    { "more digits past 999,999", "1000000.opus", 1000000 },
    { "plus sign is read as a number", "+6.opus", 6 },
    { "largest sequence", "4294967295.opus", 4294967295u },
    { "past 32 bits", "4294967296.opus", std::nullopt },
    { "temporary file is not a chunk", "000007.opus.tmp", std::nullopt },
    { "minus sign", "-1.opus", std::nullopt },
    { "space before the digits", " 7.opus", std::nullopt },
    { "two plus signs", "++7.opus", std::nullopt },
    { "no digits", ".opus", std::nullopt },
    { "a sign alone", "+.opus", std::nullopt },
    { "not a number", "x.opus", std::nullopt },
    { "another extension", "12.txt", std::nullopt },
    { "an imported recording", "000000.wav", std::nullopt },
    { "invalid UTF-8", "\xff" "1.opus", std::nullopt },
};

TEST(ParseChunkSequence, ReadsOnlyChunkFileNames)
{
    for (auto const& row : kChunkNames) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(parse_chunk_sequence(row.file), row.sequence);
    }
}

TEST(ChunkPaths, FollowTheSessionAndChannelLayout)
{
    // The session is parsed from upper case, while the expected folder is lower case: the path
    // depends on the id's value and not on how it was typed.
    auto const session = *Uuid::parse("3F2B8C1E-5D4A-4E6F-9A1B-0C2D3E4F5A6B");
    auto const path = chunk_path("/data", session, audio::CaptureChannel::System, 42);
    EXPECT_EQ(path, "/data/recordings/3f2b8c1e-5d4a-4e6f-9a1b-0c2d3e4f5a6b/system/000042.opus");
    EXPECT_EQ(temporary_chunk_path(path), "/data/recordings/3f2b8c1e-5d4a-4e6f-9a1b-0c2d3e4f5a6b/system/000042.opus.tmp");
    EXPECT_EQ(chunk_path("/data", session, audio::CaptureChannel::Microphone, 1234567).filename(), "1234567.opus");
}

TEST(ListChunkFiles, SortsBySequenceAndSkipsOtherEntries)
{
    test::TempDir data;
    auto const session = Uuid::random();
    auto const folder = channel_dir(data.path(), session, audio::CaptureChannel::Microphone);
    // Folder creation also makes the session and channel folders that the streams below need; a
    // stream does not create them.
    std::filesystem::create_directories(folder / "000003.opus"); // a folder with a chunk's name still counts as an entry
    for (auto const* name : { "000010.opus", "+2.opus", "000007.opus", "7.opus", "000005.opus.tmp", "notes.txt" })
        std::ofstream(folder / name) << "x";

    auto const files = list_chunk_files(data.path(), session, audio::CaptureChannel::Microphone);
    std::vector<std::uint32_t> sequences;
    for (auto const& file : files)
        sequences.push_back(file.sequence);
    // The order is by number: "+2.opus" is 2, and "000007.opus" and "7.opus" are both 7, so
    // duplicates stay in the list. The .tmp and .txt names drop out, which leaves five of the
    // seven entries.
    EXPECT_EQ(sequences, (std::vector<std::uint32_t> { 2, 3, 7, 7, 10 }));
    EXPECT_EQ(files.front().path, folder / "+2.opus");

    EXPECT_EQ(count_chunk_files(data.path(), session), 5u);
    EXPECT_EQ(count_chunk_files(data.path(), Uuid::random()), 0u) << "a session without a folder has no chunks";
}

TEST(FreeDiskBytes, ReadsTheVolumeOrAnswersUnlimited)
{
    test::TempDir data;
    constexpr auto kUnknown = std::numeric_limits<std::uint64_t>::max();
    auto const free = free_disk_bytes(data.path());
    EXPECT_GT(free, 0u);
    EXPECT_LT(free, kUnknown);
    EXPECT_EQ(free_disk_bytes(data.path() / "missing" / "folder"), kUnknown);
    // The length of 8 keeps the zero byte inside the path; without it the string would end after
    // "bad".
    EXPECT_EQ(free_disk_bytes(std::filesystem::path(std::string("bad\0path", 8))), kUnknown);
}

}
}
