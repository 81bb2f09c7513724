// Starting another program from a test: with posix_spawn rather than fork, so that nothing of
// the test's other threads (a lock one of them held, say) is copied into the child, and with the
// child's environment made in the test's process rather than by setenv after fork.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

// The sound servers' tests were its first users, hence the name.
namespace pulse_test {

// How a starter hands SIGTERM and SIGINT down to what it starts: as it has them itself, or with
// their default action, either unblocked or blocked (a blocked signal stays pending across exec,
// so that a request sent before the new program's first instruction waits for it).
enum class TerminationSignals { AsTheStarterHasThem, Unblocked, Blocked };

// This process's environment changed as given: "NAME=value" sets, "NAME" alone unsets.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes)
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        environment.emplace_back(*variable);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(environment, [&](const std::string& variable) {
            return variable.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (change.find('=') != std::string::npos)
            environment.push_back(change);
    }
    return environment;
}

// What posix_spawn is told besides the command: standard output into the file `output`,
// standard error into `errors` or, when that is empty, into the same file; and the termination
// signals as `signals` says.
class SpawnSettings {
public:
    SpawnSettings(const std::string& output, const std::string& errors, TerminationSignals signals)
    {
        posix_spawn_file_actions_init(&actions_);
        constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC;
        posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, output.c_str(), kFlags, 0600);
        if (errors.empty())
            posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, errors.c_str(), kFlags,
                                             0600);
        posix_spawnattr_init(&attributes_);
        if (signals == TerminationSignals::AsTheStarterHasThem)
            return;
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, SIGTERM);
        sigaddset(&both, SIGINT);
        posix_spawnattr_setsigdefault(&attributes_, &both);
        sigset_t blocked;
        sigemptyset(&blocked);
        if (signals == TerminationSignals::Blocked)
            blocked = both;
        posix_spawnattr_setsigmask(&attributes_, &blocked);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSettings()
    {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

inline std::vector<char*> NullTerminated(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts `command` (found on PATH unless it names a path) with the environment changed as
// given ("NAME=value" sets, "NAME" alone unsets), its standard output in the file `output` and
// its standard error in the file `errors`.
inline pid_t SpawnProcess(const std::vector<std::string>& command,
                          const std::vector<std::string>& environment, const std::string& output,
                          const std::string& errors,
                          TerminationSignals signals = TerminationSignals::AsTheStarterHasThem)
{
    std::vector<std::string> arguments = command;
    std::vector<std::string> variables = EnvironmentWith(environment);
    const SpawnSettings settings(output, errors, signals);
    pid_t pid = -1;
    const int failed =
        posix_spawnp(&pid, arguments.front().c_str(), settings.Actions(), settings.Attributes(),
                     NullTerminated(arguments).data(), NullTerminated(variables).data());
    if (failed != 0)
        throw std::runtime_error("cannot start " + command.front() + ": " + std::strerror(failed));
    return pid;
}

// The same with standard output and error together in the file `log`.
inline pid_t SpawnProcess(const std::vector<std::string>& command,
                          const std::vector<std::string>& environment, const std::string& log,
                          TerminationSignals signals = TerminationSignals::AsTheStarterHasThem)
{
    return SpawnProcess(command, environment, log, std::string(), signals);
}

} // namespace pulse_test
