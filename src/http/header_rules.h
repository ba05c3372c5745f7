#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "http/records.h"

namespace mervalo::http {

// The caller's headers as they are sent: "host", "content-length" and "connection" are dropped
// in any letter case (the client writes them itself). A name that is not an HTTP token, or a
// value with a control character (CR and LF above all, which would let the caller write headers
// or a request of its own), fails with the logged Internal error "invalid request header".
[[nodiscard]] Result<HeaderList> outgoing_headers(HeaderList const& given);

[[nodiscard]] bool has_header(HeaderList const&, std::string_view lower_case_name);
void remove_header(HeaderList&, std::string_view lower_case_name);

// Collects the reply's header lines as the client receives them, one response after another
// (an interim 1xx answer is forgotten when the next status line arrives).
class ResponseHeaders {
public:
    // One line as received, with or without its line ending.
    void add_line(std::string_view line);

    // The header block of a final (non-1xx) answer has ended.
    [[nodiscard]] bool complete() const { return m_complete; }
    [[nodiscard]] std::uint16_t status() const { return m_status; }
    // Names in lower case, the last value of a repeated name; values holding any byte other
    // than visible ASCII or a tab are left out.
    [[nodiscard]] std::map<std::string, std::string> const& headers() const { return m_headers; }

private:
    std::uint16_t m_status = 0;
    bool m_complete = false;
    std::map<std::string, std::string> m_headers;
};

}
