// SIGTERM and SIGINT end the program the way closing its window does.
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

INSTANTIATE_TEST_SUITE_P(TermAndInt, TerminationSignalTest, testing::Values(SIGTERM, SIGINT));

} // namespace
