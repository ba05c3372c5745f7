#pragma once

#include <string>
#include <sys/types.h>

#include "support/temp_dir.h"

namespace mervalo::test {

// A PulseAudio daemon of one test's own (scripts/services/pulseaudio.sh run as a program), for
// scenarios that disturb the server: switching its default output, unloading an output,
// restarting it. While it lives, PULSE_SERVER points this process and the programs it starts
// (paplay, pactl) at it.
class PrivatePulseDaemon {
public:
    // `modules`: the daemon's module script without the protocol line, which is added.
    PrivatePulseDaemon(TempDir const& folder, std::string const& modules);
    ~PrivatePulseDaemon();
    PrivatePulseDaemon(PrivatePulseDaemon const&) = delete;
    PrivatePulseDaemon& operator=(PrivatePulseDaemon const&) = delete;

    // True once the daemon answers; false when it did not within 10 seconds.
    [[nodiscard]] bool start();
    // Ends the daemon and everything connected to it, as a crash or an update of the server would.
    void stop();
    [[nodiscard]] bool running() const { return m_pid > 0; }

    // Unloads the module loaded with exactly these arguments; true when it was found and unloaded.
    [[nodiscard]] bool unload_module_with(std::string const& arguments) const;

private:
    std::string m_folder;
    std::string m_config;
    std::string m_previous_server;
    bool m_had_server { false };
    pid_t m_pid { 0 };
};

}
