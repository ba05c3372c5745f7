#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>

#include "support/command_harness.h"

namespace mervalo::test {
namespace {

// config/commands.json lists every command with the argument keys the page sends; the page's
// bridge test holds the wrappers to it, and these tests hold the dispatcher to it.
nlohmann::json declared_commands()
{
    std::ifstream in(MERVALO_SOURCE_DIR "/config/commands.json");
    return nlohmann::json::parse(in);
}

// The key of a refused argument, from the shell's refusal text.
std::optional<std::string> refused_key(nlohmann::ordered_json const& reply)
{
    static std::regex const kRefusal("^invalid args `([^`]*)` for command");
    std::smatch match;
    auto const message = reply.value("message", std::string());
    if (!std::regex_search(message, match, kRefusal))
        return std::nullopt;
    return match[1];
}

TEST(CommandContract, EveryDeclaredCommandHasABody)
{
    auto const table = commands::build_command_table();
    for (auto const& command : declared_commands())
        EXPECT_NE(table.find(command.at("name").get<std::string>()), nullptr) << command.at("name");
}

// Every reader refuses an array of a number, naming its key, before the command does any work.
// With all declared keys holding one, the first key the dispatcher reads is refused; taking out
// each refused key walks on through the keys read after it, until a required key is missing
// (refused again by its name) or the command reads nothing more. Every key on the way must be
// declared: a key the page does not send would never be given.
TEST(CommandContract, TheDispatcherReadsOnlyDeclaredArguments)
{
    CommandHarness m;
    for (auto const& command : declared_commands()) {
        auto const name = command.at("name").get<std::string>();
        auto const declared = command.at("args").get<std::vector<std::string>>();
        if (declared.empty())
            continue;
        SCOPED_TRACE(name);
        nlohmann::json payload = nlohmann::json::object();
        for (auto const& key : declared)
            payload[key] = nlohmann::json::array({ 1 });
        while (auto const key = refused_key(m.call(name, payload))) {
            EXPECT_NE(std::ranges::find(declared, *key), declared.end()) << "reads the undeclared argument " << *key;
            if (!payload.contains(*key))
                break;
            payload.erase(*key);
        }
    }
}

}
}
