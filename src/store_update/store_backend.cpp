/*
 * Finds a state's log name by using its enum value as the index, so kNames must keep the enum's
 * order: Deploying is 2.
 */
#include "store_update/store_backend.h"

#include <array>

namespace mervalo::store_update {

std::string_view state_log_name(StorePackageUpdateState state)
{
    constexpr std::array<std::string_view, 9> kNames = {
        "Pending", "Downloading", "Deploying", "Completed", "Canceled", "OtherError", "LowBattery", "WifiRecommended", "WifiRequired",
    };
    return kNames[static_cast<std::size_t>(state)];
}

}
