// The objects that a service has handed out and that are still referenced, so that a test can
// prove the system released everything it was given.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace comserver {

class LiveObjects {
    struct Entry {
        std::string name;
        const std::atomic<ULONG>* references;
    };

public:
    // Keeps one object on the list for as long as the token lives; the object owns its token
    // and its reference count, which must outlive the token.
    class Token {
    public:
        Token(LiveObjects& registry, std::string name, const std::atomic<ULONG>& references);
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token();

    private:
        LiveObjects& registry_;
        std::list<Entry>::iterator entry_;
    };

    std::size_t Count() const;
    // "IMMDevice[1] (2 references)", in the order the objects were made.
    std::vector<std::string> Names() const;

private:
    mutable std::mutex mutex_;
    std::list<Entry> entries_;
};

} // namespace comserver
