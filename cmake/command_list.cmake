# The command list lives once, in config/commands.json: the shell's permission list, the page's
# wrappers and the dispatcher's table all come from it. This writes it as a C++ header.
file(READ ${CMAKE_SOURCE_DIR}/config/commands.json MERVALO_COMMANDS_JSON)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/config/commands.json)
string(JSON command_count LENGTH "${MERVALO_COMMANDS_JSON}")
math(EXPR last_command "${command_count} - 1")
set(command_rows "")
foreach(i RANGE ${last_command})
  string(JSON name GET "${MERVALO_COMMANDS_JSON}" ${i} name)
  string(JSON mode GET "${MERVALO_COMMANDS_JSON}" ${i} mode)
  if(mode STREQUAL "async")
    set(mode_value "CommandMode::Async")
  else()
    set(mode_value "CommandMode::Sync")
  endif()
  string(APPEND command_rows "    CommandInfo { \"${name}\", ${mode_value} },\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/command_list.h CONTENT [=[
#pragma once

#include <array>
#include <string_view>

namespace mervalo::commands {

enum class CommandMode { Sync, Async };

struct CommandInfo {
    std::string_view name;
    CommandMode mode;
};

// Every command the page may invoke, in the order of the permission list.
inline constexpr std::array<CommandInfo, @command_count@> kCommandList = {
@command_rows@};

}
]=] @ONLY)
