// Test helper: runs a program as a child process with extra environment variables, in a
// given folder, with its standard output and error in a file, and ends it by its pid when
// it runs past a wall-time limit.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ChildResult {
    bool started = false;   // the program could be started
    bool timedOut = false;  // it ran past the limit and was killed
    int exitCode = -1;      // its exit code when it exited by itself
    int signal = 0;         // the signal that ended it, 0 when none
};

// Starts `program` with `args` in `folder`, the process's environment plus `env`, standard
// output and error appended to `outputFile`, and waits for it; past `limitSeconds` of wall
// time the child is killed.
ChildResult RunChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                            const std::vector<std::pair<std::string, std::string>>& env, const std::string& outputFile,
                            double limitSeconds);

// The last `count` lines of a text file, joined with line ends (for failure messages).
std::string TailOfFile(const std::string& path, size_t count);
