// The seams the core's tests stand on, proven on each platform: on Linux the stand-in's, on
// Windows the test executables' own definitions in front of the system's functions. A seam
// that let calls slip past would make every test built on it pass for nothing.
#include <objbase.h>
#include <propidl.h>
#include <standin.h>

#include <gmock/gmock.h>

#include "MockMixerDriver.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing::Return;

// Holds one message box as the handler saw it. The strings are copies because the handler gets
// views, which need not stay valid once the call that showed the box has returned.
struct ShownBox {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};

// Installs a handler that records every box and answers `answer`, for as long as it lives.
class BoxRecorder {
public:
    // The handler captures this and appends to shown, so the recorder must stay at one address
    // while installed, which is why copying is deleted. Installing happens in the initialiser of
    // previous_, and the handler it replaces is kept there for the destructor.
    explicit BoxRecorder(int answer)
        : previous_(
              standin::SetMessageBoxHandler([this, answer](HWND owner, std::u16string_view text,
                                                           std::u16string_view caption, UINT type) {
                  shown.push_back({owner, std::u16string(text), std::u16string(caption), type});
                  return answer;
              }))
    {
    }
    // Puts back the handler that was there before. Recorders therefore have to end in the reverse
    // order of their making, or a handler whose recorder is gone would be installed again.
    ~BoxRecorder() { standin::SetMessageBoxHandler(std::move(previous_)); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    // Must stay declared before previous_: members are constructed in declaration order, so the
    // vector exists before the handler that writes to it is installed.
    std::vector<ShownBox> shown;

private:
    standin::MessageBoxHandler previous_;
};

TEST(MessageBoxSeam, TheInstalledHandlerAnswersInsteadOfTheSystem)
{
    BoxRecorder recorder(IDCANCEL);
    const std::u16string text = u"Volume not read";
    const std::u16string caption = u"Confirm";
    // A made-up handle that names no window. It is compared, never used, so the test needs no
    // window of its own.
    const HWND owner = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));

    EXPECT_EQ(MessageBoxW(owner, reinterpret_cast<LPCWSTR>(text.c_str()),
                          reinterpret_cast<LPCWSTR>(caption.c_str()), MB_OKCANCEL | MB_ICONERROR),
              IDCANCEL);

    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].owner, owner);
    EXPECT_EQ(recorder.shown[0].text, text);
    EXPECT_EQ(recorder.shown[0].caption, caption);
    // The cast gives both sides of the comparison the same unsigned type. The two flags are or-ed
    // together, and the handler has to receive the combination unchanged.
    EXPECT_EQ(recorder.shown[0].type, UINT(MB_OKCANCEL | MB_ICONERROR));
}

TEST(MessageBoxSeam, ABoxWithoutCaptionIsCaptionedError)
{
    BoxRecorder recorder(IDOK);
    const std::u16string text = u"Out of range";
    // A null caption is legal for MessageBoxW, which then titles the box "Error". The handler has
    // to see that text and not an empty caption.
    MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text.c_str()), nullptr, MB_OK);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].caption, u"Error");
}

TEST(MessageBoxSeam, InstallingHandsBackTheHandlerReplaced)
{
    const standin::MessageBoxHandler first = [](HWND, std::u16string_view, std::u16string_view,
                                                UINT) { return IDCANCEL; };
    const standin::MessageBoxHandler before = standin::SetMessageBoxHandler(first);
    // Puts the earlier handler back at once, and the return value shows what was installed in
    // between. Which handler it is gets proved by calling it: the answer IDCANCEL is the one first
    // gives.
    const standin::MessageBoxHandler replaced = standin::SetMessageBoxHandler(before);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced(nullptr, u"", u"", MB_OK), IDCANCEL);
}

TEST(MixerSeam, EveryMixerCallReachesTheInstalledDriverAsGiven)
{
    // Strict, so a call without an expectation fails the test instead of getting a default answer.
    // Constructing the mock is all the installing this test does.
    testing::StrictMock<MockMixerDriver> driver;
    HMIXER handle = nullptr;
    const HMIXER made = reinterpret_cast<HMIXER>(static_cast<UINT_PTR>(0x4D58));
    const HMIXEROBJ object = reinterpret_cast<HMIXEROBJ>(made);
    MIXERLINEW line{};
    MIXERLINECONTROLSW controls{};
    MIXERCONTROLDETAILS details{};

    EXPECT_CALL(driver, GetNumDevs()).WillOnce(Return(3u));
    // The arguments 2, 0x99 and 7 all differ, so two of them swapped on the way would not match.
    // The action writes through the caller's own pointer, which is how handle comes to equal made.
    EXPECT_CALL(driver, Open(&handle, 2u, DWORD_PTR(0x99), DWORD_PTR(7), DWORD(CALLBACK_WINDOW)))
        .WillOnce([made](LPHMIXER out, UINT, DWORD_PTR, DWORD_PTR, DWORD) {
            *out = made;
            return MMRESULT(MMSYSERR_NOERROR);
        });
    // The three queries below answer with three different error codes, so a result that was
    // replaced or mixed up between the functions would show.
    EXPECT_CALL(driver, GetLineInfo(object, &line, DWORD(MIXER_GETLINEINFOF_COMPONENTTYPE)))
        .WillOnce(Return(MMRESULT(MIXERR_INVALLINE)));
    EXPECT_CALL(driver, GetLineControls(object, &controls, DWORD(MIXER_GETLINECONTROLSF_ONEBYTYPE)))
        .WillOnce(Return(MMRESULT(MIXERR_INVALCONTROL)));
    EXPECT_CALL(driver, GetControlDetails(object, &details, DWORD(MIXER_GETCONTROLDETAILSF_VALUE)))
        .WillOnce(Return(MMRESULT(MMSYSERR_INVALPARAM)));
    EXPECT_CALL(driver, Close(made)).WillOnce(Return(MMRESULT(MMSYSERR_NOERROR)));

    EXPECT_EQ(mixerGetNumDevs(), 3u);
    EXPECT_EQ(mixerOpen(&handle, 2, 0x99, 7, CALLBACK_WINDOW), MMRESULT(MMSYSERR_NOERROR));
    EXPECT_EQ(handle, made);
    EXPECT_EQ(mixerGetLineInfoW(object, &line, MIXER_GETLINEINFOF_COMPONENTTYPE),
              MMRESULT(MIXERR_INVALLINE));
    EXPECT_EQ(mixerGetLineControlsW(object, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE),
              MMRESULT(MIXERR_INVALCONTROL));
    EXPECT_EQ(mixerGetControlDetailsW(object, &details, MIXER_GETCONTROLDETAILSF_VALUE),
              MMRESULT(MMSYSERR_INVALPARAM));
    EXPECT_EQ(mixerClose(made), MMRESULT(MMSYSERR_NOERROR));
}

TEST(MixerSeam, InstallingHandsBackTheDriverReplaced)
{
    MockMixerDriver outer;
    {
        // While inner lives it takes the calls, answering 1. Its end must bring outer back, which
        // then answers 2. Had outer not returned, its expectation would stay unmet.
        MockMixerDriver inner;
        EXPECT_CALL(inner, GetNumDevs()).WillOnce(Return(1u));
        EXPECT_EQ(mixerGetNumDevs(), 1u);
    }
    EXPECT_CALL(outer, GetNumDevs()).WillOnce(Return(2u));
    EXPECT_EQ(mixerGetNumDevs(), 2u);
}

TEST(TaskMemorySeam, CountsEveryBlockUntilItIsFreed)
{
    // Counts are compared with this starting value, since other blocks may already be live in the
    // process. Blocks are counted, not bytes: 16 bytes and 1 byte add one each, and freeing null
    // changes nothing.
    const std::size_t before = standin::LiveTaskMemoryBlocks();
    void* first = CoTaskMemAlloc(16);
    void* second = CoTaskMemAlloc(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(standin::LiveTaskMemoryBlocks(), before + 2);
    CoTaskMemFree(first);
    EXPECT_EQ(standin::LiveTaskMemoryBlocks(), before + 1);
    CoTaskMemFree(nullptr);
    EXPECT_EQ(standin::LiveTaskMemoryBlocks(), before + 1);
    CoTaskMemFree(second);
    EXPECT_EQ(standin::LiveTaskMemoryBlocks(), before);
}

// The core frees the strings in property values with PropVariantClear, which on Windows gives
// them back inside COM.
TEST(TaskMemorySeam, CountsABlockGivenBackByPropVariantClear)
{
    const std::size_t before = standin::LiveTaskMemoryBlocks();
    PROPVARIANT value;
    PropVariantInit(&value);
    // The type tag tells PropVariantClear that pwszVal is a string to be freed with the task
    // allocator. Without it the block would stay counted.
    value.vt = VT_LPWSTR;
    value.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(4 * sizeof(WCHAR)));
    ASSERT_NE(value.pwszVal, nullptr);
    value.pwszVal[0] = 0;
    EXPECT_EQ(standin::LiveTaskMemoryBlocks(), before + 1);
    EXPECT_EQ(PropVariantClear(&value), S_OK);
    EXPECT_EQ(standin::LiveTaskMemoryBlocks(), before);
}

} // namespace
