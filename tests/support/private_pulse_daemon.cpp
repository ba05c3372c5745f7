/*
 * Runs a separate audio daemon in a test's folder and redirects PULSE_SERVER to its socket. The
 * constructor only writes the configuration and changes the environment; start() launches the
 * daemon and polls it with pactl, and stop() ends it. Folder and configuration stay in place
 * between the two, so the same object can be started again after a stop. The destructor stops the
 * daemon and puts the environment back.
 */
#include "support/private_pulse_daemon.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include <fmt/format.h>

#include "support/played_tone.h"

extern char** environ;

namespace mervalo::test {

namespace {

using namespace std::chrono_literals;

constexpr auto kStartLimit = 10s;

// The output of a program, empty when it could not run.
std::string program_output(std::string const& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    pclose(pipe);
    return output;
}

}

PrivatePulseDaemon::PrivatePulseDaemon(TempDir const& folder, std::string const& modules)
    : m_folder((folder / "pulse").string())
    , m_config((folder / "daemon.pa").string())
{
    auto const socket = folder / "pulse" / "native";
    // The temporary stream closes at the end of this statement, so the configuration is written
    // out before start() can use it.
    std::ofstream(m_config) << fmt::format("load-module module-native-protocol-unix auth-anonymous=1 socket={}\n{}", socket.string(), modules);
    // The value is copied because setenv may invalidate the pointer from getenv. The flag tells an
    // unset variable from an empty one when restoring.
    if (char const* previous = std::getenv("PULSE_SERVER")) {
        m_had_server = true;
        m_previous_server = previous;
    }
    setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
}

PrivatePulseDaemon::~PrivatePulseDaemon()
{
    stop();
    if (m_had_server)
        setenv("PULSE_SERVER", m_previous_server.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

bool PrivatePulseDaemon::start()
{
    std::string script = MERVALO_PULSE_DAEMON_SCRIPT;
    std::string bash = "bash";
    std::vector<char*> argv { bash.data(), script.data(), m_folder.data(), m_config.data(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    bool const spawned = posix_spawnp(&m_pid, "bash", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) {
        // A failed spawn leaves the pid unspecified; 0 makes running() false and stop() do
        // nothing.
        m_pid = 0;
        return false;
    }
    // pactl exits with 0 once the server answers. On a timeout m_pid stays set, so running()
    // remains true until stop() or the destructor ends the process.
    auto const deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (run_program({ "pactl", "info" }))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void PrivatePulseDaemon::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    // Once reaped, the pid may be reused by another process; clearing it keeps a second stop()
    // from signalling that one.
    m_pid = 0;
}

bool PrivatePulseDaemon::unload_module_with(std::string const& arguments) const
{
    // Lines of "index<TAB>name<TAB>arguments<TAB>...".
    auto const modules = program_output("pactl list short modules");
    std::size_t line_start = 0;
    while (line_start < modules.size()) {
        auto line_end = modules.find('\n', line_start);
        if (line_end == std::string::npos)
            line_end = modules.size();
        auto const line = modules.substr(line_start, line_end - line_start);
        line_start = line_end + 1;
        auto const first_tab = line.find('\t');
        // Without a first tab, npos + 1 wraps to 0 and this search is harmless, as the test below
        // skips the line.
        auto const second_tab = line.find('\t', first_tab + 1);
        if (first_tab == std::string::npos || second_tab == std::string::npos)
            continue;
        auto const third_tab = line.find('\t', second_tab + 1);
        // For "7<TAB>module-null-sink<TAB>sink_name=a<TAB>" the tabs are at 1, 18 and 30, so the
        // arguments are 11 characters from 19. Without a third tab the length is huge and substr
        // cuts it at the line's end. Only the first match is unloaded.
        if (line.substr(second_tab + 1, third_tab - second_tab - 1) == arguments)
            return run_program({ "pactl", "unload-module", line.substr(0, first_tab) });
    }
    return false;
}

}
