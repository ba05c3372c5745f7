// GIO keeps a few bytes of every D-Bus proxy's asynchronous set-up for the life of the process
// (seen through libsecret's item proxies). GLib is built without frame pointers, so the leak
// report's stack ends at GLib's allocator and cannot be matched any closer; the leak checker is
// told to look past it so that it still catches the key store's own leaks.
extern "C" char const* __lsan_default_suppressions()
{
    return "leak:g_malloc0\n";
}
