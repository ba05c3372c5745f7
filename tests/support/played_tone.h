#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "support/temp_dir.h"

namespace mervalo::test {

// Runs a program found on PATH and waits for it; true when it exited with 0.
bool run_program(std::vector<std::string> arguments);

// A sine tone played into a sink of the test audio server for a few seconds, in the
// background; stopped when destroyed.
class PlayedTone {
public:
    PlayedTone(TempDir const& folder, std::string const& sink, int frequency, int seconds);
    ~PlayedTone();
    PlayedTone(PlayedTone const&) = delete;
    PlayedTone& operator=(PlayedTone const&) = delete;

private:
    pid_t m_pid { 0 };
};

}
