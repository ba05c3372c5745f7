#include "http/records.h"

#include <nlohmann/json.hpp>

namespace mervalo::http {

namespace {

// Absent or null means none; otherwise an object of texts, kept in the order given.
template <typename Json>
HeaderList read_headers(Json const& request)
{
    HeaderList headers;
    auto const found = request.find("headers");
    if (found == request.end() || found->is_null())
        return headers;
    if (!found->is_object())
        throw Json::type_error::create(302, "headers must be an object of texts", &*found);
    for (auto const& [name, value] : found->items())
        headers.emplace_back(name, value.template get<std::string>());
    return headers;
}

template <typename Json>
void read_request(Json const& json, HttpRequestIn& request)
{
    request.method = json.at("method").template get<std::string>();
    request.url = json.at("url").template get<std::string>();
    request.headers = read_headers(json);
    request.body.reset();
    if (auto const body = json.find("body"); body != json.end() && !body->is_null())
        request.body = body->template get<std::string>();
}

template <typename Json>
void read_put(Json const& json, HttpPutBufferIn& request)
{
    request.buffer_id = json.at("bufferId").template get<std::string>();
    request.url = json.at("url").template get<std::string>();
    request.headers = read_headers(json);
}

}

void from_json(nlohmann::json const& json, HttpRequestIn& request) { read_request(json, request); }
void from_json(nlohmann::ordered_json const& json, HttpRequestIn& request) { read_request(json, request); }
void from_json(nlohmann::json const& json, HttpPutBufferIn& request) { read_put(json, request); }
void from_json(nlohmann::ordered_json const& json, HttpPutBufferIn& request) { read_put(json, request); }

void to_json(nlohmann::ordered_json& json, HttpResponseOut const& response)
{
    json = nlohmann::ordered_json::object();
    json["status"] = response.status;
    json["headers"] = response.headers;
    json["body"] = response.body;
}

}
