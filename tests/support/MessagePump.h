// Dispatching the calling thread's queued messages from a test.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

// Dispatches every message queued for the calling thread; returns how many there were.
inline int DispatchPendingMessages()
{
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        ++count;
    }
    return count;
}

// Dispatches messages until `done` holds or a generous time has passed; returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (DispatchPendingMessages() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
