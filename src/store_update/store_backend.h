#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store_update/install_gate.h"

namespace mervalo::store_update {

// What the store reports for a download or an install.
enum class StorePackageUpdateState : std::uint8_t {
    Pending,
    Downloading,
    Deploying,
    Completed,
    Canceled,
    OtherError,
    LowBattery,
    WifiRecommended,
    WifiRequired,
};

[[nodiscard]] std::string_view state_log_name(StorePackageUpdateState);

// A failed store operation: its text and its HRESULT.
struct StoreCallError {
    std::string text;
    std::uint32_t code;
};

template <typename T>
using StoreResult = std::expected<T, StoreCallError>;

struct UpdateOffer {
    std::uint32_t count = 0;
    bool mandatory = false;
    std::optional<std::string> target_version;
};

struct StoreOperationResult {
    bool mandatory_failed = false;
    StorePackageUpdateState state = StorePackageUpdateState::Completed;
};

// None when the store had nothing pending.
using StoreOperationAnswer = std::optional<StoreOperationResult>;

// Called by the store with a state and a fraction from 0 to 1 over download and install.
using ProgressCallback = std::function<void(StorePackageUpdateState, double)>;

// The store's update services, as a store-packaged edition reaches them. The back end watches
// the cancel flag and stops the operation once it is set.
class StoreBackend {
public:
    virtual ~StoreBackend() = default;

    [[nodiscard]] virtual StoreResult<UpdateOffer> check_for_updates() = 0;
    [[nodiscard]] virtual StoreResult<bool> can_install_silently() = 0;
    [[nodiscard]] virtual StoreResult<StoreOperationAnswer> download(ProgressCallback, CancelFlag, std::chrono::seconds limit) = 0;
    [[nodiscard]] virtual StoreResult<StoreOperationAnswer> install_silently(ProgressCallback, CancelFlag, std::chrono::seconds limit) = 0;
    [[nodiscard]] virtual StoreResult<StoreOperationAnswer> install_with_store_ui(
        std::uint64_t parent_window, ProgressCallback, CancelFlag, std::chrono::seconds limit) = 0;
    [[nodiscard]] virtual StoreResult<bool> install_queue_busy() = 0;
};

// "Not implemented", the answer of every operation where no store exists.
inline constexpr std::uint32_t kStoreNotAvailableCode = 0x80004001;

// The back end of a build that no store delivers, as on Linux: the queue is never busy and
// every other operation fails with kStoreNotAvailableCode.
class UnsupportedStoreBackend final : public StoreBackend {
public:
    StoreResult<UpdateOffer> check_for_updates() override { return unavailable(); }
    StoreResult<bool> can_install_silently() override { return unavailable(); }
    StoreResult<StoreOperationAnswer> download(ProgressCallback, CancelFlag, std::chrono::seconds) override { return unavailable(); }
    StoreResult<StoreOperationAnswer> install_silently(ProgressCallback, CancelFlag, std::chrono::seconds) override { return unavailable(); }
    StoreResult<StoreOperationAnswer> install_with_store_ui(std::uint64_t, ProgressCallback, CancelFlag, std::chrono::seconds) override
    {
        return unavailable();
    }
    StoreResult<bool> install_queue_busy() override { return false; }

private:
    static std::unexpected<StoreCallError> unavailable()
    {
        return std::unexpected(StoreCallError { "store update services are not available", kStoreNotAvailableCode });
    }
};

}
