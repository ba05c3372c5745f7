/*
 * Plays a generated tone through external programs: sox writes a WAV file and paplay sends it to
 * the sink in a child process. The sink's lock is taken before either starts and is given up after
 * the player has been reaped.
 */
#include "support/played_tone.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string_view>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

extern char** environ;

namespace mervalo::test {

namespace {

// Starts the program; 0 when it could not be started.
pid_t spawn(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    // The pointers lead into the by-value argument strings, which outlive the spawn call; the list
    // must end with a null pointer.
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    return pid;
}

// The sink's lock, held once this returns; -1 without a test audio server.
int hold_sink(std::string const& sink)
{
    char const* const address = std::getenv("PULSE_SERVER");
    std::string_view server = address != nullptr ? address : "";
    if (!server.starts_with("unix:"))
        return -1;
    // With "unix:/tmp/p/native" and sink "a", the lock file is "/tmp/p/a.lock".
    server.remove_prefix(5);
    auto const lock_file = std::filesystem::path(server).parent_path() / (sink + ".lock");
    // An flock belongs to the open file description, so without O_CLOEXEC the spawned player would
    // inherit it and could keep the sink locked after this process closes its descriptor.
    int const fd = ::open(lock_file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << lock_file;
    if (fd >= 0) {
        EXPECT_EQ(::flock(fd, LOCK_EX), 0) << lock_file;
    }
    return fd;
}

}

bool run_program(std::vector<std::string> arguments)
{
    pid_t const pid = spawn(std::move(arguments));
    if (pid == 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

PlayedTone::PlayedTone(TempDir const& folder, std::string const& sink, int frequency, int seconds)
    : m_sink_lock(hold_sink(sink))
{
    auto const file = (folder / fmt::format("tone-{}.wav", frequency)).string();
    EXPECT_TRUE(run_program({ "sox", "-n", "-r", "48000", "-c", "1", "-b", "16", file, "synth", std::to_string(seconds), "sine",
        std::to_string(frequency), "vol", "0.5" }));
    m_pid = spawn({ "paplay", "--device=" + sink, file });
    EXPECT_NE(m_pid, 0);
}

PlayedTone::~PlayedTone()
{
    // A failed spawn leaves 0, and kill with 0 would signal this whole process group.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_sink_lock >= 0)
        ::close(m_sink_lock);
}

}
