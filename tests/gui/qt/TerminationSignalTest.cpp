// SIGTERM and SIGINT end the program the way closing its window does.
#include "ScopedEnvironment.h"
#include "WindowFixture.h"

#include "TerminationSignals.h"

#include <csignal>

namespace {

class TerminationSignalTest : public WindowTest, public testing::WithParamInterface<int> {};

TEST_P(TerminationSignalTest, ClosesTheWindowAndEndsTheLoop)
{
    AddDevice(u"Speakers", 0.75f);
    const TTerminationSignals terminationSignals;
    TForm1* form = CreateForm1();
    bool shown = false;
    THiddenWindow window([&](TMessage&) {
        shown = form->Visible();
        std::raise(GetParam());
    });
    PostMessageW(window.handle, WM_USER, 0, 0);
    EXPECT_TRUE(RunUntilEnded());
    EXPECT_TRUE(shown);
    EXPECT_FALSE(form->Visible());
}

// The request comes while the start-up search runs (from its first message processing): the
// search stops there, no component is made, the window is never shown, and the program ends
// without a leak report.
TEST_P(TerminationSignalTest, DuringTheSearchEndsStartUpThere)
{
    for (int i = 0; i < 50; ++i)
        windowsFolder_.AddFile("f" + std::to_string(i) + "/other.dll");
    windowsFolder_.AddFile("MMDevAPI.dll");
    AddDevice(u"Speakers", 0.75f);
    const TTerminationSignals terminationSignals;
    THiddenWindow window([this](TMessage&) { std::raise(GetParam()); });
    PostMessageW(window.handle, WM_USER, 0, 0);
    TForm1* form = CreateForm1();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(LinesOf(form->Memo1->Lines()),
              (std::vector<UnicodeString>{u"WinVersion: 6.1", u"MMDevAPI: ", u"----"}));
    EXPECT_EQ(ComponentCount(form), 0);
    Application->Run();
    EXPECT_FALSE(form->Visible());
    application_.reset();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(LiveObjectReport(), u"");
}

// The request comes while the components are made: with no Windows folder the search processes
// no message, so the first processing is after component 0. Start-up stops there, the window is
// never shown, and what was made is freed without a leak report.
TEST_P(TerminationSignalTest, DuringTheConstructionOfTheComponentsEndsStartUpThere)
{
    constexpr int kDevices = 100;
    const ScopedEnvironment noFolder("Windir", "/nonexistent/windows");
    for (int i = 0; i < kDevices; ++i)
        AddDevice(u"Speakers " + UIntToStr(static_cast<std::uint32_t>(i)), 0.75f);
    const TTerminationSignals terminationSignals;
    THiddenWindow window([this](TMessage&) { std::raise(GetParam()); });
    PostMessageW(window.handle, WM_USER, 0, 0);
    TForm1* form = CreateForm1();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_GE(ComponentCount(form), 1);
    EXPECT_LT(ComponentCount(form), kDevices);
    EXPECT_TRUE(Lines(form).empty());
    Application->Run();
    EXPECT_FALSE(form->Visible());
    application_.reset();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(LiveObjectReport(), u"");
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, TerminationSignalTest, testing::Values(SIGTERM, SIGINT));

} // namespace
