// A relay in front of a sound server of the test's own, on a socket of its own: each client that
// connects to it reaches the server through it, and it counts the requests that client sends
// (the command packets of PulseAudio's native protocol). How a test sees what a client asks of
// the server, whatever the client is.
//
// The server must run without shared memory (the private servers here do): what it would pass
// beside the stream, such as file descriptors, does not go through.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <list>
#include <mutex>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pulse_test {

class RequestCountingRelay {
public:
    // Listens at `socket`; `server` is the address of a server on a local socket ("unix:...").
    RequestCountingRelay(const std::filesystem::path& socket, const std::string& server)
        : serverSocket_(server.substr(server.find(':') + 1)), address_("unix:" + socket.string())
    {
        listener_ = Socket();
        const sockaddr_un where = AddressOf(socket.string());
        if (bind(listener_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
            listen(listener_, 16) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
            close(listener_);
            throw std::runtime_error("the relay cannot listen at " + socket.string());
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~RequestCountingRelay()
    {
        // The pipe is empty but for this byte, so the write cannot fail for want of room.
        const char byte = 0;
        if (write(wake_[1], &byte, 1) != 1)
            std::perror("waking the relay");
        thread_.join();
        for (const Link& link : links_) {
            close(link.client);
            close(link.server);
        }
        close(listener_);
        close(wake_[0]);
        close(wake_[1]);
    }
    RequestCountingRelay(const RequestCountingRelay&) = delete;
    RequestCountingRelay& operator=(const RequestCountingRelay&) = delete;

    // What a client puts in PULSE_SERVER to reach the server through the relay.
    const std::string& Address() const { return address_; }

    // The requests each client has sent so far, in the order the clients connected.
    std::vector<std::size_t> Requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // A packet is a descriptor of five 32-bit big-endian words (payload length, channel, offset
    // high and low, flags) and its payload; commands go on channel 0xFFFFFFFF, stream data on
    // the stream's own.
    class PacketCounter {
    public:
        // The number of command packets whose descriptor ends in `bytes`.
        std::size_t Take(const unsigned char* bytes, std::size_t size)
        {
            std::size_t commands = 0;
            while (size > 0) {
                if (skip_ > 0) {
                    const std::size_t skipped = std::min<std::size_t>(skip_, size);
                    skip_ -= skipped;
                    bytes += skipped;
                    size -= skipped;
                    continue;
                }
                const std::size_t taken = std::min(descriptor_.size() - filled_, size);
                std::memcpy(descriptor_.data() + filled_, bytes, taken);
                filled_ += taken;
                bytes += taken;
                size -= taken;
                if (filled_ < descriptor_.size())
                    break;
                filled_ = 0;
                skip_ = Word(0);
                if (Word(1) == 0xFFFFFFFFu)
                    ++commands;
            }
            return commands;
        }

    private:
        std::uint32_t Word(std::size_t i) const
        {
            const unsigned char* w = descriptor_.data() + 4 * i;
            return std::uint32_t{w[0]} << 24 | std::uint32_t{w[1]} << 16 |
                   std::uint32_t{w[2]} << 8 | std::uint32_t{w[3]};
        }

        std::array<unsigned char, 20> descriptor_{};
        std::size_t filled_ = 0;
        std::uint64_t skip_ = 0;
    };

    struct Link {
        int client;
        int server;
        std::size_t number; // its place in requests_
        PacketCounter counter;
    };

    static int Socket()
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw std::runtime_error("socket failed");
        return fd;
    }
    static sockaddr_un AddressOf(const std::string& path)
    {
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        if (path.size() >= sizeof where.sun_path)
            throw std::runtime_error("socket path too long: " + path);
        std::memcpy(where.sun_path, path.c_str(), path.size() + 1);
        return where;
    }

    void Run()
    {
        for (;;) {
            std::vector<pollfd> watched = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Link& link : links_) {
                watched.push_back({link.client, POLLIN, 0});
                watched.push_back({link.server, POLLIN, 0});
            }
            if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
                return;
            if (watched[0].revents)
                return;
            // The links polled, then a new one: it is polled from the next round on.
            std::size_t i = 2;
            for (auto link = links_.begin(); i < watched.size(); i += 2) {
                const bool open = Pass(watched[i].revents, link->client, link->server, &*link) &&
                                  Pass(watched[i + 1].revents, link->server, link->client, nullptr);
                if (open) {
                    ++link;
                    continue;
                }
                close(link->client);
                close(link->server);
                link = links_.erase(link);
            }
            if (watched[1].revents & POLLIN)
                Accept();
        }
    }

    void Accept()
    {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = Socket();
        const sockaddr_un where = AddressOf(serverSocket_);
        if (connect(server, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
            close(server);
            close(client);
            return;
        }
        std::lock_guard lock(mutex_);
        links_.push_back({client, server, requests_.size(), {}});
        requests_.push_back(0);
    }

    // Passes on what `from` has to `to`, counting the requests of a client; false once either
    // end has closed.
    bool Pass(short events, int from, int to, Link* client)
    {
        if (events == 0)
            return true;
        std::array<unsigned char, 65536> buffer;
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got <= 0)
            return got < 0 && errno == EINTR;
        if (client) {
            const std::size_t commands =
                client->counter.Take(buffer.data(), static_cast<std::size_t>(got));
            std::lock_guard lock(mutex_);
            requests_[client->number] += commands;
        }
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t written =
                write(to, buffer.data() + sent, static_cast<std::size_t>(got - sent));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            sent += written;
        }
        return true;
    }

    const std::string serverSocket_;
    const std::string address_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::list<Link> links_; // the relay's thread alone
    mutable std::mutex mutex_;
    std::vector<std::size_t> requests_;
    std::thread thread_; // last: it uses all of the above
};

} // namespace pulse_test
