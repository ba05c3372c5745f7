#pragma once

// Internal to the shell: the page scheme that serves the built-in interface and the asset
// scheme that serves assembled audio from the playback folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/embedded_files.h"

namespace mervalo::shell {

// Every page's policy, in its header and in the page's own meta tag, admits the media origin asked
// at each request (the playback source's; none leaves the policy as declared).
void register_page_scheme(WebKitWebContext*, EmbeddedFiles const&, std::string content_security_policy,
    std::function<std::optional<std::string>()> media_origin);

// The scope is asked at each request: none until the data folder is known, and every request
// is refused until then.
void register_asset_scheme(WebKitWebContext*, std::function<std::optional<std::filesystem::path>()> scope);

}
