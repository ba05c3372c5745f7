#pragma once

#include <future>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"

namespace mervalo::test {

// Invokes a command through the dispatcher and waits for its one reply, sync or async.
inline nlohmann::ordered_json dispatch_and_wait(commands::Dispatcher& dispatcher, std::string_view name, nlohmann::json const& args)
{
    std::promise<nlohmann::ordered_json> reply;
    auto answered = reply.get_future();
    if (!dispatcher.dispatch_invoke(name, args, [&reply](nlohmann::ordered_json value) { reply.set_value(std::move(value)); }))
        return nullptr;
    return answered.get();
}

}
