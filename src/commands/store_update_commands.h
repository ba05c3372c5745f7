#pragma once

#include "commands/command_table.h"

namespace mervalo::commands {

// app_version, is_msix_packaged and the store-update commands: the service's status, a check
// on demand, an install on demand, the automatic-install decision and the store's page.
void add_store_update_commands(CommandTable&);

}
