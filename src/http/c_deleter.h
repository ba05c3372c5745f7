#pragma once

namespace mervalo::http {

// Frees a C library's handle in a unique_ptr.
template <auto free_fn>
struct CDeleter {
    void operator()(auto* p) const noexcept { free_fn(p); }
};

}
