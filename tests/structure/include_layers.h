#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mervalo::test {

// The floors of a source tree, lowest first, as src/layers.json declares them: each the folders
// (relative to the tree, e.g. "platform/linux") that live on it.
struct Floors {
    std::vector<std::vector<std::string>> folders;
};

[[nodiscard]] Floors read_floors(std::filesystem::path const& layers_json);

// An `#include "…"` from a file to a folder on a higher floor than the file's own.
struct UpwardInclude {
    std::string file; // relative to the tree
    std::string included;

    auto operator<=>(UpwardInclude const&) const = default;
};

struct LayerReport {
    std::vector<UpwardInclude> upward;
    // Source files whose folder is on no floor: they would escape both the check and the build.
    std::vector<std::string> unplaced;
};

// Reads every source file under the tree. An include names a folder when its path begins with
// one (the longest that matches); includes of generated headers, which name none, are left out.
[[nodiscard]] LayerReport check_layers(Floors const&, std::filesystem::path const& tree);

}
