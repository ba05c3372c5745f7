#pragma once

namespace mervalo::app {

// The process: console logging, the declared configuration, the shell with its windows, and
// set-up once the event loop is ready; then the event loop until the application exits.
[[noreturn]] void run(int argc, char** argv);

}
