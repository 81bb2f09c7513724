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
#include <functional>
#include <memory>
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

class GuiTest : public testing::Test {
protected:
    void SetUp() override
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

    void TearDown() override
    {
        application_.reset();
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
    const DWORD savedMajor_ = Win32MajorVersion();
    const DWORD savedMinor_ = Win32MinorVersion();
    inline static int argc_ = 1;
    inline static char arg0_[] = "gui_tests";
    inline static char* argv_[] = {arg0_, nullptr};
};
