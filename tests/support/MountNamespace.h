// Mounts made for a test in a child process with a mount namespace of its own, so that they go
// with the process whatever happens.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace mount_test {

struct Outcome {
    bool ran = false;    // false: this system does not give the test what it needs
    std::string failure; // what went wrong, or empty
};

// Runs `check` in a child process with a mount namespace of its own: as root, or else in a user
// namespace of its own. `check` returns what went wrong, the empty string, or nothing when the
// system lacks what the test needs.
inline Outcome InOwnMountNamespace(const std::function<std::optional<std::string>()>& check)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return {true, "no pipe"};
    const pid_t child = fork();
    if (child < 0)
        return {true, "no child process"};
    if (child == 0) {
        close(report[0]);
        const std::string uidMap = "0 " + std::to_string(getuid()) + " 1";
        if (unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                _exit(2);
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << uidMap;
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(2);
        alarm(20);
        const std::optional<std::string> failure = check();
        if (!failure)
            _exit(2);
        for (std::size_t sent = 0; sent < failure->size();) {
            const ssize_t written =
                write(report[1], failure->data() + sent, failure->size() - sent);
            if (written <= 0)
                break;
            sent += static_cast<std::size_t>(written);
        }
        _exit(failure->empty() ? 0 : 1);
    }
    close(report[1]);
    Outcome outcome{true, {}};
    char block[512];
    for (ssize_t got; (got = read(report[0], block, sizeof block)) > 0;)
        outcome.failure.append(block, static_cast<std::size_t>(got));
    close(report[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return {true, "the check did not end; " + outcome.failure};
    if (WEXITSTATUS(status) == 2)
        return {false, {}};
    if (WEXITSTATUS(status) != 0 && outcome.failure.empty())
        outcome.failure = "failed without saying why";
    return outcome;
}

} // namespace mount_test
