#pragma once

#include <cstdint>
#include <span>

namespace mervalo::crypto {

// Fills the bytes from the system's cryptographically secure random source. A failing source
// stops the process: nothing sealed or keyed may go on without it.
void fill_random(std::span<std::uint8_t>);

}
