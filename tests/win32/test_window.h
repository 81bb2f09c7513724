// A message-only window for tests whose procedure records what it receives and can be told how
// to answer.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace win32_test {

struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct Recorder {
    std::vector<Received> received;
    // Answers a message instead of DefWindowProcW when set and returning a value.
    std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> answer;

    std::vector<UINT> Messages() const
    {
        std::vector<UINT> messages;
        for (const auto& r : received)
            messages.push_back(r.message);
        return messages;
    }
    std::vector<WPARAM> WParamsOf(UINT message) const
    {
        std::vector<WPARAM> values;
        for (const auto& r : received)
            if (r.message == message)
                values.push_back(r.wParam);
        return values;
    }
};

// The recorder travels as the creation parameter and is kept in the user data from
// WM_NCCREATE on, the usual way of binding a window to an object.
inline LRESULT CALLBACK RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* recorder = reinterpret_cast<Recorder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (recorder == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    recorder->received.push_back({message, wParam, lParam});
    if (recorder->answer)
        if (const auto result = recorder->answer(window, message, wParam, lParam))
            return *result;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Registers the recording class for as long as it lives.
class RecordingClass {
public:
    explicit RecordingClass(LPCWSTR name) : name_(name)
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordingProcedure;
        wc.lpszClassName = name;
        atom_ = RegisterClassW(&wc);
    }
    RecordingClass(const RecordingClass&) = delete;
    RecordingClass& operator=(const RecordingClass&) = delete;
    ~RecordingClass()
    {
        if (atom_ != 0)
            UnregisterClassW(name_, nullptr);
    }
    ATOM Atom() const { return atom_; }
    LPCWSTR Name() const { return name_; }

private:
    LPCWSTR name_;
    ATOM atom_ = 0;
};

// A window of the recording class on the calling thread, destroyed with the object if it is
// still there.
class TestWindow {
public:
    TestWindow(const RecordingClass& windowClass, Recorder& recorder)
        : handle_(CreateWindowExW(0, windowClass.Name(), u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), &recorder))
    {
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    ~TestWindow()
    {
        if (IsWindow(handle_))
            DestroyWindow(handle_);
    }
    HWND Get() const { return handle_; }

private:
    HWND handle_;
};

// Dispatches the calling thread's messages until `done` holds; false if it did not within a
// generous time.
inline bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Throws away whatever is left in the calling thread's queue, a pending WM_QUIT included.
inline void DiscardMessages()
{
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

} // namespace win32_test
