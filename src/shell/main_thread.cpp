/*
 * Carries work from any thread to the GLib main loop as one-shot sources, and remembers which
 * thread counts as main.
 */
#include "shell/main_thread.h"

#include <thread>

#include <glib.h>

namespace mervalo::shell {
namespace {

std::thread::id g_main_thread_id;

using Work = std::move_only_function<void()>;

gboolean run_work(gpointer data)
{
    (*static_cast<Work*>(data))();
    return G_SOURCE_REMOVE;
}

void free_work(gpointer data)
{
    delete static_cast<Work*>(data);
}

}

void adopt_main_thread()
{
    g_main_thread_id = std::this_thread::get_id();
}

bool on_main_thread()
{
    return std::this_thread::get_id() == g_main_thread_id;
}

void post_to_main(std::move_only_function<void()> work)
{
    // Equal priority runs posts in the order they were added, which PendingReply relies on.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_work, new Work(std::move(work)), free_work);
}

}
