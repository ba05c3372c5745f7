#pragma once

#include "commands/command_table.h"

namespace mervalo::commands {

// http_request and http_put_upload_buffer: the page's requests to the service and its staged
// uploads, carried by the HTTP bridge.
void add_http_commands(CommandTable&);

}
