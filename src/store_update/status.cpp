/*
 * Supplies two ready-made statuses and turns statuses into the texts used by JSON and log lines.
 * An enum value serves directly as the index into its table, without a range check, so the tables
 * must keep the enum order of the header.
 */
#include "store_update/status.h"

#include <array>

#include <nlohmann/json.hpp>

namespace mervalo::store_update {

namespace {

// UpToDate is 3 and picks "up_to_date"; dropping the "idle" entry would shift every later phase by
// one.
constexpr std::array<std::string_view, 10> kPhaseTexts = {
    "unavailable", "idle", "checking", "up_to_date", "downloading", "ready", "installing", "installed", "needs_user", "error",
};
constexpr std::array<std::string_view, 8> kReasonTexts = {
    "not_packaged", "silent_not_allowed", "low_battery", "wifi_required", "canceled", "offline", "store_error", "restart_loop",
};
constexpr std::array<std::string_view, 8> kReasonLogNames = {
    "NotPackaged", "SilentNotAllowed", "LowBattery", "WifiRequired", "Canceled", "Offline", "StoreError", "RestartLoop",
};

}

StoreUpdateStatus unavailable_status()
{
    return {};
}

StoreUpdateStatus up_to_date_status()
{
    // The reason is emptied explicitly because its member default is NotPackaged, which would
    // otherwise go out with this phase.
    return { .phase = StoreUpdatePhase::UpToDate, .reason = std::nullopt };
}

std::string_view phase_text(StoreUpdatePhase phase)
{
    return kPhaseTexts[static_cast<std::size_t>(phase)];
}

std::string_view reason_text(StoreUpdateReason reason)
{
    return kReasonTexts[static_cast<std::size_t>(reason)];
}

std::string_view reason_log_name(StoreUpdateReason reason)
{
    return kReasonLogNames[static_cast<std::size_t>(reason)];
}

void to_json(nlohmann::ordered_json& json, StoreUpdateStatus const& status)
{
    json = nlohmann::ordered_json::object();
    json["phase"] = phase_text(status.phase);
    json["available"] = status.available;
    json["mandatory"] = status.mandatory;
    // The test is for presence, not value: a held false is written as false, and only an empty
    // optional becomes null, so the key is there either way.
    json["silentAllowed"] = status.silent_allowed ? nlohmann::ordered_json(*status.silent_allowed) : nullptr;
    json["reason"] = status.reason ? nlohmann::ordered_json(reason_text(*status.reason)) : nullptr;
    json["progress"] = status.progress ? nlohmann::ordered_json(*status.progress) : nullptr;
    json["targetVersion"] = status.target_version ? nlohmann::ordered_json(*status.target_version) : nullptr;
}

}
