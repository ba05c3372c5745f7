/*
 * Turns an HTTP response into an ordered JSON object, whose keys keep the order in which they are
 * added.
 */
#include "http/records.h"

#include <nlohmann/json.hpp>

namespace mervalo::http {

void to_json(nlohmann::ordered_json& json, HttpResponseOut const& response)
{
    json = nlohmann::ordered_json::object();
    json["status"] = response.status;
    json["headers"] = response.headers;
    json["body"] = response.body;
}

}
