#include "commands/session_json.h"

namespace mervalo::commands {

namespace {

nlohmann::ordered_json optional_id(std::optional<Uuid> const& id)
{
    return id ? nlohmann::ordered_json(id->to_string()) : nlohmann::ordered_json(nullptr);
}

}

nlohmann::ordered_json session_row_json(db::SessionRow const& session)
{
    nlohmann::ordered_json json;
    json["id"] = session.id.to_string();
    json["server_meeting_id"] = optional_id(session.server_meeting_id);
    json["state"] = session.state;
    json["title"] = session.title;
    json["source"] = session.source;
    json["entity_id"] = optional_id(session.entity_id);
    json["started_monotonic_ns"] = session.started_monotonic_ns;
    json["started_wall_time"] = session.started_wall_time;
    json["ended_wall_time"] = session.ended_wall_time ? nlohmann::ordered_json(*session.ended_wall_time) : nlohmann::ordered_json(nullptr);
    json["recovered"] = session.recovered;
    return json;
}

}
