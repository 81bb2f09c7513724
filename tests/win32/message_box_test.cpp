/*
 * Checks how message boxes reach a handler installed by the program, and what happens when there
 * is none. The handlers note what they were given in locals of the test, or give a telling number
 * as the answer, which must come back as the result of the call. The installed handler is shared
 * state, so the fixture takes it out before a test and puts it back afterwards.
 */
#include <standin.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Every test starts without a handler and leaves the one it found.
class MessageBox : public ::testing::Test {
protected:
    void SetUp() override { previous_ = standin::SetMessageBoxHandler({}); }
    void TearDown() override { standin::SetMessageBoxHandler(previous_); }

private:
    standin::MessageBoxHandler previous_;
};

struct Shown {
    HWND owner = nullptr;
    std::u16string text;
    std::u16string caption;
    UINT type = 0;
};

TEST_F(MessageBox, TheHandlerShowsTheBoxAndGivesTheAnswer)
{
    Shown shown;
    standin::SetMessageBoxHandler(
        [&](HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
            // The views are copied into strings because the checks run after the call that lent
            // them is over.
            shown = {owner, std::u16string(text), std::u16string(caption), type};
            return IDCANCEL;
        });
    const auto owner = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x4242));
    EXPECT_EQ(MessageBoxW(owner, u"Mute reading failed", u"Confirm", MB_OKCANCEL | MB_ICONWARNING),
              IDCANCEL);
    EXPECT_EQ(shown.owner, owner);
    EXPECT_EQ(shown.text, u"Mute reading failed");
    EXPECT_EQ(shown.caption, u"Confirm");
    EXPECT_EQ(shown.type, MB_OKCANCEL | MB_ICONWARNING);
}

TEST_F(MessageBox, AMissingCaptionIsErrorAndAMissingTextEmpty)
{
    Shown shown;
    standin::SetMessageBoxHandler(
        [&](HWND, std::u16string_view text, std::u16string_view caption, UINT) {
            shown.text = text;
            shown.caption = caption;
            return IDOK;
        });
    MessageBoxW(nullptr, nullptr, nullptr, MB_OK);
    EXPECT_EQ(shown.text, u"");
    EXPECT_EQ(shown.caption, u"Error");
}

TEST_F(MessageBox, InstallingAHandlerGivesBackThePreviousOne)
{
    standin::SetMessageBoxHandler(
        [](HWND, std::u16string_view, std::u16string_view, UINT) { return 11; });
    const auto first = standin::SetMessageBoxHandler(
        [](HWND, std::u16string_view, std::u16string_view, UINT) { return 22; });
    ASSERT_TRUE(first);
    // Calling the returned handler directly tells by its number which one came back.
    EXPECT_EQ(first(nullptr, u"", u"", 0), 11);
    const auto second = standin::SetMessageBoxHandler({});
    ASSERT_TRUE(second);
    EXPECT_EQ(second(nullptr, u"", u"", 0), 22);
}

TEST_F(MessageBox, AHandlerMayShowAnotherBox)
{
    int shown = 0;
    standin::SetMessageBoxHandler([&](HWND, std::u16string_view text, std::u16string_view, UINT) {
        ++shown;
        // The outer box makes the handler call itself through the inner one, which answers
        // IDCANCEL; adding 10 shows that the answer passed through both levels.
        if (text == u"outer")
            return MessageBoxW(nullptr, u"inner", u"Confirm", MB_OK) + 10;
        return IDCANCEL;
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"outer", u"Confirm", MB_OK), IDCANCEL + 10);
    EXPECT_EQ(shown, 2);
}

TEST_F(MessageBox, WithoutAHandlerTheBoxGoesToStandardError)
{
    ::testing::internal::CaptureStderr();
    const int answer = MessageBoxW(nullptr, u"Grüße aus 🎵", u"Confirm", MB_OKCANCEL);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    // The literal is split because a hex escape takes in every hex digit after it, and the "e"
    // would count as one.
    EXPECT_EQ(written, "Confirm: Gr\xC3\xBC\xC3\x9F"
                       "e aus \xF0\x9F\x8E\xB5\n");
}

} // namespace
