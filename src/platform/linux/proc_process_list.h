#pragma once

#include <filesystem>

#include "platform/process_list.h"

namespace mervalo::platform {

// Running processes from the proc file system: the program's file name from `exe`, else the
// process's own name from `comm`.
class ProcProcessList final : public ProcessList {
public:
    explicit ProcProcessList(std::filesystem::path proc_root = "/proc");
    std::vector<std::string> process_names() override;

private:
    std::filesystem::path m_proc_root;
};

}
