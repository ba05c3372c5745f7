#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace mervalo::store_update {

// Phase 1 (Idle) is never set; it keeps the numbering the interface knows.
enum class StoreUpdatePhase : std::uint8_t {
    Unavailable,
    Idle,
    Checking,
    UpToDate,
    Downloading,
    Ready,
    Installing,
    Installed,
    NeedsUser,
    Error,
};

enum class StoreUpdateReason : std::uint8_t {
    NotPackaged,
    SilentNotAllowed,
    LowBattery,
    WifiRequired,
    Canceled,
    Offline,
    StoreError,
    RestartLoop,
};

struct StoreUpdateStatus {
    StoreUpdatePhase phase = StoreUpdatePhase::Unavailable;
    bool available = false;
    bool mandatory = false;
    std::optional<bool> silent_allowed;
    std::optional<StoreUpdateReason> reason = StoreUpdateReason::NotPackaged;
    std::optional<std::uint8_t> progress; // percent
    std::optional<std::string> target_version;

    bool operator==(StoreUpdateStatus const&) const = default;
};

// What the service reports when it is not store-packaged, and how it starts.
[[nodiscard]] StoreUpdateStatus unavailable_status();
// What a check that found nothing leaves.
[[nodiscard]] StoreUpdateStatus up_to_date_status();

// The JSON texts ("up_to_date", "silent_not_allowed") and the names log lines use ("Offline").
[[nodiscard]] std::string_view phase_text(StoreUpdatePhase);
[[nodiscard]] std::string_view reason_text(StoreUpdateReason);
[[nodiscard]] std::string_view reason_log_name(StoreUpdateReason);

// {"phase", "available", "mandatory", "silentAllowed", "reason", "progress", "targetVersion"}.
void to_json(nlohmann::ordered_json&, StoreUpdateStatus const&);

}
