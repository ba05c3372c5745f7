#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "error/app_error.h"

namespace mervalo {

// Bytes read once, in order, from the start: a file too large to hold whole, or a sealed file's
// plaintext as it is opened. A stream that checks what it held (a sealed file's tag) does so as
// its last byte is read, so a reader that needs the check reads to the end.
class ByteStream {
public:
    virtual ~ByteStream() = default;

    [[nodiscard]] virtual std::uint64_t remaining() const = 0;
    // Fills `out` with the next bytes; `out` is never longer than what remains.
    [[nodiscard]] virtual Result<void> read(std::span<std::uint8_t> out) = 0;
};

// Bytes already in memory.
class SpanStream final : public ByteStream {
public:
    explicit SpanStream(std::span<std::uint8_t const> bytes)
        : m_bytes(bytes)
    {
    }

    [[nodiscard]] std::uint64_t remaining() const override { return m_bytes.size(); }
    [[nodiscard]] Result<void> read(std::span<std::uint8_t> out) override
    {
        std::ranges::copy(m_bytes.first(out.size()), out.begin());
        m_bytes = m_bytes.subspan(out.size());
        return {};
    }

private:
    std::span<std::uint8_t const> m_bytes;
};

}
