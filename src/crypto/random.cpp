/*
 * Fills a span with random bytes from OpenSSL, or aborts the process.
 */
#include "crypto/random.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include <openssl/rand.h>

namespace mervalo::crypto {

void fill_random(std::span<std::uint8_t> bytes)
{
    // RAND_bytes takes its count as an int, so a longer span is filled in several steps.
    constexpr std::size_t kMaxStep = std::numeric_limits<int>::max();
    while (!bytes.empty()) {
        auto const step = std::min(bytes.size(), kMaxStep);
        if (RAND_bytes(bytes.data(), static_cast<int>(step)) != 1) {
            std::fputs("[mervalo] the system's random source failed\n", stderr);
            std::abort();
        }
        bytes = bytes.subspan(step);
    }
}

}
