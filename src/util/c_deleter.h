#pragma once

namespace mervalo {

// Frees a C library's handle through its own free function, so that each handle type becomes a
// std::unique_ptr: `using Statement = std::unique_ptr<sqlite3_stmt, CDeleter<sqlite3_finalize>>;`
template <auto free_fn>
struct CDeleter {
    void operator()(auto* handle) const noexcept { free_fn(handle); }
};

}
