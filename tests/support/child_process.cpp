/*
 * Forks and executes a program, polls it until it ends or a deadline passes, and records how it
 * ended; a second helper returns the end of a text file. The parent builds the environment, the
 * argument array and the output descriptor first, so the child has just to redirect, change folder
 * and execute.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/temp_tree.h"

extern char** environ;

ChildResult RunChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                            const std::vector<std::pair<std::string, std::string>>& env, const std::string& outputFile,
                            double limitSeconds) {
    ChildResult result;
    // Everything the child needs is prepared before the fork: after it only
    // async-signal-safe calls are made.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        // The "=" belongs to the prefix, so overriding PATH leaves an entry such as PATHS=x alone.
        for (const auto& [name, value] : env)
            if (entry.rfind(name + "=", 0) == 0) replaced = true;
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : env)
        environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    // The pointers reach into the strings of environment, which must not change again before
    // execve.
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // O_CLOEXEC closes this descriptor at execve, while the copies dup2 makes stay open.
    const int output = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (output < 0) return result;

    const pid_t pid = fork();
    if (pid < 0) {
        close(output);
        return result;
    }
    if (pid == 0) {
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        // The folder changes first, so a relative program path resolves inside it. A failure here
        // or in execve shows as exit code 127 with started true.
        if (chdir(folder.c_str()) != 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(output);
    result.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return result;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child so that no zombie stays; exitCode and signal keep their
            // defaults.
            waitpid(pid, &status, 0);
            result.timedOut = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::string TailOfFile(const std::string& path, size_t count) {
    const std::vector<std::string> lines = ReadLines(path);
    std::string tail;
    // Ten lines with count 3 start at index 7; the comparison keeps the unsigned subtraction from
    // wrapping on short files.
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        tail += lines[i] + "\n";
    return tail;
}
