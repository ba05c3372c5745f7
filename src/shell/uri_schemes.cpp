/*
 * Answers WebKit requests for two private URI schemes, one for the application's embedded page and
 * one for files in a folder. The register functions hand WebKit a callback with a heap object
 * holding what it needs. answer_page looks up an embedded file and sends it with a content
 * security policy; answer_asset asks for the folder currently allowed and sends a whole file or a
 * slice. Both end in finish, which builds the response and completes the request.
 */
#include "shell/uri_schemes.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "shell/asset_requests.h"
#include "shell/gobject_ptr.h"
#include "shell/page_requests.h"
#include "shell/web_windows.h"

namespace mervalo::shell {
namespace {

// Shared by the page requests, so answer_page changes only copies. files is borrowed and must
// outlive the registration; media_origin is asked anew for each request, so an origin that becomes
// known later is picked up.
struct PageSource {
    EmbeddedFiles const* files;
    std::string content_security_policy;
    std::function<std::optional<std::string>()> media_origin;
};

using AssetScope = std::function<std::optional<std::filesystem::path>()>;

void finish(WebKitURISchemeRequest* request, int status, std::string_view content_type, GInputStream* body,
    gint64 length, std::vector<std::pair<std::string, std::string>> const& headers)
{
    auto response = adopt_ref(webkit_uri_scheme_response_new(body, length));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(content_type).c_str());
    auto* http_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_set_content_type(http_headers, std::string(content_type).c_str(), nullptr);
    for (auto const& [name, value] : headers)
        soup_message_headers_append(http_headers, name.c_str(), value.c_str());
    // Takes the headers.
    webkit_uri_scheme_response_set_http_headers(response.get(), http_headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

GInputStream* memory_stream(std::string bytes)
{
    // The string moves to the heap before its address is taken. The stream keeps a reference to
    // the bytes, so they last until it is gone and the string is then deleted; the caller owns the
    // stream.
    auto* owned = new std::string(std::move(bytes));
    auto* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
        [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
    auto* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    return stream;
}

void answer_page(WebKitURISchemeRequest* request, gpointer data)
{
    auto const* source = static_cast<PageSource const*>(data);
    auto page = answer_page_request(*source->files, webkit_uri_scheme_request_get_path(request));
    auto policy = source->content_security_policy;
    // A browser enforces a policy inside the document as well as the header's, so for HTML the
    // origin is admitted in both.
    if (auto const origin = source->media_origin()) {
        policy = admit_media_origin(std::move(policy), *origin);
        if (page.content_type.starts_with("text/html"))
            page.body = admit_media_origin(std::move(page.body), *origin);
    }
    // Taken after the body may have grown and before it is moved away.
    auto const length = static_cast<gint64>(page.body.size());
    auto stream = adopt_ref(memory_stream(std::move(page.body)));
    finish(request, page.status, page.content_type, stream.get(), length, { { "Content-Security-Policy", policy } });
}

std::optional<std::string> request_header(WebKitURISchemeRequest* request, char const* name)
{
    auto* headers = webkit_uri_scheme_request_get_http_headers(request);
    char const* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Reads the slice that a ranged answer carries; a whole file is streamed instead.
GInputStream* file_stream(AssetResponse const& asset, GError** error)
{
    auto file = adopt_ref(g_file_new_for_path(asset.file.c_str()));
    auto stream = adopt_ref(G_INPUT_STREAM(g_file_read(file.get(), nullptr, error)));
    if (!stream || asset.status != 206)
        return stream.release();
    if (!g_seekable_seek(G_SEEKABLE(stream.get()), static_cast<goffset>(asset.offset), G_SEEK_SET, nullptr, error))
        return nullptr;
    std::string slice(asset.length, '\0');
    gsize read = 0;
    if (!g_input_stream_read_all(stream.get(), slice.data(), slice.size(), &read, nullptr, error))
        return nullptr;
    // A file that ends early is no error to the read; the cut drops the unused zero bytes.
    slice.resize(read);
    return memory_stream(std::move(slice));
}

void answer_asset(WebKitURISchemeRequest* request, gpointer data)
{
    auto const& scope = *static_cast<AssetScope const*>(data);
    // Asked on each request; while there is no folder the answer is 403 and the requested path is
    // not looked at.
    auto const folder = scope();
    auto const range = request_header(request, "Range");
    auto const asset = folder
        ? answer_asset_request(*folder, webkit_uri_scheme_request_get_path(request), range)
        : AssetResponse { 403, "text/plain", {} };

    auto headers = asset.headers;
    // Our page's fetches only: a document of any other origin may not read the user's audio.
    headers.emplace_back("Access-Control-Allow-Origin", std::string(kPageOrigin));
    // Scripts reading across origins see few response headers unless they are named here, and
    // Content-Range is not among those few.
    headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
    // Other answers, such as the 403 above, send no file: an empty body goes out with the headers
    // gathered so far.
    if (asset.status != 200 && asset.status != 206) {
        auto empty = adopt_ref(memory_stream({}));
        finish(request, asset.status, asset.content_type, empty.get(), 0, headers);
        return;
    }
    GError* error = nullptr;
    auto stream = adopt_ref(file_stream(asset, &error));
    // The file can vanish or become unreadable after the answer was worked out; that turns into a
    // 404.
    if (!stream) {
        auto empty = adopt_ref(memory_stream({}));
        finish(request, 404, "text/plain", empty.get(), 0, headers);
        g_clear_error(&error);
        return;
    }
    headers.emplace_back("Content-Length", std::to_string(asset.length));
    finish(request, asset.status, asset.content_type, stream.get(), static_cast<gint64>(asset.length), headers);
}

void register_scheme(WebKitWebContext* context, std::string_view scheme, WebKitURISchemeRequestCallback callback,
    gpointer data, GDestroyNotify free_data)
{
    std::string const name(scheme);
    webkit_web_context_register_uri_scheme(context, name.c_str(), callback, data, free_data);
    auto* security = webkit_web_context_get_security_manager(context);
    // Secure keeps the scheme's content from being blocked as mixed content; CORS-enabled lets
    // pages of another origin request it, subject to the allow header.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}

void register_page_scheme(WebKitWebContext* context, EmbeddedFiles const& files, std::string content_security_policy,
    std::function<std::optional<std::string>()> media_origin)
{
    // The type allocated here, the cast in the callback and the deleter must agree, since gpointer
    // carries no type.
    register_scheme(context, kPageScheme, answer_page,
        new PageSource { &files, std::move(content_security_policy), std::move(media_origin) },
        [](gpointer data) { delete static_cast<PageSource*>(data); });
}

void register_asset_scheme(WebKitWebContext* context, std::function<std::optional<std::filesystem::path>()> scope)
{
    register_scheme(context, kAssetScheme, answer_asset, new AssetScope(std::move(scope)),
        [](gpointer data) { delete static_cast<AssetScope*>(data); });
}

}
