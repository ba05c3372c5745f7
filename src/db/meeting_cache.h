#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "error/app_error.h"
#include "util/uuid.h"

// The signed-in account's meeting list as last read from the service, for a start without the
// network.
namespace mervalo::db {

struct CachedMeeting {
    Uuid meeting_id;
    std::string title;
    std::optional<std::string> entity_name;
    std::string status;
    std::optional<std::string> started_at;
    std::int64_t duration_seconds { 0 };
    std::optional<std::string> cached_summary;
    bool audio_available { false };
    std::optional<Uuid> local_session_id;
};

// The cache becomes exactly these meetings, in one transaction.
[[nodiscard]] Result<void> replace_meeting_cache(SharedDatabase&, std::vector<CachedMeeting> const&);
// Newest start first, meetings without a start last, at most `limit`.
[[nodiscard]] Result<std::vector<CachedMeeting>> load_cached_meetings(SharedDatabase&, std::uint32_t limit);
[[nodiscard]] Result<void> clear_meeting_cache(SharedDatabase&);
[[nodiscard]] Result<void> delete_cached_meeting(SharedDatabase&, Uuid meeting_id);

}
