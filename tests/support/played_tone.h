#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "support/temp_dir.h"

namespace mervalo::test {

// Runs a program found on PATH and waits for it; true when it exited with 0.
bool run_program(std::vector<std::string> arguments);

// A sine tone played into a sink of the test audio server for a few seconds, in the
// background; stopped when destroyed. Tests run as processes of their own, side by side, on one
// server, where two tones in one sink would add up or cancel out: a tone holds its sink, by a lock
// beside the server's socket, from before it starts until it stops. One test holding two sinks at
// once takes them in the order the others do, and replaces a sink's tone only once the old one is gone.
class PlayedTone {
public:
    PlayedTone(TempDir const& folder, std::string const& sink, int frequency, int seconds);
    ~PlayedTone();
    PlayedTone(PlayedTone const&) = delete;
    PlayedTone& operator=(PlayedTone const&) = delete;

private:
    int m_sink_lock { -1 };
    pid_t m_pid { 0 };
};

}
