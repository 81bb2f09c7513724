// Changes and their reports: values hold at once, callbacks run later on the service's own
// notification thread, in the order of the changes, outside the service's locks.
#include "SimServiceFixture.h"

#include <gmock/gmock.h>

#include <thread>

namespace simtest {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::Field;

// Two different contexts let a test tell which change a report belongs to.
const GUID kContextA = {0x1111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kContextB = {0x4444, 0x5555, 0x6666, {8, 7, 6, 5, 4, 3, 2, 1}};

// GUID has no equality operator of its own in plain C++ terms that gMock could count on, so the
// comparison goes through IsEqualGUID.
MATCHER_P(IsGuid, expected, "")
{
    return IsEqualGUID(arg, expected);
}

// Provides two devices that are easy to tell apart: a six-channel one at half volume and one with
// default settings. Tests rely on the six channels and on the starting volume of 0.5.
class NotificationTest : public SimServiceTest {
protected:
    void SetUp() override
    {
        // The base fixture prepares the service first, because the devices are added to it right
        // after.
        SimServiceTest::SetUp();
        simaudio::DeviceDescription surround;
        surround.format = simaudio::MakeFloatFormat(6, 48000, true);
        surround.masterVolume = 0.5f;
        device0 = service.AddDevice(surround);
        device1 = service.AddDevice({});
    }

    std::uint32_t device0 = 0;
    std::uint32_t device1 = 0;
};

TEST_F(NotificationTest, MasterVolumeReportsArriveInOrderOnTheNotificationThread)
{
    // The changes below come both from the service directly and through the interface. Both routes
    // must feed the same ordered stream of reports.
    const auto volume = EndpointVolume(device0);
    ASSERT_EQ(volume->RegisterControlChangeNotify(&endpointEvents), S_OK);

    service.SetMasterVolume(device0, 0.25f, kContextA);
    float level = 0.0f;
    ASSERT_EQ(volume->GetMasterVolumeLevelScalar(&level), S_OK);
    EXPECT_EQ(level, 0.25f); // before any report need have arrived
    service.SetMute(device0, true, kContextB);
    ASSERT_EQ(volume->SetMasterVolumeLevelScalar(0.75f, &kContextA), S_OK);
    // Waits until the queued reports have been delivered. Reading the list earlier could find it
    // incomplete, since callbacks run on another thread.
    service.Flush();

    const auto reports = endpointEvents.Reports();
    ASSERT_EQ(reports.size(), 3u);
    // Comparing with the first report's thread shows that one thread made all the calls, and the
    // next check that it was not the test's own.
    EXPECT_THAT(reports, Each(Field(&EndpointReport::thread, reports[0].thread)));
    EXPECT_NE(reports[0].thread, std::this_thread::get_id());
    // Each report carries the complete state right after its change. The mute report still shows
    // volume 0.25, and the third shows 0.75 with the mute still on, even though all three may be
    // delivered after the last change.
    const struct {
        GUID context;
        BOOL muted;
        float volume;
    } expected[] = {{kContextA, FALSE, 0.25f}, {kContextB, TRUE, 0.25f}, {kContextA, TRUE, 0.75f}};
    for (std::size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THAT(reports[i].context, IsGuid(expected[i].context));
        EXPECT_EQ(reports[i].muted, expected[i].muted);
        EXPECT_EQ(reports[i].masterVolume, expected[i].volume);
        // Six entries for six channels, each still at 1.0, because changing the master volume does
        // not alter the channel volumes.
        EXPECT_THAT(reports[i].channelVolumes, ElementsAreArray(std::vector<float>(6, 1.0f)));
    }
}

TEST_F(NotificationTest, ReportsGoToEveryRegistrationOfThatDeviceOnly)
{
    const auto first = EndpointVolume(device0);
    const auto second = EndpointVolume(device0); // another object, the same device's list
    const auto other = EndpointVolume(device1);
    ASSERT_EQ(first->RegisterControlChangeNotify(&endpointEvents), S_OK);
    ASSERT_EQ(second->RegisterControlChangeNotify(&endpointEvents), S_OK);
    ASSERT_EQ(other->RegisterControlChangeNotify(&otherEndpointEvents), S_OK);

    service.SetMasterVolume(device0, 0.1f);
    service.Flush();

    // One change gives two reports because the same callback was registered twice, once through
    // each object. Registrations are not merged.
    EXPECT_EQ(endpointEvents.Reports().size(), 2u);
    EXPECT_TRUE(otherEndpointEvents.Reports().empty());
    // Each registration has to be taken back separately, so endpointEvents needs two calls.
    ASSERT_EQ(first->UnregisterControlChangeNotify(&endpointEvents), S_OK);
    ASSERT_EQ(second->UnregisterControlChangeNotify(&endpointEvents), S_OK);
    ASSERT_EQ(other->UnregisterControlChangeNotify(&otherEndpointEvents), S_OK);
}

TEST_F(NotificationTest, MuteIsReportedOnlyWhenItChanges)
{
    const auto volume = EndpointVolume(device0);
    ASSERT_EQ(volume->RegisterControlChangeNotify(&endpointEvents), S_OK);

    // The device starts unmuted. Of the four calls only the third changes anything: off to off,
    // off to off, off to on, on to on. The interface answers S_FALSE where nothing changed and
    // S_OK where it did.
    EXPECT_EQ(volume->SetMute(FALSE, nullptr), S_FALSE);
    service.SetMute(device0, false);
    EXPECT_EQ(volume->SetMute(TRUE, nullptr), S_OK);
    service.SetMute(device0, true);
    service.Flush();

    // Exactly one report may exist, and it must carry the new state.
    EXPECT_THAT(endpointEvents.Reports(), ElementsAre(Field(&EndpointReport::muted, TRUE)));
    EXPECT_TRUE(service.Mute(device0));
    ASSERT_EQ(volume->UnregisterControlChangeNotify(&endpointEvents), S_OK);
}

TEST_F(NotificationTest, ChangesFromManyThreadsAreAllReportedAndTheLastOneHolds)
{
    const auto volume = EndpointVolume(device0);
    ASSERT_EQ(volume->RegisterControlChangeNotify(&endpointEvents), S_OK);
    // Four threads with 50 changes each make 200 changes. The volumes run from 0 to 0.199, all
    // different and within the allowed range, so the last report can be matched to one particular
    // change.
    constexpr int kThreads = 4;
    constexpr int kChanges = 50;

    std::vector<std::thread> programs;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop goes on changing it while the thread runs.
        programs.emplace_back([this, t] {
            for (int i = 0; i < kChanges; ++i)
                service.SetMasterVolume(device0, static_cast<float>(t * kChanges + i) / 1000.0f);
        });
    }
    for (std::thread& program : programs)
        program.join();
    // Must come after the joins, so that it covers the changes of all the threads.
    service.Flush();

    const auto reports = endpointEvents.Reports();
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(kThreads * kChanges));
    // Holds only if changes are queued in the order in which they take effect. If a thread could
    // store its value and queue the report later, another thread's report might come last.
    EXPECT_EQ(reports.back().masterVolume, service.MasterVolume(device0));
    ASSERT_EQ(volume->UnregisterControlChangeNotify(&endpointEvents), S_OK);
}

TEST_F(NotificationTest, CallbackMayUnregisterItselfWhileBeingCalled)
{
    const auto volume = EndpointVolume(device0);
    // Unregisters from inside the callback. This would hang if the service held a lock during the
    // call that unregistering also needs.
    endpointEvents.onNotify = [&] {
        EXPECT_EQ(volume->UnregisterControlChangeNotify(&endpointEvents), S_OK);
    };
    ASSERT_EQ(volume->RegisterControlChangeNotify(&endpointEvents), S_OK);

    service.SetMasterVolume(device0, 0.3f);
    service.SetMasterVolume(device0, 0.6f);
    service.Flush();

    // The second change may already be queued when the first callback runs, yet it must not be
    // delivered once the registration is gone. The count is 1 whichever happens first.
    EXPECT_EQ(endpointEvents.Reports().size(), 1u);
    EXPECT_EQ(service.EndpointRegistrations(device0), 0u);
    // The reference belonging to the registration, and any taken for the time of the call, must
    // have been given back.
    EXPECT_EQ(endpointEvents.ForeignReferences(), 0);
}

TEST_F(NotificationTest, SessionReportsVolumeAndStateChangesInOrder)
{
    const auto control = SessionControl(device0);
    ASSERT_EQ(control->RegisterAudioSessionNotification(&sessionEvents), S_OK);

    service.SetSessionVolume(0.4f, false, kContextA);
    service.SetSessionState(AudioSessionStateActive);
    service.SetSessionState(AudioSessionStateActive); // no change, no report
    service.SetSessionVolume(0.9f, true, kContextB);
    // Starts with a value other than the expected one, so a GetState that wrote nothing would be
    // caught.
    AudioSessionState state = AudioSessionStateExpired;
    ASSERT_EQ(control->GetState(&state), S_OK);
    EXPECT_EQ(state, AudioSessionStateActive);
    service.Flush();

    using Kind = SessionReport::Kind;
    const auto reports = sessionEvents.Reports();
    // Four calls give three reports, because setting the active state a second time changes
    // nothing.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].kind, Kind::Volume);
    EXPECT_EQ(reports[0].volume, 0.4f);
    EXPECT_EQ(reports[0].mute, FALSE);
    EXPECT_THAT(reports[0].context, IsGuid(kContextA));
    EXPECT_EQ(reports[1].kind, Kind::State);
    EXPECT_EQ(reports[1].state, AudioSessionStateActive);
    EXPECT_EQ(reports[2].kind, Kind::Volume);
    EXPECT_EQ(reports[2].volume, 0.9f);
    EXPECT_EQ(reports[2].mute, TRUE);
    EXPECT_NE(reports[0].thread, std::this_thread::get_id());
    ASSERT_EQ(control->UnregisterAudioSessionNotification(&sessionEvents), S_OK);
}

TEST_F(NotificationTest, SimpleVolumeSettersKeepTheOtherValue)
{
    const auto manager =
        Activate<IAudioSessionManager>(*Device(device0).Get(), IID_IAudioSessionManager);
    // COM hands back this pointer with a reference the caller owns, so it goes straight into a
    // ComRef and need not be released by hand.
    ISimpleAudioVolume* out = nullptr;
    ASSERT_EQ(manager->GetSimpleAudioVolume(nullptr, 0, &out), S_OK);
    const auto simple = ComRef<ISimpleAudioVolume>::Adopt(out);
    const auto control = SessionControl(device0);
    ASSERT_EQ(control->RegisterAudioSessionNotification(&sessionEvents), S_OK);

    // The session starts at volume 1.0 and unmuted. Setting the mute must report 1.0 with mute on,
    // and setting the volume to 0.2 afterwards must report 0.2 with the mute still on.
    ASSERT_EQ(simple->SetMute(TRUE, &kContextA), S_OK);
    ASSERT_EQ(simple->SetMasterVolume(0.2f, &kContextB), S_OK);
    // A volume above 1.0 is refused and must not be reported, which is why only two reports are
    // expected.
    EXPECT_EQ(simple->SetMasterVolume(1.5f, nullptr), E_INVALIDARG);
    service.Flush();

    const auto reports = sessionEvents.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].volume, 1.0f);
    EXPECT_EQ(reports[0].mute, TRUE);
    EXPECT_EQ(reports[1].volume, 0.2f);
    EXPECT_EQ(reports[1].mute, TRUE);
    EXPECT_EQ(service.Session().volume, 0.2f);
    ASSERT_EQ(control->UnregisterAudioSessionNotification(&sessionEvents), S_OK);
}

TEST_F(NotificationTest, FlushFromACallbackIsRefused)
{
    const auto volume = EndpointVolume(device0);
    // Written on the notification thread and read only after the outer Flush has returned, by
    // which time the callback has finished.
    bool refused = false;
    endpointEvents.onNotify = [&] {
        try {
            // Flush waits for the reports to be delivered, and here it runs on the thread that
            // delivers them. It would wait for itself, so the service throws instead.
            service.Flush();
        } catch (const std::logic_error&) {
            refused = true;
        }
    };
    ASSERT_EQ(volume->RegisterControlChangeNotify(&endpointEvents), S_OK);
    service.SetMasterVolume(device0, 0.3f);
    service.Flush();
    EXPECT_TRUE(refused);
    ASSERT_EQ(volume->UnregisterControlChangeNotify(&endpointEvents), S_OK);
}

TEST_F(NotificationTest, OutOfRangeChangesAreRejected)
{
    const auto volume = EndpointVolume(device0);
    // Both values lie just outside the range of 0 to 1, one on each side.
    EXPECT_EQ(volume->SetMasterVolumeLevelScalar(1.01f, nullptr), E_INVALIDARG);
    EXPECT_EQ(volume->SetMasterVolumeLevelScalar(-0.01f, nullptr), E_INVALIDARG);
    // The service's own methods throw where the COM interface returns an error code. The exception
    // type separates a bad volume from an unknown device, and 7 is unknown because only two
    // devices were added.
    EXPECT_THROW(service.SetMasterVolume(device0, 1.5f), std::invalid_argument);
    EXPECT_THROW(service.SetMasterVolume(7, 0.5f), std::out_of_range);
    // Still the volume from SetUp, so none of the rejected calls changed anything.
    EXPECT_EQ(service.MasterVolume(device0), 0.5f);
}

} // namespace
} // namespace simtest
