// A private Xvfb display for the benchmarks and the tests that run whole programs on X11.
#pragma once

#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// A virtual display of its own, on the first free display number; its log goes to `folder`.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::filesystem::path& folder)
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int out = open((folder / "Xvfb.log").c_str(), O_WRONLY | O_CREAT, 0600);
            dup2(out, STDERR_FILENO);
            // -noreset: by default an X server resets when its last client leaves, and refuses
            // a client that connects meanwhile, as a program started right after another would.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0",
                   "1280x800x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The number and its newline may come in two writes; closing before the second would
        // end Xvfb with SIGPIPE.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            throw std::runtime_error("Xvfb did not start");
        name_ = ":" + number;
    }
    ~VirtualDisplay()
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& Name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};
