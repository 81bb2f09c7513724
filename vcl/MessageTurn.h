// How long the window thread's loop may go on dispatching posted messages before the window's own
// work (paint, input, timers) has a turn: a storm of posts must not leave the window frozen.
#pragma once

#include <chrono>
#include <cstddef>

namespace vcl::backend {

// One turn of posted messages: it ends after MaxMessages messages or once MaxTime has passed
// since it began, whichever comes first.
class MessageTurn {
public:
    static constexpr std::size_t MaxMessages = 512;
    static constexpr std::chrono::milliseconds MaxTime{4};

    // Counts a message dispatched in the turn; false once the turn is over.
    bool Next() { return ++messages_ < MaxMessages && Clock::now() < ends_; }

private:
    using Clock = std::chrono::steady_clock;

    std::size_t messages_ = 0;
    Clock::time_point ends_ = Clock::now() + MaxTime;
};

} // namespace vcl::backend
