// Built once per program, with the update source that program trusts.
#include "shell/updater_plugin.h"

namespace mervalo::shell {

UpdateSource built_in_update_source()
{
    return { .endpoint = MERVALO_UPDATE_ENDPOINT, .public_key = MERVALO_UPDATE_PUBLIC_KEY };
}

}
