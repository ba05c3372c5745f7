// Fontconfig, D-Bus and JavaScriptCore keep caches for the life of the process that they never free;
// the leak checker is told to look past them so that it still catches the shell's own leaks.
extern "C" char const* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n";
}
