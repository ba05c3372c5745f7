#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace mervalo::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The argument `request` of `http_request`. Keys not listed are ignored.
struct HttpRequestIn {
    std::string method;
    std::string url;
    HeaderList headers;
    std::optional<std::string> body;
};

// The argument `request` of `http_put_upload_buffer`.
struct HttpPutBufferIn {
    std::string buffer_id;
    std::string url;
    HeaderList headers;
};

// The answer of both: names lower case, one value per name.
struct HttpResponseOut {
    std::uint16_t status = 0;
    std::map<std::string, std::string> headers;
    std::string body; // valid UTF-8
};

// {"status", "headers", "body"} in that order.
void to_json(nlohmann::ordered_json&, HttpResponseOut const&);

}
