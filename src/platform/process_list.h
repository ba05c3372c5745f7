#pragma once

#include <string>
#include <vector>

namespace mervalo::platform {

// The programs running on the computer, as meeting detection sees them.
class ProcessList {
public:
    virtual ~ProcessList() = default;
    // The name of every running process: the last component of its program's path, as the
    // system gives it (letter case unchanged). Unordered, may repeat; empty when nothing can be read.
    [[nodiscard]] virtual std::vector<std::string> process_names() = 0;
};

}
