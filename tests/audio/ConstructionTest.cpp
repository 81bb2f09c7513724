// Modern construction and destruction of TAudioVolume on the simulated audio service.
#include "AudioVolume.h"

#include "AudioVolumeTestAccess.h"
#include "MessagePump.h"
#include "ModernAudioFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using simaudio::Call;
using Access = TAudioVolumeTestAccess;

// Windows searches the message-only windows of every process on the desktop, tests running
// alongside this one included; the stand-in knows only this process's.
bool OwnedByThisProcess(HWND window)
{
#ifdef _WIN32
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
#else
    return window != nullptr;
#endif
}

// This process's message-only windows of the hidden-window class that exist right now.
int HiddenWindowCount()
{
    int count = 0;
    // Each window found becomes the starting point of the next search, so the walk visits every
    // match once and ends on null. Windows of other processes are stepped over but not counted.
    for (HWND window = nullptr;
         (window = FindWindowExW(HWND_MESSAGE, window, AsWide(HiddenWindowClass), nullptr));)
        count += OwnedByThisProcess(window) ? 1 : 0;
    return count;
}

// Fixture with three render devices in different formats. The order in which they are added gives
// the indexes 0 to 2 that the tests and the failure table use.
class Construction : public ModernAudioFixture {
protected:
    void SetUp() override
    {
        ModernAudioFixture::SetUp();
        AddDevice(u"Speakers (USB Audio)");
        AddDevice(u"Headset Earphone", simaudio::MakePcmFormat(2, 44100, 16, false));
        AddDevice(u"HDMI Output", simaudio::MakeFloatFormat(6, 48000, true));
    }
};

// Construction binds the default session but selects no device. That is why three names are known
// while the selected name is empty, the channel count is 0 and no endpoint volume or master meter
// is held.
TEST_F(Construction, EnumeratesNamesAndBindsTheDefaultSession)
{
    auto component = std::make_unique<TAudioVolume>(nullptr);
    EXPECT_TRUE(component->Ready());
    EXPECT_FALSE(component->WindowXPMode());
    EXPECT_EQ(component->AudioDeviceCount(), 3u);
    EXPECT_EQ(
        component->DeviceNames(),
        (std::vector<UnicodeString>{u"Speakers (USB Audio)", u"Headset Earphone", u"HDMI Output"}));
    EXPECT_EQ(component->DeviceName(), u"");
    EXPECT_EQ(component->Channels(), 0u);
    EXPECT_EQ(Access::MixerId(*component), 0u);
    EXPECT_FALSE(Access::HoldsEndpointVolume(*component));
    EXPECT_FALSE(Access::HoldsMasterMeter(*component));
    EXPECT_FALSE(Access::VolumePending(*component));
    EXPECT_FALSE(Access::MutePending(*component));
    EXPECT_NE(Access::Window(*component), nullptr);
    EXPECT_EQ(service.SessionRegistrations(), 1u);
    // This meter is activated during construction even though the check above finds no master
    // meter held.
    EXPECT_EQ(service.CallCount(Call::ActivateMeter), 1u);

    // Destroyed by hand so that the teardown can be inspected inside the test. The session
    // callback is withdrawn once; no control-change callback is, because no device was ever
    // selected.
    component.reset();
    EXPECT_EQ(service.CallCount(Call::UnregisterSessionNotification), 1u);
    EXPECT_EQ(service.CallCount(Call::UnregisterControlChangeNotify), 0u);
    EXPECT_EQ(HiddenWindowCount(), 0);
    ExpectAllReleased();
}

// Nothing is shared between components here: two of them mean two registrations on one session and
// two hidden windows.
TEST_F(Construction, ComponentsMadeOneAfterAnotherEachRegisterWithTheSameSession)
{
    TAudioVolume first(nullptr);
    TAudioVolume second(nullptr);
    EXPECT_EQ(service.SessionRegistrations(), 2u);
    EXPECT_EQ(HiddenWindowCount(), 2);
}

TEST_F(Construction, ComponentsThatEnumeratedTheSameNamesKeepOneCopyOfThem)
{
    const std::vector<UnicodeString> names{u"Speakers (USB Audio)", u"Headset Earphone",
                                           u"HDMI Output"};
    // Held by pointer so that it can be destroyed before the component that shares its names.
    auto first = std::make_unique<TAudioVolume>(nullptr);
    TAudioVolume second(nullptr);
    // Same count, another last name.
    service.SetDeviceState(2, DEVICE_STATE_DISABLED);
    AddDevice(u"Line In");
    // Enumerates after the swap and still finds three devices, so a comparison by count alone
    // would wrongly accept its list. The two earlier components keep the names they read before
    // the change.
    TAudioVolume third(nullptr);

    EXPECT_TRUE(second.ShareDeviceNames(*first));
    EXPECT_TRUE(Access::SharesDeviceNames(second, *first));
    // A refused share leaves the component with its own list, as the unchanged names below
    // confirm.
    EXPECT_FALSE(third.ShareDeviceNames(*first));
    EXPECT_FALSE(Access::SharesDeviceNames(third, *first));
    EXPECT_EQ(third.DeviceNames(), (std::vector<UnicodeString>{u"Speakers (USB Audio)",
                                                               u"Headset Earphone", u"Line In"}));

    // The copy outlives the component it came from.
    first.reset();
    EXPECT_EQ(second.DeviceNames(), names);
    EXPECT_TRUE(second.SelectDevice(1));
    EXPECT_EQ(second.DeviceName(), u"Headset Earphone");
    // Selecting the device that is already selected returns false, so the result reports a change
    // and not merely a valid index.
    EXPECT_FALSE(second.SelectDevice(1));
}

// One row of the failure table: the service call to break, what it returns, and what the
// constructor must then raise and undo.
struct FailingStep {
    Call call;
    // Empty where the row does not single out a device. Otherwise it is the zero-based index that
    // also ends the expected text, as in "device #1".
    std::optional<std::uint32_t> device;
    // Some rows use S_FALSE, which is a success code. The constructor must still treat it as a
    // failure, so testing with SUCCEEDED would not be enough at those steps.
    HRESULT result;
    const char16_t* message;
    bool sessionRegistered; // the teardown withdraws it
};

// Inherits the three devices, so rows that name device 0, 1 or 2 have something to fail on.
class ConstructionFailure : public Construction,
                            public ::testing::WithParamInterface<FailingStep> {};

TEST_P(ConstructionFailure, RaisesItsTextAndTakesDownWhatWasBuilt)
{
    const FailingStep& step = GetParam();
    // Has to be armed before the component exists, since the calls under test are made by its
    // constructor.
    service.Fail(step.call, step.result, step.device);
    try {
        // When a constructor throws, the destructor of that object does not run. The checks after
        // the catch therefore depend on what the constructor and the already built bases and
        // members clean up.
        TAudioVolume component(nullptr);
        ADD_FAILURE() << "construction succeeded";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), step.message);
    }
    EXPECT_EQ(HiddenWindowCount(), 0);
    // Withdrawal is expected from the registration step onwards, including when registration
    // itself returned an error. Rows that fail earlier must not withdraw anything.
    EXPECT_EQ(service.CallCount(Call::UnregisterSessionNotification),
              step.sessionRegistered ? 1u : 0u);
    ExpectAllReleased();
}

// The flag turns from false to true at RegisterSessionNotification. A new row for an earlier step
// needs false, and one for a later step needs true.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, ConstructionFailure,
    ::testing::Values(
        FailingStep{Call::CreateEnumerator,
                    {},
                    E_FAIL,
                    u"Error : Unable to instantiate device enumerator",
                    false},
        FailingStep{Call::EnumAudioEndpoints,
                    {},
                    E_OUTOFMEMORY,
                    u"Error : Unable to retrieve device collection",
                    false},
        FailingStep{Call::EnumAudioEndpoints,
                    {},
                    S_FALSE,
                    u"Error : Unable to retrieve device collection",
                    false},
        FailingStep{Call::CollectionGetCount,
                    {},
                    E_FAIL,
                    u"Error : Unable to get device collection length",
                    false},
        FailingStep{Call::CollectionItem, 1, E_INVALIDARG,
                    u"Unable to get IMMDevice interface for device #1", false},
        FailingStep{Call::DeviceGetId, 0, E_FAIL, u"Unable to get device id for device #0", false},
        FailingStep{Call::DeviceGetId, 2, S_FALSE, u"Unable to get device id for device #2", false},
        FailingStep{Call::OpenPropertyStore, 1, E_ACCESSDENIED,
                    u"Unable to open device property store for device #1", false},
        FailingStep{Call::GetValue, 2, E_FAIL, u"Unable to retrieve friendly name for device #2",
                    false},
        FailingStep{Call::GetValue, 0, S_FALSE, u"Unable to retrieve friendly name for device #0",
                    false},
        FailingStep{Call::GetDefaultAudioEndpoint,
                    {},
                    E_FAIL,
                    u"Error : Unable to get DefaultAudioEndpoint Device",
                    false},
        FailingStep{Call::ActivateSessionManager,
                    {},
                    E_NOINTERFACE,
                    u"Error : Unable to get AudioSessionManager Interface",
                    false},
        FailingStep{Call::GetSimpleAudioVolume,
                    {},
                    E_FAIL,
                    u"Error : Unable to get SimpleAudioVolume Interface",
                    false},
        FailingStep{Call::GetSimpleAudioVolume,
                    {},
                    S_FALSE,
                    u"Error : Unable to get SimpleAudioVolume Interface",
                    false},
        FailingStep{Call::GetAudioSessionControl,
                    {},
                    E_FAIL,
                    u"Error : Unable to get AudioSessionControl",
                    false},
        FailingStep{Call::RegisterSessionNotification,
                    {},
                    E_FAIL,
                    u"Error : Unable to Register Session Notification Event",
                    true},
        FailingStep{Call::RegisterSessionNotification,
                    {},
                    S_FALSE,
                    u"Error : Unable to Register Session Notification Event",
                    true},
        FailingStep{Call::ActivateMeter,
                    {},
                    E_NOINTERFACE,
                    u"Error : Unable to get AudioMeterInformation Interface",
                    true}));

// Uses the plain fixture because the derived one would add active devices. The single device here
// exists but is unplugged, so the enumeration of active devices comes back empty, which is an
// error and not an empty list.
TEST_F(ModernAudioFixture, NoActiveRenderDeviceIsAnErrorAfterTheCallbacksAndWindowWereMade)
{
    simaudio::DeviceDescription unplugged;
    unplugged.friendlyName = std::u16string(u"Line Out");
    unplugged.state = DEVICE_STATE_UNPLUGGED;
    service.AddDevice(unplugged);
    try {
        TAudioVolume component(nullptr);
        ADD_FAILURE() << "construction succeeded";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), u"Error : No device to be controlled");
    }
    // The window made before the error must be gone as well, although no destructor call on the
    // component can remove it.
    EXPECT_EQ(HiddenWindowCount(), 0);
    ExpectAllReleased();
}

// Starts without devices, so the first one a test adds has index 0.
class FriendlyNames : public ModernAudioFixture {};

TEST_F(FriendlyNames, ArriveThroughABufferOf127CodeUnits)
{
    // Fills the buffer exactly and must arrive whole, while the 130 units of the next name are cut
    // to 127.
    const std::u16string exact(127, u'a');
    const std::u16string longer = std::u16string(130, u'b');
    // A pair of surrogates straddling the end of the buffer is not split.
    const std::u16string straddling = std::u16string(126, u'c') + u"\U0001F50A" + u"d";
    for (const auto& name : {exact, longer, straddling})
        AddDevice(name);
    TAudioVolume component(nullptr);
    EXPECT_EQ(component.DeviceNames()[0], exact);
    EXPECT_EQ(component.DeviceNames()[1], longer.substr(0, 127));
    EXPECT_EQ(component.DeviceNames()[2], straddling.substr(0, 126));
}

// A property that is read successfully but holds no text is tolerated, whereas a failing GetValue
// raises. The empty names keep their places in the list, so "Speakers" is still device 2.
TEST_F(FriendlyNames, MissingOrNonTextPropertyGivesAnEmptyNameAndConstructionGoesOn)
{
    simaudio::DeviceDescription missing;
    simaudio::DeviceDescription number;
    number.friendlyName = std::uint32_t{42};
    service.AddDevice(missing);
    service.AddDevice(number);
    AddDevice(u"Speakers");
    TAudioVolume component(nullptr);
    EXPECT_EQ(component.DeviceNames(), (std::vector<UnicodeString>{u"", u"", u"Speakers"}));
    EXPECT_TRUE(component.Ready());
}

TEST_F(FriendlyNames, TheRoutineReleasesItsLocalsOnEveryExit)
{
    AddDevice(u"Speakers");
    TComPtr<IMMDeviceEnumerator> enumerator;
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IMMDeviceEnumerator, enumerator.receive_vpp()),
              S_OK);
    TComPtr<IMMDeviceCollection> collection;
    ASSERT_EQ(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, collection.receive()),
              S_OK);
    // Taken while the enumerator and the collection are alive, so returning to this number means
    // that the routine released whatever it had acquired itself.
    const std::size_t held = service.LiveObjects();
    // Old text that a successful call has to replace.
    UnicodeString name = u"stale";
    GetDeviceFriendlyName(collection.get(), 0, name);
    EXPECT_EQ(name, u"Speakers");
    service.Fail(Call::GetValue, E_FAIL);
    // The name still holds "Speakers" from the first call. Finding it empty afterwards shows that
    // the routine clears its output even when it throws.
    EXPECT_THROW(GetDeviceFriendlyName(collection.get(), 0, name), Exception);
    EXPECT_EQ(name, u"");
    EXPECT_EQ(service.LiveObjects(), held);
}

TEST_F(ModernAudioFixture, DesignStateMakesNoWindowAndPostsNothing)
{
    AddDevice(u"Speakers");
    TComponent designer(nullptr);
    // Set on the owner before the component is created, because the constructor already has to
    // know whether to make a window.
    designer.SetDesigning(true);
    auto* component = new TAudioVolume(&designer);
    EXPECT_EQ(Access::Window(*component), nullptr);
    EXPECT_EQ(HiddenWindowCount(), 0);
    // Selection works in the design state too. It is asserted because the volume change that
    // follows is meant to hit a selected device.
    ASSERT_TRUE(component->SelectDevice(0));
    service.SetMasterVolume(0, 0.9f);
    // Flushing comes before the count, so that a notification caused by the volume change has had
    // its chance to post.
    service.Flush();
    EXPECT_EQ(DispatchPendingMessages(), 0);
    // Deleted explicitly, while its owner is still alive, so that the service can be checked for
    // leftover objects and registrations.
    delete component;
    EXPECT_EQ(service.LiveObjects(), 0u);
    EXPECT_EQ(service.TotalRegistrations(), 0u);
}

} // namespace
