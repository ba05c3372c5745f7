/*
 * Builds a sink that logs each line and then appends it to the log file, owning its copy of
 * data_dir.
 */
#include "store_update/log_sink.h"

#include "log/log.h"
#include "log/log_file.h"

namespace mervalo::store_update {

LogSink store_update_log_sink(std::filesystem::path data_dir)
{
    return [data_dir = std::move(data_dir)](std::string_view line) {
        log::info(kLogTarget, "{}", line);
        log::append_log_line(data_dir, line);
    };
}

}
