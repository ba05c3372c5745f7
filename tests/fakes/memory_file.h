/*
 * Implements a writable file on a public byte vector that tests inspect directly; it has no lock,
 * so threads must not share it unguarded.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/file_system.h"

namespace mervalo::test {

// A file held in memory, with how many times it was written to.
class MemoryFile final : public platform::WritableFile {
public:
    std::error_code write_all(std::span<std::uint8_t const> data) override
    {
        bytes.insert(bytes.end(), data.begin(), data.end());
        ++writes;
        return {};
    }

    std::error_code write_at(std::uint64_t offset, std::span<std::uint8_t const> data) override
    {
        // Grows the file when the write ends past it, filling gaps with zeros: 2 bytes at offset 6
        // of a 4-byte file make it 8 long, with bytes 4 and 5 zero.
        if (bytes.size() < offset + data.size())
            bytes.resize(offset + data.size());
        std::ranges::copy(data, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        ++writes;
        return {};
    }

    std::error_code sync() override { return {}; }
    std::error_code close() override { return {}; }

    std::vector<std::uint8_t> bytes;
    int writes { 0 };
};

}
