// Where the installed message-box handler is kept, in both builds: MessageBoxW asks it from the
// thread that shows the box while a test or host may replace it from another.
#pragma once

#include <standin.h>

#include <mutex>
#include <utility>

namespace standin::internal {

class MessageBoxHost {
public:
    MessageBoxHandler Replace(MessageBoxHandler handler)
    {
        std::lock_guard lock(mutex_);
        std::swap(handler_, handler);
        return handler;
    }

    MessageBoxHandler Current()
    {
        std::lock_guard lock(mutex_);
        return handler_;
    }

private:
    std::mutex mutex_;
    MessageBoxHandler handler_;
};

// The process's one handler slot.
inline MessageBoxHost& MessageBoxHandlerSlot()
{
    static MessageBoxHost host;
    return host;
}

} // namespace standin::internal
