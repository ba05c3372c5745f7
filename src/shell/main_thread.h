#pragma once

#include <functional>

namespace mervalo::shell {

// Marks the calling thread as the GTK main thread; call once, right after gtk_init.
void adopt_main_thread();
[[nodiscard]] bool on_main_thread();

// Queues the work for the GTK main loop; it runs there later, never inline, even when posted
// from the main thread itself.
void post_to_main(std::move_only_function<void()>);

}
