#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"

namespace mervalo::update {

// What the update manifest offers this platform. The manifest is one JSON object for every
// platform and version:
//   {"version": "0.1.53", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}}}
struct ManifestEntry {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
};

// The manifest's entry for the platform; the Storage error "invalid update manifest: ..." when
// the text is not such a manifest or names no package for the platform.
[[nodiscard]] Result<ManifestEntry> parse_manifest(std::string_view json, std::string_view platform);

// "linux-" followed by the processor architecture this program was built for.
[[nodiscard]] std::string_view this_platform();

}
