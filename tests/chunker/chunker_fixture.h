#pragma once

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "chunker/chunk_writer.h"
#include "crypto/sealed_blob.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_file_system.h"
#include "support/temp_dir.h"

namespace mervalo::chunker::test {

using mervalo::test::FakeFileSystem;

// A chunk writer's surroundings: a data folder, a file system that can be made to fail, a
// fake clock, and a registration that records what it was given and can be made to fail.
class ChunkerTest : public ::testing::Test {
protected:
    ChunkerTest()
    {
        key.bytes.fill(0x5a);
        // The real disk's free space is not ours to rely on.
        file_system.set_free_bytes(std::uint64_t { 1 } << 40);
    }

    ChunkContext context()
    {
        return ChunkContext {
            .data_dir = data_dir.path(),
            .key = key,
            .register_chunk = [this](db::ChunkRecord const& record) -> Result<void> {
                if (registrations_to_fail > 0) {
                    --registrations_to_fail;
                    return std::unexpected(AppError::database("database is locked"));
                }
                registered.push_back(record);
                return {};
            },
            .file_system = file_system,
            .clock = clock,
            .sleep = [this](std::chrono::milliseconds delay) {
                sleeps.push_back(delay);
                if (on_sleep)
                    on_sleep();
            },
            .discarded = discarded,
        };
    }

    ChunkWriter open_writer(audio::CaptureChannel channel = audio::CaptureChannel::Microphone, std::uint32_t sequence = 0)
    {
        auto writer = open_chunk_writer(session_id, channel, sequence);
        EXPECT_TRUE(writer.has_value());
        return std::move(*writer);
    }

    mervalo::test::TempDir data_dir;
    FakeFileSystem file_system;
    mervalo::test::FakeClock clock;
    crypto::AudioKey key;
    Uuid session_id = *Uuid::parse("3f2b8c1e-5d4a-4e6f-9a1b-0c2d3e4f5a6b");
    std::vector<db::ChunkRecord> registered;
    int registrations_to_fail { 0 };
    std::vector<std::chrono::milliseconds> sleeps;
    std::function<void()> on_sleep;
    std::shared_ptr<std::atomic<bool>> discarded = std::make_shared<std::atomic<bool>>(false);
};

}
