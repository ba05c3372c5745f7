/*
 * Copies session and chunk rows into JSON objects for the page, one assignment per field. The
 * ordered JSON type keeps keys in the order they are first assigned, so moving a line here changes
 * the output.
 */
#include "commands/session_json.h"

#include "util/json_values.h"

namespace mervalo::commands {

nlohmann::ordered_json session_row_json(db::SessionRow const& session)
{
    nlohmann::ordered_json json;
    json["id"] = session.id.to_string();
    // An absent value is still assigned, as null, so the page finds the key in each row and need
    // not test for it. The other json_or_null fields work the same way.
    json["server_meeting_id"] = json_or_null(session.server_meeting_id);
    json["state"] = session.state;
    json["title"] = session.title;
    json["source"] = session.source;
    json["entity_id"] = json_or_null(session.entity_id);
    json["started_monotonic_ns"] = session.started_monotonic_ns;
    json["started_wall_time"] = session.started_wall_time;
    json["ended_wall_time"] = json_or_null(session.ended_wall_time);
    json["recovered"] = session.recovered;
    return json;
}

nlohmann::ordered_json chunk_record_json(db::ChunkRecord const& chunk)
{
    nlohmann::ordered_json json;
    json["id"] = chunk.id.to_string();
    json["session_id"] = chunk.session_id.to_string();
    json["channel"] = chunk.channel;
    json["sequence"] = chunk.sequence;
    json["path"] = chunk.path;
    json["start_monotonic_ns"] = chunk.start_monotonic_ns;
    json["sample_count"] = chunk.sample_count;
    json["duration_ms"] = chunk.duration_ms;
    json["sha256"] = chunk.sha256;
    json["size_bytes"] = chunk.size_bytes;
    json["state"] = chunk.state;
    return json;
}

}
