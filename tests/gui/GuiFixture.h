// A fresh application object for each test of the window, with message boxes recorded rather
// than shown, and everything the run time keeps put back afterwards.
#pragma once

#include "MessageBoxRecorder.h"

#include "Classes.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "System.h"

#include <gtest/gtest.h>

#include <standin.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A hidden window of the test's thread whose messages go to `method`.
class THiddenWindow {
public:
    explicit THiddenWindow(TWndMethod method) : handle(AllocateHWnd(std::move(method))) {}
    ~THiddenWindow() { DeallocateHWnd(handle); }
    THiddenWindow(const THiddenWindow&) = delete;
    THiddenWindow& operator=(const THiddenWindow&) = delete;

    const HWND handle;
};

// Ends the application's loop after `timeout` unless it goes first: a thread of its own waits,
// then posts to a hidden window of the loop's thread, so that it works in either backend's loop.
class TLoopGuard {
public:
    explicit TLoopGuard(std::chrono::milliseconds timeout)
        : window_([this](TMessage& message) {
              if (message.Msg != ExpiredMessage)
                  return;
              expired_ = true;
              Application->Terminate();
          }),
          waiter_([this, timeout] {
              std::unique_lock lock(mutex_);
              if (!stop_.wait_for(lock, timeout, [this] { return stopped_; }))
                  PostMessageW(window_.handle, ExpiredMessage, 0, 0);
          })
    {
    }
    ~TLoopGuard()
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        stop_.notify_all();
        waiter_.join();
    }
    TLoopGuard(const TLoopGuard&) = delete;
    TLoopGuard& operator=(const TLoopGuard&) = delete;

    bool Expired() const { return expired_; }

private:
    static constexpr UINT ExpiredMessage = WM_USER + 100;

    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopped_ = false;
    bool expired_ = false;
    THiddenWindow window_;
    std::thread waiter_; // last: it uses all of the above
};

class GuiTest : public testing::Test {
protected:
    void SetUp() override
    {
        boxBeforeApplication_ = standin::SetMessageBoxHandler(nullptr);
        standin::SetMessageBoxHandler(boxBeforeApplication_);
        StartApplication();
    }

    // Ends the application, its forms and its leak report with it, and starts a fresh one, as
    // the next run of the program would.
    void RestartApplication()
    {
        application_.reset();
        StartApplication();
    }

    void TearDown() override
    {
        application_.reset();
        standin::SetMessageBoxHandler(boxBeforeApplication_);
        SetReportMemoryLeaksOnShutdown(false);
        SetWin32Version(savedMajor_, savedMinor_);
    }

    // Processes the application's messages until `done` holds or a generous time has passed.
    static bool ProcessMessagesUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Application->ProcessMessages();
        }
        return true;
    }

    // Runs the application's loop until it ends by itself, or ends it after a generous time;
    // false when it had to.
    static bool RunUntilEnded()
    {
        const TLoopGuard guard(std::chrono::seconds(20));
        Application->Run();
        return !guard.Expired();
    }

    static std::vector<UnicodeString> LinesOf(const TStrings& strings)
    {
        std::vector<UnicodeString> lines;
        for (int i = 0; i < strings.Count(); ++i)
            lines.push_back(strings.Get(i));
        return lines;
    }

    std::vector<TRecordedBox> boxes_;
    standin::MessageBoxHandler applicationBox_; // the box the application shows by itself
    std::unique_ptr<TApplication> application_;

private:
    void StartApplication()
    {
        application_ = std::make_unique<TApplication>(argc_, argv_);
        // Takes the place of the application's own box; the application puts back the handler
        // it found when it goes, so the recording lasts through its leak report.
        applicationBox_ = standin::SetMessageBoxHandler(
            [this](HWND, std::u16string_view text, std::u16string_view caption, UINT type) {
                boxes_.push_back({std::u16string(text), std::u16string(caption), type});
                return IDOK;
            });
    }

    standin::MessageBoxHandler boxBeforeApplication_;
    const DWORD savedMajor_ = Win32MajorVersion();
    const DWORD savedMinor_ = Win32MinorVersion();
    inline static int argc_ = 1;
    inline static char arg0_[] = "gui_tests";
    inline static char* argv_[] = {arg0_, nullptr};
};
