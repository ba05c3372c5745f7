#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json_fwd.hpp>

namespace mervalo {

// The one error type of the core. Its kinds carry stable codes that the interface matches on.
enum class ErrorKind : std::uint8_t {
    AudioUnavailable,
    MicrophoneDenied,
    NoOutputDevice,
    AlreadyRecording,
    NotRecording,
    DiskFull,
    Storage,
    Encryption,
    Database,
    Encoder,
    InvalidState,
    NotFound,
    UpdateInstalling,
    Internal,
};

class AppError {
public:
    static AppError audio_unavailable(std::string text) { return { ErrorKind::AudioUnavailable, std::move(text) }; }
    static AppError microphone_denied() { return { ErrorKind::MicrophoneDenied, {} }; }
    static AppError no_output_device() { return { ErrorKind::NoOutputDevice, {} }; }
    static AppError already_recording() { return { ErrorKind::AlreadyRecording, {} }; }
    static AppError not_recording() { return { ErrorKind::NotRecording, {} }; }
    static AppError disk_full(std::uint64_t available_bytes);
    static AppError storage(std::string text) { return { ErrorKind::Storage, std::move(text) }; }
    static AppError encryption(std::string text) { return { ErrorKind::Encryption, std::move(text) }; }
    static AppError database(std::string text) { return { ErrorKind::Database, std::move(text) }; }
    static AppError encoder(std::string text) { return { ErrorKind::Encoder, std::move(text) }; }
    static AppError invalid_state(std::string from, std::string to);
    static AppError not_found() { return { ErrorKind::NotFound, {} }; }
    static AppError update_installing() { return { ErrorKind::UpdateInstalling, {} }; }
    static AppError internal(std::string text) { return { ErrorKind::Internal, std::move(text) }; }

    ErrorKind kind() const { return m_kind; }
    // The carried text; for InvalidState the state that was found.
    std::string const& text() const { return m_text; }
    // InvalidState only: the state that was asked for.
    std::string const& target_state() const { return m_target_state; }
    // DiskFull only.
    std::uint64_t available_bytes() const { return m_available_bytes; }

    bool operator==(AppError const&) const = default;

private:
    AppError(ErrorKind kind, std::string text)
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }

    ErrorKind m_kind;
    std::string m_text;
    std::string m_target_state;
    std::uint64_t m_available_bytes { 0 };
};

template <typename T>
using Result = std::expected<T, AppError>;

// The code string of the error's kind, e.g. "disk_full".
[[nodiscard]] std::string_view error_code(AppError const&);
[[nodiscard]] std::string error_detail(AppError const&);
// The display form: the code alone.
[[nodiscard]] std::string to_string(AppError const&);
// The debug form, e.g. `InvalidState { from: "idle", to: "paused" }`.
[[nodiscard]] std::string debug_string(AppError const&);
// Debug form wrapped as `AppErrorWrapper(...)`, as some log events name the error.
[[nodiscard]] std::string wrapper_debug_string(AppError const&);

// Emits the "app_error" log event and hands the error back unchanged.
AppError log_app_error(AppError);

// The object a failed command rejects with: exactly `code` and `hint`.
[[nodiscard]] nlohmann::ordered_json app_error_payload(AppError const&);
[[nodiscard]] std::string_view io_error_kind_text(std::error_code);
// A Storage error whose text is the short description of the I/O error's kind.
[[nodiscard]] AppError storage_error_from_io(std::error_code);
// A Storage error whose text is the operating system's own message with its number, e.g.
// "No such file or directory (os error 2)".
[[nodiscard]] AppError storage_error_from_os(std::error_code);

// Logs the error once, where it arises, and returns it as a failed Result.
inline std::unexpected<AppError> fail(AppError error)
{
    return std::unexpected(log_app_error(std::move(error)));
}

}

// Propagates a failed Result to the caller; yields the value otherwise (nothing for Result<void>).
#define TRY(expr)                                                      \
    ({                                                                 \
        auto _try_result = (expr);                                     \
        if (!_try_result)                                              \
            return std::unexpected(std::move(_try_result).error());    \
        std::move(_try_result).value();                                \
    })

