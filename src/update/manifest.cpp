/*
 * Reads an update manifest and picks out the package for one platform. The checks go from the
 * outer object inwards, and the first that fails returns a storage error saying what is wrong. The
 * url and signature are only checked to be strings here and are handed on as they stand.
 */
#include "update/manifest.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "update/version.h"

namespace mervalo::update {
namespace {

// A value of the wrong type counts as absent: "notes": 5 gives nullopt, just like a manifest
// without notes.
std::optional<std::string> optional_text(nlohmann::json const& object, char const* key)
{
    auto const value = object.find(key);
    return value != object.end() && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

}

Result<ManifestEntry> parse_manifest(std::string_view json, std::string_view platform)
{
    auto const invalid = [](std::string_view why) { return fail(AppError::storage(fmt::format("invalid update manifest: {}", why))); };
    auto const manifest = nlohmann::json::parse(json, nullptr, false);
    if (!manifest.is_object())
        return invalid("not a JSON object");
    auto version = optional_text(manifest, "version");
    // parse_version only serves as a test here; the entry keeps the original text.
    if (!version || !parse_version(*version))
        return invalid("no semantic version");
    auto const platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object())
        return invalid("no platforms");
    auto const entry = platforms->find(platform);
    if (entry == platforms->end() || !entry->is_object())
        return invalid(fmt::format("no package for {}", platform));
    auto url = optional_text(*entry, "url");
    auto signature = optional_text(*entry, "signature");
    if (!url || !signature)
        return invalid(fmt::format("the package for {} lacks its url or signature", platform));
    return ManifestEntry {
        .version = std::move(*version),
        .notes = optional_text(manifest, "notes"),
        .pub_date = optional_text(manifest, "pub_date"),
        .url = std::move(*url),
        .signature = std::move(*signature),
    };
}

// Chosen at compile time, so a 32-bit x86 build answers "linux-i686" even on a 64-bit machine. The
// text must equal a key under "platforms" for parse_manifest to find a package.
std::string_view this_platform()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
#error "no update platform name for this architecture"
#endif
}

}
