/*
 * Converts the install marker to JSON text and back, and keeps that text under one settings key.
 * Parsing answers nullopt instead of throwing on malformed text, so a damaged setting reads as no
 * earlier attempt. The store only moves text and never parses it.
 */
#include "store_update/install_marker.h"

#include <nlohmann/json.hpp>

#include "db/settings.h"
#include "log/log.h"
#include "store_update/log_sink.h"

namespace mervalo::store_update {

std::optional<InstallMarker> parse_install_marker(std::string_view text)
{
    // The false turns exceptions off: malformed text gives a discarded value, which is no object
    // and fails the next check.
    auto const json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    auto const from = json.find("from");
    auto const attempts = json.find("attempts");
    auto const first_at = json.find("first_at");
    // An attempts of -1 or 2.0 is not unsigned and gives no marker, while first_at may be
    // negative.
    if (from == json.end() || !from->is_string() || attempts == json.end() || !attempts->is_number_unsigned()
        || first_at == json.end() || !first_at->is_number_integer())
        return std::nullopt;
    auto const count = attempts->get<std::uint64_t>();
    // Checked before narrowing, since 4294967296 would otherwise wrap to 0 attempts.
    if (count > UINT32_MAX)
        return std::nullopt;
    return InstallMarker { from->get<std::string>(), static_cast<std::uint32_t>(count), first_at->get<std::int64_t>() };
}

std::string install_marker_text(InstallMarker const& marker)
{
    nlohmann::ordered_json json;
    json["from"] = marker.from;
    json["attempts"] = marker.attempts;
    json["first_at"] = marker.first_at;
    return json.dump();
}

SettingsInstallMarkerStore::SettingsInstallMarkerStore(std::shared_ptr<db::SharedDatabase> db)
    : m_db(std::move(db))
{
}

std::optional<std::string> SettingsInstallMarkerStore::get()
{
    auto value = db::read_setting(*m_db, kInstallMarkerSetting);
    return value ? *std::move(value) : std::nullopt;
}

void SettingsInstallMarkerStore::save(std::string_view text)
{
    if (auto const saved = db::upsert_setting(*m_db, kInstallMarkerSetting, text); !saved)
        log::warn(kLogTarget, "store_update_marker_save_failed error={}", debug_string(saved.error()));
}

void SettingsInstallMarkerStore::clear()
{
    (void)db::delete_setting(*m_db, kInstallMarkerSetting);
}

}
