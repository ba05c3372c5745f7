/*
 * Formats libopus failures as text; OPUS_OK lies outside the accepted range, so it reads as
 * unknown error too.
 */
#include "audio/codec_bytes.h"

#include <fmt/format.h>
#include <opus/opus.h>

namespace mervalo::audio::codec_bytes {

std::string opus_failure(std::string_view call, int code)
{
    constexpr int kUnknownError = -8;
    int const known = code <= OPUS_BAD_ARG && code >= OPUS_ALLOC_FAIL ? code : kUnknownError;
    return fmt::format("{}: {}", call, opus_strerror(known));
}

}
