// The mixer calls are answered by the installed driver, or say that there is no mixer.
#include <standin.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using ::testing::Return;

namespace {

// Each mocked signature carries override, so a change to the driver interface fails to compile
// here instead of leaving a mock method that nothing calls.
class MockMixerDriver : public standin::MixerDriver {
public:
    MOCK_METHOD(UINT, GetNumDevs, (), (override));
    MOCK_METHOD(MMRESULT, Open, (LPHMIXER, UINT, DWORD_PTR, DWORD_PTR, DWORD), (override));
    MOCK_METHOD(MMRESULT, Close, (HMIXER), (override));
    MOCK_METHOD(MMRESULT, GetLineInfo, (HMIXEROBJ, LPMIXERLINEW, DWORD), (override));
    MOCK_METHOD(MMRESULT, GetLineControls, (HMIXEROBJ, LPMIXERLINECONTROLSW, DWORD), (override));
    MOCK_METHOD(MMRESULT, GetControlDetails, (HMIXEROBJ, LPMIXERCONTROLDETAILS, DWORD), (override));
};

// Makes an opaque handle out of a plain number. The tests only pass such handles on and compare
// them, so the number need not refer to anything, and 0 gives a null handle.
template <class Handle> Handle FakeHandle(ULONG_PTR value)
{
    return reinterpret_cast<Handle>(value);
}

// Puts the mock in place around each test. The mock is strict, so a driver call that a test has
// not announced with EXPECT_CALL fails that test instead of quietly returning a default.
class MixerCalls : public ::testing::Test {
protected:
    void SetUp() override { previous_ = standin::SetMixerDriver(&driver_); }
    // The driver is held by address and dies with the fixture, so the previous one has to be back
    // in place before then.
    void TearDown() override { standin::SetMixerDriver(previous_); }

    ::testing::StrictMock<MockMixerDriver> driver_;

private:
    standin::MixerDriver* previous_ = nullptr;
};

TEST_F(MixerCalls, GoToTheInstalledDriverUnchanged)
{
    HMIXER opened = nullptr;
    const auto mixer = FakeHandle<HMIXER>(0x10);
    const auto object = FakeHandle<HMIXEROBJ>(0x20);
    MIXERLINEW line{};
    MIXERLINECONTROLSW controls{};
    MIXERCONTROLDETAILS details{};
    const DWORD_PTR window = 0x30;

    // The expectations match exact arguments, and each call returns a different result. A call
    // routed to the wrong driver method, or a result replaced on the way back, therefore shows up
    // in the comparisons below.
    EXPECT_CALL(driver_, GetNumDevs()).WillOnce(Return(3u));
    EXPECT_CALL(driver_, Open(&opened, 2u, window, 77u, CALLBACK_WINDOW))
        .WillOnce(Return(MMSYSERR_ALLOCATED));
    EXPECT_CALL(driver_, Close(mixer)).WillOnce(Return(MMSYSERR_NOERROR));
    EXPECT_CALL(driver_, GetLineInfo(object, &line, MIXER_GETLINEINFOF_COMPONENTTYPE))
        .WillOnce(Return(MIXERR_INVALLINE));
    // Two flags are combined so that the test notices if the object type bit is masked off before
    // the driver sees the flags.
    EXPECT_CALL(driver_, GetLineControls(object, &controls,
                                         MIXER_GETLINECONTROLSF_ONEBYTYPE | MIXER_OBJECTF_HMIXER))
        .WillOnce(Return(MIXERR_INVALCONTROL));
    EXPECT_CALL(driver_, GetControlDetails(object, &details, MIXER_GETCONTROLDETAILSF_VALUE))
        .WillOnce(Return(MMSYSERR_INVALPARAM));

    EXPECT_EQ(mixerGetNumDevs(), 3u);
    EXPECT_EQ(mixerOpen(&opened, 2, window, 77, CALLBACK_WINDOW), MMSYSERR_ALLOCATED);
    EXPECT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
    EXPECT_EQ(mixerGetLineInfoW(object, &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MIXERR_INVALLINE);
    EXPECT_EQ(mixerGetLineControlsW(object, &controls,
                                    MIXER_GETLINECONTROLSF_ONEBYTYPE | MIXER_OBJECTF_HMIXER),
              MIXERR_INVALCONTROL);
    EXPECT_EQ(mixerGetControlDetailsW(object, &details, MIXER_GETCONTROLDETAILSF_VALUE),
              MMSYSERR_INVALPARAM);
}

TEST_F(MixerCalls, InstallingADriverGivesBackThePreviousOne)
{
    // No expectation is set because installing a driver must not call it. The second exchange also
    // takes this local mock out again before it goes out of scope.
    MockMixerDriver other;
    EXPECT_EQ(standin::SetMixerDriver(&other), &driver_);
    EXPECT_EQ(standin::SetMixerDriver(&driver_), &other);
}

TEST_F(MixerCalls, WithoutADriverThereIsNoMixer)
{
    // Takes out the mock that SetUp installed; TearDown still restores what was there before the
    // fixture.
    standin::SetMixerDriver(nullptr);
    HMIXER opened = nullptr;
    MIXERLINEW line{};
    MIXERLINECONTROLSW controls{};
    MIXERCONTROLDETAILS details{};
    // The flags decide how this one value is read: as a device number by default, or as a mixer
    // handle with MIXER_OBJECTF_HMIXER. That is why the same object yields MMSYSERR_BADDEVICEID in
    // one line case and MMSYSERR_INVALHANDLE in the other.
    const auto object = FakeHandle<HMIXEROBJ>(0);
    const struct {
        const char* name;
        // One callable type lets calls with different parameters share the table; the device count
        // is cast to MMRESULT to fit it.
        std::function<MMRESULT()> call;
        MMRESULT result;
    } cases[] = {
        {"count", [] { return static_cast<MMRESULT>(mixerGetNumDevs()); }, 0},
        {"open", [&] { return mixerOpen(&opened, 0, 0, 0, CALLBACK_NULL); }, MMSYSERR_BADDEVICEID},
        {"close", [] { return mixerClose(FakeHandle<HMIXER>(0x10)); }, MMSYSERR_INVALHANDLE},
        {"line by device",
         [&] { return mixerGetLineInfoW(object, &line, MIXER_GETLINEINFOF_COMPONENTTYPE); },
         MMSYSERR_BADDEVICEID},
        {"line by handle",
         [&] {
             return mixerGetLineInfoW(object, &line,
                                      MIXER_GETLINEINFOF_COMPONENTTYPE | MIXER_OBJECTF_HMIXER);
         },
         MMSYSERR_INVALHANDLE},
        {"controls",
         [&] { return mixerGetLineControlsW(object, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE); },
         MMSYSERR_BADDEVICEID},
        {"details",
         [&] { return mixerGetControlDetailsW(object, &details, MIXER_GETCONTROLDETAILSF_VALUE); },
         MMSYSERR_BADDEVICEID},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.result) << c.name;
}

} // namespace
