// FindWindowExW: walking the message-only and the top-level windows.
#include "test_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

using ::testing::ElementsAre;
using win32_test::Recorder;
using win32_test::RecordingClass;

namespace {

// Checks which windows FindWindowExW returns, and in what order, by creating real windows and
// collecting the handles it yields. Tests create windows through Make, which records each handle
// for TearDown to destroy, and then compare the list from Walk with the expected handles. Most
// tests mix in windows that must not match, so a search that ignores a criterion fails the exact
// comparison.
class WindowSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(found_.Atom(), 0);
        ASSERT_NE(other_.Atom(), 0);
    }
    void TearDown() override
    {
        // Some tests destroy a window themselves; the second DestroyWindow then just fails, and
        // its result is ignored.
        for (HWND window : made_)
            DestroyWindow(window);
    }

    HWND Make(const RecordingClass& windowClass, LPCWSTR name, HWND parent = HWND_MESSAGE)
    {
        HWND window = CreateWindowExW(0, windowClass.Name(), name, 0, 0, 0, 0, 0, parent, nullptr,
                                      nullptr, &recorder_);
        made_.push_back(window);
        return window;
    }

    // Every window FindWindowExW walks through for the query, from the first on.
    static std::vector<HWND> Walk(HWND parent, LPCWSTR className, LPCWSTR windowName)
    {
        std::vector<HWND> windows;
        // Each handle found becomes the starting point of the next call, so the search resumes
        // behind it; null starts at the first window and also ends the loop.
        for (HWND window = nullptr;
             (window = FindWindowExW(parent, window, className, windowName)) != nullptr;)
            windows.push_back(window);
        return windows;
    }

    RecordingClass found_{u"StandinSearchedWindow"};
    RecordingClass other_{u"StandinOtherWindow"};
    Recorder recorder_;
    std::vector<HWND> made_;
};

TEST_F(WindowSearch, WalksTheMessageOnlyWindowsOfAClassInCreationOrder)
{
    HWND first = Make(found_, u"");
    Make(other_, u"");
    HWND second = Make(found_, u"");
    // A null parent makes this one top-level, so the message-only walk must skip it although its
    // class matches.
    Make(found_, u"", nullptr);
    HWND third = Make(found_, u"");
    EXPECT_THAT(Walk(HWND_MESSAGE, found_.Name(), nullptr), ElementsAre(first, second, third));
}

TEST_F(WindowSearch, TopLevelWindowsAreAListOfTheirOwn)
{
    Make(found_, u"");
    HWND topLevel = Make(found_, u"", nullptr);
    EXPECT_THAT(Walk(nullptr, found_.Name(), nullptr), ElementsAre(topLevel));
}

TEST_F(WindowSearch, MatchesClassAndWindowNameWithoutRegardToCase)
{
    // Each decoy shares one criterion with the query: this one the class, the last one the title.
    Make(found_, u"Volume");
    HWND named = Make(found_, u"Hidden Window");
    Make(other_, u"Hidden Window");
    EXPECT_THAT(Walk(HWND_MESSAGE, u"standinsearchedwindow", u"HIDDEN window"), ElementsAre(named));
}

TEST_F(WindowSearch, FindsWindowsOfOtherThreadsButNotDestroyedOnes)
{
    std::promise<HWND> made;
    std::promise<void> done;
    std::thread owner([&] {
        // Not made through Make: only the creating thread can destroy a window, so TearDown could
        // not, and made_ has no lock.
        HWND window = CreateWindowExW(0, found_.Name(), u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      nullptr, nullptr);
        made.set_value(window);
        done.get_future().wait();
        DestroyWindow(window);
    });
    HWND foreign = made.get_future().get();
    HWND destroyed = Make(found_, u"");
    DestroyWindow(destroyed);
    HWND kept = Make(found_, u"");
    // Walk before releasing the owner, which destroys its window as soon as done is set.
    const auto walked = Walk(HWND_MESSAGE, found_.Name(), nullptr);
    done.set_value();
    owner.join();
    EXPECT_THAT(walked, ElementsAre(foreign, kept));
}

TEST_F(WindowSearch, RefusesAnUnknownClassOrStartingWindow)
{
    HWND window = Make(found_, u"");
    DestroyWindow(window);
    const struct {
        const char* name;
        HWND parent;
        HWND after;
        LPCWSTR className;
        DWORD error;
    } cases[] = {
        {"unknown class", HWND_MESSAGE, nullptr, u"StandinNeverRegistered",
         ERROR_CANNOT_FIND_WND_CLASS},
        {"destroyed starting window", HWND_MESSAGE, window, nullptr, ERROR_INVALID_WINDOW_HANDLE},
        {"destroyed parent", window, nullptr, nullptr, ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const auto& c : cases) {
        // Clears the previous case's error, so a stale code cannot satisfy the check below.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(FindWindowExW(c.parent, c.after, c.className, nullptr), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

} // namespace
