// Window classes, creation and destruction, per-window data, sent messages and the default
// procedure.
#include "test_window.h"

#include <mmsystem.h>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <set>
#include <thread>

using ::testing::ElementsAre;
using win32_test::Recorder;
using win32_test::RecordingClass;
using win32_test::TestWindow;

namespace {

// Registers the recording class anew for each test, since every test gets its own fixture object.
// A class that still has windows cannot be unregistered, so each test has to destroy its windows
// before the fixture goes.
class WindowLifetime : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without its class.
    void SetUp() override { ASSERT_NE(windowClass_.Atom(), 0); }
    // The message queue belongs to the thread, which the tests share, so leftovers would otherwise
    // reach the next test.
    void TearDown() override { win32_test::DiscardMessages(); }

    // The recorder's address is stored in the window, so the recorder must outlive it. Position
    // and size are four different numbers, so swapped ones can be told apart in the creation data.
    HWND Create(Recorder& recorder, HWND parent = HWND_MESSAGE)
    {
        return CreateWindowExW(0, windowClass_.Name(), u"name", 0, 1, 2, 3, 4, parent, nullptr,
                               GetModuleHandleW(nullptr), &recorder);
    }

    RecordingClass windowClass_{u"StandinLifetimeWindow"};
};

TEST_F(WindowLifetime, ClassNamesAreUniqueWithoutRegardToCase)
{
    // Same name as the fixture's class except for its case, so registration must report a
    // duplicate.
    WNDCLASSW wc{};
    wc.lpfnWndProc = win32_test::RecordingProcedure;
    wc.lpszClassName = u"standinlifetimewindow";
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    // The lookup at creation has to ignore case too, not just the duplicate check.
    Recorder recorder;
    HWND byOtherCase = CreateWindowExW(0, u"STANDINLIFETIMEWINDOW", u"", 0, 0, 0, 0, 0,
                                       HWND_MESSAGE, nullptr, nullptr, &recorder);
    EXPECT_NE(byOtherCase, nullptr);
    DestroyWindow(byOtherCase);
}

TEST_F(WindowLifetime, RegisterClassRefusesAnIncompleteClass)
{
    WNDCLASSW noName{};
    noName.lpfnWndProc = win32_test::RecordingProcedure;
    WNDCLASSW noProcedure{};
    noProcedure.lpszClassName = u"StandinNoProcedure";
    const WNDCLASSW* incomplete[] = {nullptr, &noName, &noProcedure};
    for (const WNDCLASSW* wc : incomplete) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(RegisterClassW(wc), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST_F(WindowLifetime, AClassWithWindowsCannotBeUnregistered)
{
    // Uses a class of its own because the test unregisters it by hand. The destructor then tries
    // once more, which merely fails, as the last check in this test shows.
    RecordingClass own(u"StandinUnregisterWindow");
    ASSERT_NE(own.Atom(), 0);
    Recorder recorder;
    HWND window = CreateWindowExW(0, own.Name(), u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                  &recorder);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(UnregisterClassW(own.Name(), nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    DestroyWindow(window);
    EXPECT_EQ(UnregisterClassW(own.Name(), nullptr), TRUE);
    EXPECT_EQ(UnregisterClassW(own.Name(), nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
}

TEST_F(WindowLifetime, CreationNeedsAKnownClassAndNoRealParent)
{
    Recorder recorder;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateWindowExW(0, u"StandinNoSuchClass", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // A number that no window in these tests has as its handle; it stands for an unknown parent.
    const auto notAWindow = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7777));
    EXPECT_EQ(Create(recorder, notAWindow), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // Both refusals come before WM_NCCREATE, so the procedure hears nothing of the failed
    // attempts.
    EXPECT_TRUE(recorder.received.empty());
}

TEST_F(WindowLifetime, CreationSendsNcCreateThenCreateWithTheCreationData)
{
    Recorder recorder;
    CREATESTRUCTW seen{};
    // Returning no value passes the message on to DefWindowProcW, whose TRUE for WM_NCCREATE lets
    // creation continue.
    recorder.answer = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        // Copies the structure while the message is being handled, as the pointer in lParam is
        // only good for that long.
        if (message == WM_CREATE)
            seen = *reinterpret_cast<const CREATESTRUCTW*>(lParam);
        return std::nullopt;
    };
    HWND window = Create(recorder);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_THAT(recorder.Messages(), ElementsAre(WM_NCCREATE, WM_CREATE));
    EXPECT_EQ(seen.lpCreateParams, &recorder);
    EXPECT_EQ(std::u16string_view(seen.lpszClass), u"StandinLifetimeWindow");
    EXPECT_EQ(std::u16string_view(seen.lpszName), u"name");
    EXPECT_EQ(seen.hwndParent, HWND_MESSAGE);
    EXPECT_EQ(seen.x, 1);
    EXPECT_EQ(seen.cy, 4);
    DestroyWindow(window);
}

TEST_F(WindowLifetime, AProcedureCanRefuseCreation)
{
    // Refusing at WM_NCCREATE takes FALSE and is followed by WM_NCDESTROY alone. Refusing at
    // WM_CREATE takes -1, and by then the window is far enough along to get WM_DESTROY as well.
    const struct {
        UINT refusedAt;
        LRESULT answer;
        std::vector<UINT> sequence;
    } cases[] = {
        {WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
        {WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        // Creation returns null when refused, so the handle has to be caught inside the procedure
        // to check that it is dead afterwards.
        HWND seenWindow = nullptr;
        recorder.answer = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            seenWindow = window;
            if (message == c.refusedAt)
                return c.answer;
            return std::nullopt;
        };
        EXPECT_EQ(Create(recorder), nullptr) << c.refusedAt;
        EXPECT_EQ(recorder.Messages(), c.sequence) << c.refusedAt;
        EXPECT_FALSE(IsWindow(seenWindow)) << c.refusedAt;
    }
}

TEST_F(WindowLifetime, DestroySendsDestroyThenNcDestroyAndEndsTheHandle)
{
    Recorder recorder;
    HWND window = Create(recorder);
    ASSERT_NE(window, nullptr);
    // Drops the creation messages so that only those of the destruction are compared.
    recorder.received.clear();
    EXPECT_EQ(DestroyWindow(window), TRUE);
    EXPECT_THAT(recorder.Messages(), ElementsAre(WM_DESTROY, WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(window));
    // The handle is already dead, so a second destruction is an error here, unlike the nested one
    // in the next test.
    EXPECT_EQ(DestroyWindow(window), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowLifetime, DestroyingAgainWhileBeingDestroyedIsHarmless)
{
    Recorder recorder;
    BOOL nested = FALSE;
    // Calls DestroyWindow from within WM_DESTROY. The inner call must succeed without sending the
    // message again, or the two would call each other without end; the recorded sequence shows
    // each message once.
    recorder.answer = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_DESTROY)
            nested = DestroyWindow(window);
        return std::nullopt;
    };
    HWND window = Create(recorder);
    ASSERT_NE(window, nullptr);
    recorder.received.clear();
    EXPECT_EQ(DestroyWindow(window), TRUE);
    EXPECT_EQ(nested, TRUE);
    EXPECT_THAT(recorder.Messages(), ElementsAre(WM_DESTROY, WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowLifetime, AWindowWhoseProcedureRaisesOnTheWayOutIsGoneAllTheSame)
{
    Recorder recorder;
    // The exception leaves the procedure in the middle of destruction and must reach the caller of
    // DestroyWindow, yet the window still has to be removed.
    recorder.answer = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_DESTROY)
            throw 42;
        return std::nullopt;
    };
    HWND window = Create(recorder);
    ASSERT_NE(window, nullptr);
    EXPECT_THROW(DestroyWindow(window), int);
    EXPECT_FALSE(IsWindow(window));
    // Posting must fail as well, so no message can be queued for the dead window.
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
}

TEST_F(WindowLifetime, OnlyTheOwningThreadMayDestroyAWindow)
{
    Recorder recorder;
    // Declared after the recorder and so destroyed first; the recorder is still alive when the
    // window's destructor sends it WM_DESTROY.
    TestWindow window(windowClass_, recorder);
    // Starts as TRUE so that the later FALSE can only come from the other thread's call.
    BOOL destroyed = TRUE;
    DWORD error = 0;
    std::thread([&] {
        destroyed = DestroyWindow(window.Get());
        // The last error is kept per thread, so it has to be read here and carried out.
        error = GetLastError();
    }).join();
    EXPECT_EQ(destroyed, FALSE);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(window.Get()));
}

TEST_F(WindowLifetime, HandlesAreNeverReused)
{
    // Each window is destroyed before the next is created, which is when a handle would be reused.
    // A repeated handle would collapse in the set and leave fewer than 50.
    std::set<HWND> handles;
    for (int i = 0; i < 50; ++i) {
        Recorder recorder;
        HWND window = Create(recorder);
        ASSERT_NE(window, nullptr);
        handles.insert(window);
        DestroyWindow(window);
    }
    EXPECT_EQ(handles.size(), 50u);
    for (HWND window : handles)
        EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowLifetime, UserDataIsKeptPerWindowAndVisibleFromAnyThread)
{
    Recorder recorder;
    TestWindow first(windowClass_, recorder);
    TestWindow second(windowClass_, recorder);
    // The call returns the old value, which is the recorder's address stored during WM_NCCREATE.
    // Until it is put back, no message may reach this window, because the procedure would treat 42
    // as a recorder's address.
    EXPECT_EQ(SetWindowLongPtrW(first.Get(), GWLP_USERDATA, 42),
              reinterpret_cast<LONG_PTR>(&recorder));
    EXPECT_EQ(GetWindowLongPtrW(first.Get(), GWLP_USERDATA), 42);
    EXPECT_EQ(GetWindowLongPtrW(second.Get(), GWLP_USERDATA),
              reinterpret_cast<LONG_PTR>(&recorder));
    LONG_PTR seenElsewhere = 0;
    std::thread([&] { seenElsewhere = GetWindowLongPtrW(first.Get(), GWLP_USERDATA); }).join();
    EXPECT_EQ(seenElsewhere, 42);
    // The recording procedure needs its recorder back for WM_DESTROY.
    SetWindowLongPtrW(first.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&recorder));
}

TEST_F(WindowLifetime, WindowLongsRefuseUnknownWindowsAndIndexes)
{
    Recorder recorder;
    TestWindow window(windowClass_, recorder);
    const auto notAWindow = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7777));
    const struct {
        HWND window;
        int index;
        DWORD error;
    } cases[] = {
        {notAWindow, GWLP_USERDATA, ERROR_INVALID_WINDOW_HANDLE},
        {window.Get(), -1234, ERROR_INVALID_INDEX},
    };
    // 0 is also a legitimate stored value, so only the last error tells a failure apart, and it is
    // cleared before each call.
    for (const auto& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetWindowLongPtrW(c.window, c.index), 0);
        EXPECT_EQ(GetLastError(), c.error);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(SetWindowLongPtrW(c.window, c.index, 5), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// Never touches the user data, and its 777 for WM_USER cannot be mistaken for the default answer
// of 0.
LRESULT CALLBACK ReplacementProcedure(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_USER ? 777 : 0;
}

TEST_F(WindowLifetime, TheProcedureCanBeReplaced)
{
    Recorder recorder;
    TestWindow window(windowClass_, recorder);
    // Replacing the procedure returns the former one, which a caller needs in order to restore it
    // or pass messages on.
    const LONG_PTR previous = SetWindowLongPtrW(window.Get(), GWLP_WNDPROC,
                                                reinterpret_cast<LONG_PTR>(ReplacementProcedure));
    EXPECT_EQ(previous, reinterpret_cast<LONG_PTR>(win32_test::RecordingProcedure));
    EXPECT_EQ(GetWindowLongPtrW(window.Get(), GWLP_WNDPROC),
              reinterpret_cast<LONG_PTR>(ReplacementProcedure));
    recorder.received.clear();
    EXPECT_EQ(SendMessageW(window.Get(), WM_USER, 0, 0), 777);
    // The old procedure records everything it receives, so an empty list proves that it was
    // bypassed.
    EXPECT_TRUE(recorder.received.empty());
}

TEST_F(WindowLifetime, SendMessageCallsTheProcedureOnTheOwningThread)
{
    Recorder recorder;
    // Doubles wParam, so 21 comes back as 42, which shows that the argument reached the procedure
    // and its answer reached the sender.
    recorder.answer = [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER + 5)
            return static_cast<LRESULT>(wParam * 2);
        return std::nullopt;
    };
    TestWindow window(windowClass_, recorder);
    recorder.received.clear();
    EXPECT_EQ(SendMessageW(window.Get(), WM_USER + 5, 21, 0), 42);
    EXPECT_THAT(recorder.WParamsOf(WM_USER + 5), ElementsAre(21u));

    // Starts at -1 so that the 0 must come from the refused call.
    LRESULT fromOtherThread = -1;
    DWORD error = 0;
    std::thread([&] {
        fromOtherThread = SendMessageW(window.Get(), WM_USER + 5, 1, 0);
        error = GetLastError();
    }).join();
    EXPECT_EQ(fromOtherThread, 0);
    EXPECT_EQ(error, ERROR_NOT_SUPPORTED);
    // Still only the first message: the send from the other thread was refused without running the
    // procedure.
    EXPECT_EQ(recorder.WParamsOf(WM_USER + 5).size(), 1u);

    const auto notAWindow = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7777));
    EXPECT_EQ(SendMessageW(notAWindow, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowLifetime, DefaultProcedureAnswers)
{
    Recorder recorder;
    TestWindow window(windowClass_, recorder);
    const struct {
        UINT message;
        LRESULT result;
    } cases[] = {
        {WM_NCCREATE, TRUE},         {WM_CREATE, 0}, {WM_DESTROY, 0}, {WM_USER + 9, 0},
        {MM_MIXM_CONTROL_CHANGE, 0},
    };
    // Calls the default procedure directly, past the recorder. WM_DESTROY is just a notification
    // here, so the window must still exist afterwards.
    for (const auto& c : cases)
        EXPECT_EQ(DefWindowProcW(window.Get(), c.message, 1, 2), c.result) << c.message;
    EXPECT_TRUE(IsWindow(window.Get()));
    // WM_CLOSE is the one message here whose default handling ends the window. The TestWindow
    // destructor checks IsWindow first and so does not destroy it again.
    EXPECT_EQ(DefWindowProcW(window.Get(), WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(window.Get())) << "the default answer to WM_CLOSE destroys the window";
}

} // namespace
