#pragma once

#include <string_view>

namespace mervalo {

// What follows the file name's last dot; empty when there is none. A leading dot starts a
// hidden name, not an extension (".wav" has none).
[[nodiscard]] constexpr std::string_view file_name_extension(std::string_view name)
{
    std::size_t const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

}
