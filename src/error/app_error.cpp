/*
 * Gives each application error its outward forms: a stable code, a detail text, a debug form and
 * the JSON payload for the interface. The error kind drives them all, either as an index into the
 * name tables or through a switch that picks the fields valid for that kind. Logging passes
 * through one process-wide reporter, which has to be installed before errors can be reported.
 * Operating system errors enter as Storage errors, worded by one of two converters.
 */
#include "error/app_error.h"

#include <array>
#include <atomic>
#include <cerrno>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "error/error_reporter.h"
#include "util/utf8.h"

namespace mervalo {

namespace {

// Indexed by the numeric value of ErrorKind, so the order must follow the enum: DiskFull is 5 and
// selects "disk_full". A new kind needs an entry at the same position here and in the next table;
// a missing last entry would compile and yield an empty code.
constexpr std::array<std::string_view, 14> kCodes = {
    "audio_unavailable", "microphone_denied", "no_output_device", "already_recording",
    "not_recording", "disk_full", "storage_failure", "encryption_failure",
    "database_failure", "encoder_failure", "invalid_state", "not_found",
    "update_installing", "internal",
};

constexpr std::array<std::string_view, 14> kVariantNames = {
    "AudioUnavailable", "MicrophoneDenied", "NoOutputDevice", "AlreadyRecording",
    "NotRecording", "DiskFull", "Storage", "Encryption",
    "Database", "Encoder", "InvalidState", "NotFound",
    "UpdateInstalling", "Internal",
};

constexpr std::size_t kHintMaxCharacters = 200;

// Null until a reporter is installed; errors logged before that are returned without a report.
std::atomic<AppErrorReporter> g_reporter { nullptr };

// InvalidState is left out although it fills the text field: its text is only half of a pair of
// states, which the callers format themselves.
bool carries_text(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::AudioUnavailable:
    case ErrorKind::Storage:
    case ErrorKind::Encryption:
    case ErrorKind::Database:
    case ErrorKind::Encoder:
    case ErrorKind::Internal:
        return true;
    default:
        return false;
    }
}

// A quoted string with backslash escapes, as debug forms write their texts.
std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

// Lets only recognised storage texts through to the payload. An upload failure passes whole, while
// "transport_failure: timeout" is cut to "transport_failure". Any other text, including the bare
// word without a colon, gives a JSON null.
nlohmann::ordered_json storage_hint(std::string_view text)
{
    constexpr std::string_view kPutFailed = "http_put failed: ";
    if (text.starts_with(kPutFailed))
        return std::string(text);
    for (std::string_view word : { "network_unreachable", "transport_failure" }) {
        if (text.starts_with(word) && text.size() > word.size() && text[word.size()] == ':')
            return std::string(word);
    }
    return nullptr;
}

}

AppError AppError::disk_full(std::uint64_t available_bytes)
{
    AppError error { ErrorKind::DiskFull, {} };
    error.m_available_bytes = available_bytes;
    return error;
}

// The found state travels in the general text field and the requested one in its own field, so
// swapping the arguments reverses every "from -> to" form.
AppError AppError::invalid_state(std::string from, std::string to)
{
    AppError error { ErrorKind::InvalidState, std::move(from) };
    error.m_target_state = std::move(to);
    return error;
}

std::string_view error_code(AppError const& error)
{
    return kCodes[static_cast<std::size_t>(error.kind())];
}

std::string error_detail(AppError const& error)
{
    // Must come before the switch, whose default returns an empty string for the kinds without
    // data.
    if (carries_text(error.kind()))
        return error.text();
    switch (error.kind()) {
    case ErrorKind::DiskFull: return fmt::format("available={}", error.available_bytes());
    case ErrorKind::InvalidState: return fmt::format("{}->{}", error.text(), error.target_state());
    default: return {};
    }
}

std::string to_string(AppError const& error)
{
    return std::string(error_code(error));
}

std::string debug_string(AppError const& error)
{
    std::string_view const name = kVariantNames[static_cast<std::size_t>(error.kind())];
    if (carries_text(error.kind()))
        return fmt::format("{}({})", name, debug_quoted(error.text()));
    switch (error.kind()) {
    case ErrorKind::DiskFull:
        return fmt::format("{} {{ available_bytes: {} }}", name, error.available_bytes());
    case ErrorKind::InvalidState:
        return fmt::format("{} {{ from: {}, to: {} }}", name, debug_quoted(error.text()), debug_quoted(error.target_state()));
    default:
        return std::string(name);
    }
}

std::string wrapper_debug_string(AppError const& error)
{
    return fmt::format("AppErrorWrapper({})", debug_string(error));
}

AppError log_app_error(AppError error)
{
    // The acquire load pairs with the release store at installation, so whatever the installing
    // thread wrote beforehand is visible to the reporter when it runs.
    if (auto const reporter = g_reporter.load(std::memory_order_acquire))
        reporter(error);
    return error;
}

void install_app_error_reporter(AppErrorReporter reporter)
{
    g_reporter.store(reporter, std::memory_order_release);
}

// Starts from a null hint, so both keys are present for every kind. AudioUnavailable, Encryption
// and Encoder carry a text but have no case here, which keeps that text out of the payload.
nlohmann::ordered_json app_error_payload(AppError const& error)
{
    nlohmann::ordered_json hint = nullptr;
    switch (error.kind()) {
    // Sent as a decimal string, so a hint is either a string or null and large 64-bit counts lose
    // no digits in a reader that stores numbers as doubles.
    case ErrorKind::DiskFull: hint = std::to_string(error.available_bytes()); break;
    case ErrorKind::Storage: hint = storage_hint(error.text()); break;
    case ErrorKind::Database:
    // Limits the length of free text; the full text remains available through the detail and debug
    // forms.
    case ErrorKind::Internal: hint = std::string(first_characters(error.text(), kHintMaxCharacters)); break;
    case ErrorKind::InvalidState: hint = fmt::format("{} -> {}", error.text(), error.target_state()); break;
    default: break;
    }
    nlohmann::ordered_json payload;
    payload["code"] = error_code(error);
    payload["hint"] = std::move(hint);
    return payload;
}

std::string_view io_error_kind_text(std::error_code code)
{
    // The cases below are errno values, which mean something only in these two categories; the
    // same number from another library's category would be misnamed.
    if (code.category() != std::generic_category() && code.category() != std::system_category())
        return "other error";
    switch (code.value()) {
    case ENOENT: return "entity not found";
    case EACCES:
    case EPERM: return "permission denied";
    case ENOSPC: return "no storage space";
    case ENOTEMPTY: return "directory not empty";
    case EEXIST: return "entity already exists";
    case EINTR: return "operation interrupted";
    case EINVAL: return "invalid input parameter";
    case ENOTDIR: return "not a directory";
    case EISDIR: return "is a directory";
    case EROFS: return "read-only filesystem or storage medium";
    case EBUSY: return "resource busy";
    case ETXTBSY: return "executable file busy";
    case ETIMEDOUT: return "timed out";
    case EXDEV: return "cross-device link or rename";
    case EMLINK: return "too many links";
    case ENAMETOOLONG: return "filename too long";
    case ELOOP: return "filesystem loop or indirection limit (e.g. symlink loop)";
    case EFBIG: return "file too large";
    case EDQUOT: return "filesystem quota exceeded";
    case ENOMEM: return "out of memory";
    case ESPIPE: return "seek on unseekable file";
    case ESTALE: return "stale network file handle";
    case EPIPE: return "broken pipe";
    // EWOULDBLOCK has the same value on Linux and macOS, so a case of its own would be a duplicate
    // label there.
    case EAGAIN: return "operation would block";
    case ECONNREFUSED: return "connection refused";
    case ECONNRESET: return "connection reset";
    case ECONNABORTED: return "connection aborted";
    case ENOTCONN: return "not connected";
    case EADDRINUSE: return "address in use";
    case EADDRNOTAVAIL: return "address not available";
    case ENETDOWN: return "network down";
    case ENETUNREACH: return "network unreachable";
    case EHOSTUNREACH: return "host unreachable";
    case EDEADLK: return "deadlock";
    case ENOSYS: return "unsupported";
    default: return "uncategorized error";
    }
}

// The wording comes from the fixed table above, so it does not vary with the platform's messages.
// The error is only built here, not logged; passing it to fail() does that.
AppError storage_error_from_io(std::error_code code)
{
    return AppError::storage(std::string(io_error_kind_text(code)));
}

// Keeps the number, so errors that share a kind text, such as EACCES and EPERM, can still be told
// apart.
AppError storage_error_from_os(std::error_code code)
{
    return AppError::storage(fmt::format("{} (os error {})", code.message(), code.value()));
}

}
