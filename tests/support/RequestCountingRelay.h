// A relay in front of a sound server of the test's own, on a socket of its own: each client that
// connects to it reaches the server through it, and it counts the requests that client sends
// (the command packets of PulseAudio's native protocol). How a test sees what a client asks of
// the server, whatever the client is; and how it makes the server fail one reply.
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
#include <map>
#include <mutex>
#include <optional>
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

    // From now on, the server's reply to the next request of `command` that a client sends
    // reaches that client as a failure with `error` (a pa_error_code) instead: as the server
    // refuses a request, or as the client's own library reports a reply that did not come in
    // time (PA_ERR_TIMEOUT). The server still gets the request.
    void FailNextReply(std::uint32_t command, std::uint32_t error)
    {
        std::lock_guard lock(mutex_);
        toFail_ = Failure{command, error};
    }
    // The replies failed so far, of every client.
    std::size_t FailedReplies() const
    {
        std::lock_guard lock(mutex_);
        return failed_;
    }

    // Commands of PulseAudio's native protocol, whose numbers the client library's headers do
    // not give.
    static constexpr std::uint32_t kCommandError = 0;
    static constexpr std::uint32_t kCommandReply = 2;
    static constexpr std::uint32_t kCommandGetSinkInfo = 21;

private:
    using Packet = std::vector<unsigned char>;

    // A packet is a descriptor of five 32-bit big-endian words (payload length, channel, offset
    // high and low, flags) and its payload; commands go on channel 0xFFFFFFFF, stream data on
    // the stream's own. A command's payload begins with its number and its tag, each a 32-bit
    // value ('L' and four big-endian bytes); a reply or failure has the tag of its request.
    static constexpr std::size_t kDescriptorSize = 20;
    static constexpr std::uint32_t kCommandChannel = 0xFFFFFFFFu;

    static std::uint32_t Word(const unsigned char* w)
    {
        return std::uint32_t{w[0]} << 24 | std::uint32_t{w[1]} << 16 | std::uint32_t{w[2]} << 8 |
               std::uint32_t{w[3]};
    }
    static void PutWord(unsigned char* w, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            w[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    }

    struct Command {
        std::uint32_t number;
        std::uint32_t tag;
    };
    static std::optional<Command> CommandOf(const Packet& packet)
    {
        const unsigned char* payload = packet.data() + kDescriptorSize;
        if (Word(packet.data() + 4) != kCommandChannel || packet.size() < kDescriptorSize + 10 ||
            payload[0] != 'L' || payload[5] != 'L')
            return std::nullopt;
        return Command{Word(payload + 1), Word(payload + 6)};
    }
    // The server's failure of the request with this tag.
    static Packet FailurePacket(std::uint32_t tag, std::uint32_t error)
    {
        Packet packet(kDescriptorSize + 15, 0);
        PutWord(packet.data(), 15);
        PutWord(packet.data() + 4, kCommandChannel);
        unsigned char* payload = packet.data() + kDescriptorSize;
        const std::uint32_t values[] = {kCommandError, tag, error};
        for (const std::uint32_t value : values) {
            *payload = 'L';
            PutWord(payload + 1, value);
            payload += 5;
        }
        return packet;
    }

    // One direction of a link, cut into whole packets.
    class PacketStream {
    public:
        // Takes what was read and gives each packet it completes, in order.
        std::vector<Packet> Take(const unsigned char* bytes, std::size_t size)
        {
            pending_.insert(pending_.end(), bytes, bytes + size);
            std::vector<Packet> packets;
            std::size_t start = 0;
            while (pending_.size() - start >= kDescriptorSize) {
                const std::size_t length = kDescriptorSize + Word(pending_.data() + start);
                if (pending_.size() - start < length)
                    break;
                packets.emplace_back(pending_.begin() + static_cast<std::ptrdiff_t>(start),
                                     pending_.begin() +
                                         static_cast<std::ptrdiff_t>(start + length));
                start += length;
            }
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
            return packets;
        }

    private:
        Packet pending_;
    };

    struct Failure {
        std::uint32_t command;
        std::uint32_t error;
    };

    struct Link {
        int client;
        int server;
        std::size_t number; // its place in requests_
        PacketStream fromClient;
        PacketStream fromServer;
        std::map<std::uint32_t, std::uint32_t> failing; // error by the tag of the request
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
                const bool open = Pass(watched[i].revents, *link, true) &&
                                  Pass(watched[i + 1].revents, *link, false);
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
        links_.push_back({client, server, requests_.size(), {}, {}, {}});
        requests_.push_back(0);
    }

    // Passes on what one end of the link has to the other, counting the requests of the
    // client and failing the replies it is asked to; false once either end has closed.
    bool Pass(short events, Link& link, bool fromClient)
    {
        if (events == 0)
            return true;
        std::array<unsigned char, 65536> buffer;
        const int from = fromClient ? link.client : link.server;
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got <= 0)
            return got < 0 && errno == EINTR;
        PacketStream& stream = fromClient ? link.fromClient : link.fromServer;
        Packet out;
        for (Packet& packet : stream.Take(buffer.data(), static_cast<std::size_t>(got))) {
            const std::optional<Command> command = CommandOf(packet);
            if (fromClient && command)
                Request(link, *command);
            else if (command && command->number == kCommandReply)
                if (const auto failing = link.failing.find(command->tag);
                    failing != link.failing.end()) {
                    packet = FailurePacket(command->tag, failing->second);
                    link.failing.erase(failing);
                    std::lock_guard lock(mutex_);
                    ++failed_;
                }
            out.insert(out.end(), packet.begin(), packet.end());
        }
        return WriteAll(fromClient ? link.server : link.client, out);
    }

    void Request(Link& link, const Command& command)
    {
        std::lock_guard lock(mutex_);
        ++requests_[link.number];
        if (toFail_ && toFail_->command == command.number) {
            link.failing[command.tag] = toFail_->error;
            toFail_.reset();
        }
    }

    static bool WriteAll(int to, const Packet& bytes)
    {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t written = write(to, bytes.data() + sent, bytes.size() - sent);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            sent += static_cast<std::size_t>(written);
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
    std::optional<Failure> toFail_;
    std::size_t failed_ = 0;
    std::thread thread_; // last: it uses all of the above
};

} // namespace pulse_test
