/*
 * Runs one HTTP request on a fresh curl handle and hands back the reply, a redirect address or a
 * described failure. perform_transfer builds the header list, sets the options and the body, then
 * blocks in curl_easy_perform while curl calls back for each header line, body piece and upload
 * read. The receiving callbacks can answer curl only with a byte count, so they leave what they
 * learned in one Receiver on the stack. describe_failure reads it afterwards to tell why and at
 * which stage the transfer ended.
 */
#include "http/transfer.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "util/c_deleter.h"
#include "http/header_rules.h"

namespace mervalo::http {

namespace {

using CurlEasy = std::unique_ptr<CURL, CDeleter<curl_easy_cleanup>>;
using CurlHeaders = std::unique_ptr<curl_slist, CDeleter<curl_slist_free_all>>;

void initialise_curl_once()
{
    // Global set-up has to finish before the first handle exists; threads that arrive during it
    // wait in call_once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared by the callbacks and the code after the transfer. The sink is a reference into the
// caller's settings, so those must outlive the transfer.
struct Receiver {
    ResponseHeaders headers;
    std::string body;
    std::size_t max_body_bytes;
    decltype(TransferSettings::body_sink) const& sink;
    bool over_cap = false;
    bool sink_stopped = false;
};

// curl passes one header line per call, without a terminating NUL, and treats any other return
// value than the full byte count as an error.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<Receiver*>(user)->headers.add_line({ data, size * count });
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& receiver = *static_cast<Receiver*>(user);
    std::size_t const bytes = size * count;
    // With a sink nothing is kept in body, and the size cap is not applied.
    if (receiver.sink) {
        if (receiver.sink(receiver.headers.status(), receiver.headers.headers(), { data, bytes }))
            return bytes;
        receiver.sink_stopped = true;
        return 0;
    }
    // Tested before appending, so body never grows past the cap: with a cap of 10 and 8 bytes
    // held, 2 more are taken, but 3 are refused whole.
    if (receiver.body.size() + bytes > receiver.max_body_bytes) {
        receiver.over_cap = true;
        return 0; // ends the transfer with a write error
    }
    receiver.body.append(data, bytes);
    return bytes;
}

// Reads from the file's current position. Returning 0 tells curl that the upload has ended, so an
// empty read caused by an error must abort instead. Bytes read before an error are still passed
// on.
std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* file = static_cast<std::FILE*>(user);
    std::size_t const read = std::fread(buffer, 1, size * count, file);
    if (read == 0 && std::ferror(file))
        return CURL_READFUNC_ABORT;
    return read;
}

// curl_slist_append copies the text and returns null on failure, leaving the old list intact. The
// head is replaced only on success, so the lines gathered so far are not lost.
void add_line(curl_slist*& list, std::string const& line)
{
    if (curl_slist* grown = curl_slist_append(list, line.c_str()))
        list = grown;
}

// The caller's headers, plus blanks that stop curl from adding a form content type to a body
// and from waiting for "100 Continue" before a large one.
CurlHeaders header_list(HeaderList const& headers)
{
    curl_slist* list = nullptr;
    for (auto const& [name, value] : headers)
        add_line(list, value.empty() ? name + ";" : name + ": " + value);
    if (!has_header(headers, "content-type"))
        add_line(list, "Content-Type:");
    if (!has_header(headers, "expect"))
        add_line(list, "Expect:");
    return CurlHeaders(list);
}

void set_body(CURL* curl, TransferRequest const& request)
{
    std::string const method(request.method);
    // A HEAD reply never has a body, even to a request that carried one: without this the client
    // waits for the announced length until the time limit. Set first, so that a body given
    // below is still sent.
    if (method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (auto const* file = std::get_if<FileBody>(&request.body)) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
        curl_easy_setopt(curl, CURLOPT_READDATA, file->file);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(file->size));
    } else if (auto const* text = std::get_if<std::string_view>(&request.body)) {
        // The size goes first because COPYPOSTFIELDS uses it to know how much to copy; without it
        // the body would end at its first NUL. The copy also lets the temporary string die at the
        // end of the statement.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text->size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, std::string(*text).c_str());
    } else if (method != "HEAD") {
        // HTTPGET switches NOBODY off again, which is why HEAD must not come here.
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    // Replaces only the method word that the options above imply, such as PUT for an upload or
    // POST for post fields, so a PATCH with text keeps its body handling.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
}

// Must run while the handle is alive, since the timing comes from it. The Receiver's flags are
// looked at first: curl itself sees both kinds of stop only as a write error.
TransferFailure describe_failure(CURL* curl, CURLcode code, char const* detail, Receiver const& receiver)
{
    std::string description = receiver.over_cap ? fmt::format("response body larger than {} bytes", receiver.max_body_bytes)
        : receiver.sink_stopped                 ? std::string("the receiver stopped the transfer")
        : detail[0] != '\0' ? fmt::format("{}: {}", curl_easy_strerror(code), detail) : curl_easy_strerror(code);

    // Until the request is about to go out, the failure belongs to connecting (name lookup,
    // TCP, TLS handshake and certificate checks included).
    curl_off_t pretransfer_us = 0;
    curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer_us);
    // Complete headers win over the timing. Without them, a time of 0 means the request never got
    // ready to go out, and 42000 microseconds, say, means it failed while sending or waiting for
    // the reply.
    FailureStage const stage = receiver.headers.complete() ? FailureStage::ReadingBody
        : pretransfer_us == 0                              ? FailureStage::Connecting
                                                           : FailureStage::Sending;
    return { stage, code == CURLE_OPERATION_TIMEDOUT, std::move(description), receiver.over_cap };
}

}

TransferResult perform_transfer(TransferRequest const& request, TransferSettings const& settings)
{
    initialise_curl_once();
    TransferResult result;
    CurlEasy const curl(curl_easy_init());
    if (!curl) {
        result.failure = TransferFailure { FailureStage::Connecting, false, "could not create an HTTP client" };
        return result;
    }
    CURL* const handle = curl.get();
    Receiver receiver { .max_body_bytes = settings.max_response_bytes, .sink = settings.body_sink };
    char detail[CURL_ERROR_SIZE] = {};
    std::string const url(request.url);
    CurlHeaders const headers = header_list(request.headers);
    // curl takes 0 as no time limit, so a budget that is used up, 0 or negative, becomes 1 ms and
    // fails quickly.
    long const time_left_ms = std::max<long>(1, request.time_left.count());

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Each redirect ends the transfer here, so the caller can judge the new address before
    // anything is sent to it.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would affect the whole process when
    // several threads run transfers.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, time_left_ms);
    // Connecting may not outlast the whole budget: with 2000 ms left and a limit of 30000 ms, it
    // gets 2000.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(time_left_ms, settings.connect_limit.count()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &receiver);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (settings.trusted_ca_file)
        curl_easy_setopt(handle, CURLOPT_CAINFO, settings.trusted_ca_file->c_str());
    set_body(handle, request);

    CURLcode const code = curl_easy_perform(handle);
    // Filled in before the result code is looked at, so a failure while reading the body still
    // carries the reply's status and headers.
    result.status = receiver.headers.status();
    result.headers = receiver.headers.headers();
    result.body = std::move(receiver.body);
    if (code != CURLE_OK) {
        result.failure = describe_failure(handle, code, detail, receiver);
        return result;
    }
    // The string belongs to the handle and is copied into the result before the handle is
    // destroyed.
    char* redirect = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        result.redirect_url = redirect;
    return result;
}

}
