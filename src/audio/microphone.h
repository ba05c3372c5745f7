#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "error/app_error.h"
#include "platform/audio_backend.h"

namespace mervalo::audio {

struct CaptureContext;

// An open microphone stream and whether it is on the device the user chose.
struct MicStream {
    std::unique_ptr<platform::AudioStream> stream;
    // False when it is the system default, opened in place of the chosen device or with none chosen.
    bool on_selected { false };

    [[nodiscard]] platform::StreamFormat format() const { return stream->format(); }
    [[nodiscard]] std::string const& device_id() const { return stream->device_id(); }
};

// Opens the chosen device, or the system default when none is chosen, the chosen one fails to
// open or `silent` says it delivered nothing before. Each fallback from a chosen device adds one
// to `fallbacks`; the first is logged.
[[nodiscard]] Result<MicStream> open_microphone(platform::AudioBackend&, std::optional<std::string> const& chosen, bool silent, std::uint32_t& fallbacks);

// Opens the input device the choice names (`DeviceList::find`).
[[nodiscard]] Result<MicStream> open_named_input(platform::AudioBackend&, std::string const& choice);

// Whether the choice names an input device of the list.
[[nodiscard]] bool input_device_listed(platform::DeviceList const&, std::string_view choice);

// The microphone capture thread's work: opens the chosen device (or the default), reports the
// opening, then captures until stopped, reopening through device trouble.
[[nodiscard]] Result<void> run_microphone_capture(CaptureContext&);

}
