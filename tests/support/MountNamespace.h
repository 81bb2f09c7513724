// Mounts made for a test in a child process with a mount namespace of its own, so that they go
// with the process whatever happens; and an automount point that is not mounted yet, for the
// tests of what passes through one (listing it, or asking for its contents, would mount it).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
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

// Whether the kernel says that the folder at `path` is an automount point not mounted yet.
inline bool IsUnmountedAutomountPoint(const std::string& path)
{
    struct statx facts {};
    return statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, STATX_TYPE, &facts) == 0 &&
           (facts.stx_attributes_mask & facts.stx_attributes & STATX_ATTR_AUTOMOUNT) != 0;
}

// Whether the mount table shows a mount at `path`.
inline bool Mounted(const std::string& path)
{
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point && point == path)
            return true;
    }
    return false;
}

// What `check` must leave of the automount point: whether what it does asks for its contents.
enum class PointAfterwards { Unmounted, Mounted };

// Runs `check` with an automount point that is not mounted yet, in a mount namespace of its own.
// The kernel offers one without an automounter: debugfs's folder "tracing", which mounts tracefs
// there on first use. debugfs is mounted on `folder`, an empty folder, which takes root; the
// point is `folder`/tracing. `check` returns what went wrong, or the empty string; the point must
// be left as `after` says too.
inline Outcome WithAutomountPoint(const std::string& folder,
                                  const std::function<std::string(const std::string&)>& check,
                                  PointAfterwards after = PointAfterwards::Unmounted)
{
    return InOwnMountNamespace([&]() -> std::optional<std::string> {
        const std::string point = folder + "/tracing";
        if (mount("debugfs", folder.c_str(), "debugfs", 0, nullptr) != 0 ||
            !IsUnmountedAutomountPoint(point) || Mounted(point))
            return std::nullopt;
        std::string failure = check(point);
        if (Mounted(point) != (after == PointAfterwards::Mounted))
            failure += (failure.empty() ? "" : "; ") + point +
                       (Mounted(point) ? " was mounted" : " was not mounted");
        return failure;
    });
}

} // namespace mount_test
