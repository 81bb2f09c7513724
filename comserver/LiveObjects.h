// The objects that a service has handed out and that are still referenced, so that a test can
// prove the system released everything it was given, and a library that it may be unloaded: with
// the locks its clients hold on it (IClassFactory::LockServer) and the threads of its own that
// are still finishing.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace comserver {

class LiveObjects {
public:
    // Keeps one object on the list for as long as the token lives; the object owns its token
    // and its reference count, which must outlive the token. The token is itself the list's
    // link, so that putting an object on the list allocates nothing: a window with hundreds of
    // devices makes thousands of objects.
    class Token {
    public:
        Token(LiveObjects& registry, std::string name, const std::atomic<ULONG>& references);
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token();

    private:
        friend class LiveObjects;
        LiveObjects& registry_;
        const std::string name_;
        const std::atomic<ULONG>& references_;
        Token* previous_ = nullptr; // the neighbours in the order the objects were made
        Token* next_ = nullptr;
    };

    LiveObjects() = default;
    LiveObjects(const LiveObjects&) = delete;
    LiveObjects& operator=(const LiveObjects&) = delete;
    // Threads still adopted then are left to end with the process.
    ~LiveObjects();

    std::size_t Count() const;
    // "IMMDevice[1] (2 references)", in the order the objects were made.
    std::vector<std::string> Names() const;

    void LockServer();
    // False, changing nothing, when no lock is held.
    bool UnlockServer();
    std::size_t ServerLocks() const;

    // Marks the calling thread as one of the service's own (its notification thread) while the
    // mark lives, so that the service can tell a call that comes from inside it.
    class ServiceThread {
    public:
        explicit ServiceThread(LiveObjects& registry);
        ServiceThread(const ServiceThread&) = delete;
        ServiceThread& operator=(const ServiceThread&) = delete;
        ~ServiceThread();

    private:
        LiveObjects& registry_;
    };
    // Whether the calling thread is one of the service's own. The account keeps them, not
    // thread-local storage: a library that is unloaded must leave nothing in the threads that
    // called it, and thread-local blocks outlive it there.
    bool OnServiceThread() const;

    // A thread of the service that let its own last owner go and finishes its work alone: held
    // here until someone who must know that it has ended joins it.
    void AdoptFinishingThread(std::thread thread) noexcept;
    // Waits for every thread adopted so far to end. Never from one of them.
    void JoinFinishingThreads();

private:
    mutable std::mutex mutex_;
    Token* first_ = nullptr;
    Token* last_ = nullptr;
    std::size_t count_ = 0;
    std::size_t serverLocks_ = 0;
    std::vector<std::thread> finishing_;
    std::vector<std::thread::id> serviceThreads_;
};

} // namespace comserver
