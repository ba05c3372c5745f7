#pragma once

#include <filesystem>
#include <span>

namespace mervalo::commands {

// The files the user picked in the open-file dialog during this run: the only files the page may
// read through the core. (A file dropped on a window reaches the page itself, not the core.)
void remember_picked_files(std::span<std::filesystem::path const>);

// Whether the path names, after its symbolic links, a file the user picked in this run.
[[nodiscard]] bool was_picked(std::filesystem::path const&);

}
