#pragma once

#include <string>
#include <string_view>

#include "shell/embedded_files.h"

namespace mervalo::shell {

struct PageResponse {
    int status;
    std::string key; // the table entry that answered
    std::string content_type;
    std::string body;
};

// Answers a request of a window's page for a URL path: the path itself, then with ".html",
// then with "/index.html", and finally the page "/index.html", so that every route of the
// single-page interface loads the page.
[[nodiscard]] PageResponse answer_page_request(EmbeddedFiles const&, std::string_view path);

// The policy text (a header, or a page whose meta tag carries the policy) with the origin added to
// its first "media-src" directive: the playback source's port is known only at run time. A text
// without that directive is answered as it is.
[[nodiscard]] std::string admit_media_origin(std::string text, std::string_view origin);

// The content type of a file, from its leading bytes for pictures (a badge may hold WebP or
// JPEG data under a ".png" name) and from its extension otherwise.
[[nodiscard]] std::string_view content_type_for(std::string_view path, std::string_view bytes);

}
