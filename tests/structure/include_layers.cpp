/*
 * Turns the layer declaration into numbered floors and holds each source file's quoted includes
 * against them. A floor's number is its index in Floors::folders, so a greater number means a
 * higher floor. The including file and the included path are placed by the same folder-prefix
 * rule, and the check then only compares two numbers.
 */
#include "structure/include_layers.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace mervalo::test {

namespace {

// The floor of the deepest listed folder that holds the path, so that "platform/linux/x.h" is
// on the floor of "platform/linux" rather than of "platform".
std::optional<std::size_t> floor_of(Floors const& floors, std::string const& path)
{
    std::optional<std::size_t> found;
    std::size_t longest = 0;
    for (std::size_t floor = 0; floor < floors.folders.size(); ++floor) {
        for (auto const& folder : floors.folders[floor]) {
            // The added slash keeps "platform" from claiming "platforms/x.h". For
            // "platform/linux/x.h", "platform" (8 characters) gives way to "platform/linux" (14),
            // in whichever order the floors list them.
            if (path.starts_with(folder + "/") && folder.size() > longest) {
                longest = folder.size();
                found = floor;
            }
        }
    }
    return found;
}

std::vector<std::string> quoted_includes(std::filesystem::path const& file)
{
    // Anchored to the line start, so an include behind `//` does not match. The backslash before
    // the last quote keeps `)"` from ending the raw string early.
    static std::regex const kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::ifstream in(file);
    std::vector<std::string> includes;
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, match, kInclude))
            includes.push_back(match[1]);
    }
    return includes;
}

}

Floors read_floors(std::filesystem::path const& layers_json)
{
    std::ifstream in(layers_json);
    if (!in)
        throw std::runtime_error("cannot read " + layers_json.string());
    auto const layers = nlohmann::json::parse(in);
    Floors floors;
    for (auto const& floor : layers.at("core"))
        floors.folders.push_back(floor.at("folders").get<std::vector<std::string>>());
    // Appended after the core floors, so desktop files may include any floor while a core file
    // including desktop is reported.
    floors.folders.push_back(layers.at("desktop").at("folders").get<std::vector<std::string>>());
    return floors;
}

LayerReport check_layers(Floors const& floors, std::filesystem::path const& tree)
{
    LayerReport report;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(tree)) {
        auto const extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        auto const file = entry.path().lexically_relative(tree).generic_string();
        auto const own_floor = floor_of(floors, file);
        if (!own_floor) {
            report.unplaced.push_back(file);
            continue;
        }
        for (auto const& included : quoted_includes(entry.path())) {
            auto const included_floor = floor_of(floors, included);
            if (included_floor && *included_floor > *own_floor)
                report.upward.push_back({ file, included });
        }
    }
    // Directory iteration has no specified order; sorting makes reports comparable with a fixed
    // list.
    std::ranges::sort(report.upward);
    std::ranges::sort(report.unplaced);
    return report;
}

}
