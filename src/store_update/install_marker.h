#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mervalo::db {
class SharedDatabase;
}

namespace mervalo::store_update {

// The last install attempt, kept across the restart that an install causes: the version that
// was running, how many attempts in a row were made from it, and when the first one began.
struct InstallMarker {
    std::string from;
    std::uint32_t attempts = 0;
    std::int64_t first_at = 0; // seconds since the Unix epoch

    bool operator==(InstallMarker const&) const = default;
};

inline constexpr std::string_view kInstallMarkerSetting = "storeUpdate.installAttempt";

// Compact JSON {"from","attempts","first_at"}; anything else reads as no marker.
[[nodiscard]] std::optional<InstallMarker> parse_install_marker(std::string_view text);
[[nodiscard]] std::string install_marker_text(InstallMarker const&);

// Where the marker's text is kept. None of these fail their caller.
class InstallMarkerStore {
public:
    virtual ~InstallMarkerStore() = default;
    [[nodiscard]] virtual std::optional<std::string> get() = 0;
    virtual void save(std::string_view text) = 0;
    virtual void clear() = 0;
};

// The marker in the settings table: a failed read counts as no marker, a failed save is a
// warning, a failed clear is ignored.
class SettingsInstallMarkerStore final : public InstallMarkerStore {
public:
    explicit SettingsInstallMarkerStore(std::shared_ptr<db::SharedDatabase>);

    std::optional<std::string> get() override;
    void save(std::string_view text) override;
    void clear() override;

private:
    std::shared_ptr<db::SharedDatabase> m_db;
};

}
