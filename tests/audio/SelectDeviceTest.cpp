// Modern device selection and readings.
#include "AudioVolume.h"

#include "AudioVolumeTestAccess.h"
#include "ModernAudioFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using simaudio::Call;
using simaudio::CallRecord;
using Access = TAudioVolumeTestAccess;

// Drives a TAudioVolume against a simulated audio service and checks both what the component
// reports and which platform calls it made. The fixture describes three devices, builds the
// component and then empties the call journal, so each test counts its calls from zero. The single
// tests select, refuse and reselect devices, while the parameterised suite breaks one step of a
// switch from device 0 to device 1 and checks what the component still holds. The component has to
// be destroyed before the fixture checks that every interface was released.
class Selection : public ModernAudioFixture {
protected:
    void SetUp() override
    {
        ModernAudioFixture::SetUp();
        // Devices 0 and 2 share a name but differ in sample rate, 48000 against 96000, so the mix
        // format tells which of them was taken. Device 1 differs from both in channels, volume and
        // mute.
        AddDevice(u"Speakers", simaudio::MakeFloatFormat(2, 48000, true), 0.75f, false);
        AddDevice(u"Surround", simaudio::MakePcmFormat(6, 44100, 16, false), 0.25f, true);
        AddDevice(u"Speakers", simaudio::MakeFloatFormat(2, 96000, false), 0.5f, false);
        component = std::make_unique<TAudioVolume>(nullptr);
        service.ClearCalls();
    }
    void TearDown() override
    {
        // A component with a selected device still holds its interfaces, which the release check
        // would otherwise count as left over.
        component.reset();
        ExpectAllReleased();
    }

    std::size_t CallsSinceSetUp() const { return service.Journal().size(); }

    std::unique_ptr<TAudioVolume> component;
};

TEST_F(Selection, ReadingsBeforeAnySelectionAskNothing)
{
    EXPECT_FALSE(component->GetMute());
    EXPECT_EQ(component->GetMasterVolume(), 0.0f);
    EXPECT_EQ(CallsSinceSetUp(), 0u);
}

TEST_F(Selection, IndexesOutsideTheListChangeNothing)
{
    // With three devices, 3 is the first index past the end. The two largest values would turn
    // negative in a signed comparison and slip under the count.
    for (std::uint32_t index : {3u, 4u, 0x80000000u, 4294967295u})
        EXPECT_FALSE(component->SelectDevice(index)) << index;
    EXPECT_EQ(CallsSinceSetUp(), 0u);
    EXPECT_EQ(component->DeviceName(), u"");
}

TEST_F(Selection, SelectedDeviceHoldsItsFormatAndReadings)
{
    ASSERT_TRUE(component->SelectDevice(1));
    EXPECT_EQ(component->DeviceName(), u"Surround");
    EXPECT_EQ(component->Channels(), 6u);
    EXPECT_EQ(component->MixFormat().nSamplesPerSec, 44100u);
    EXPECT_EQ(component->MixFormat().wBitsPerSample, 16u);
    // 0.25 has an exact binary form, so the float can be compared for equality.
    EXPECT_EQ(component->GetMasterVolume(), 0.25f);
    EXPECT_TRUE(component->GetMute());
    EXPECT_EQ(service.EndpointRegistrations(1), 1u);
}

TEST_F(Selection, ExtensibleFormatKeepsOnlyTheHeaderAsReported)
{
    ASSERT_TRUE(component->SelectDevice(0));
    const WAVEFORMATEX& format = component->MixFormat();
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    // The reported cbSize of 22 announces an extension after the 18-byte header, but only the
    // header is stored. Code that reads MixFormat must not follow cbSize past the end of the
    // structure.
    EXPECT_EQ(format.cbSize, 22u);
    EXPECT_EQ(format.nChannels, 2u);
    EXPECT_EQ(format.wBitsPerSample, 32u);
    EXPECT_EQ(sizeof(component->MixFormat()), 18u);
}

TEST_F(Selection, TheCurrentDeviceOrOneWithItsNameIsNotTakenAgain)
{
    ASSERT_TRUE(component->SelectDevice(0));
    const std::size_t calls = CallsSinceSetUp();
    EXPECT_FALSE(component->SelectDevice(0));
    EXPECT_FALSE(component->SelectDevice(2)); // also named "Speakers"
    // An unchanged count shows that both refusals are decided from the name alone, before the
    // service is asked for anything.
    EXPECT_EQ(CallsSinceSetUp(), calls);
    EXPECT_EQ(service.EndpointRegistrations(0), 1u);
    // Device 2 would have brought 96000.
    EXPECT_EQ(component->MixFormat().nSamplesPerSec, 48000u);
}

TEST_F(Selection, AnUnnamedDeviceCannotBeSelectedByAFreshComponent)
{
    component.reset();
    simaudio::DeviceDescription unnamed;
    service.AddDevice(unnamed);
    component = std::make_unique<TAudioVolume>(nullptr);
    // Index 3 is within the list here, so it is the name check that refuses: a component that has
    // selected nothing has no name either, and the two match.
    EXPECT_FALSE(component->SelectDevice(3));
    EXPECT_EQ(component->Channels(), 0u);
}

TEST_F(Selection, CallbackLeavesThePreviousDeviceBeforeTheNewOneIsTaken)
{
    ASSERT_TRUE(component->SelectDevice(0));
    // Drops the calls of the first selection, so that the searches below find only those of the
    // switch.
    service.ClearCalls();
    ASSERT_TRUE(component->SelectDevice(1));
    const auto journal = service.Journal();
    const auto unregister = std::find_if(journal.begin(), journal.end(), [](const CallRecord& r) {
        return r.call == Call::UnregisterControlChangeNotify && r.device == 0u;
    });
    const auto item = std::find_if(journal.begin(), journal.end(), [](const CallRecord& r) {
        return r.call == Call::CollectionItem && r.device == 1u;
    });
    // Both searches must have found something before their positions are compared; an end iterator
    // would make the order meaningless.
    ASSERT_NE(unregister, journal.end());
    ASSERT_NE(item, journal.end());
    EXPECT_LT(unregister - journal.begin(), item - journal.begin());
    EXPECT_EQ(service.EndpointRegistrations(0), 0u);
    EXPECT_EQ(service.EndpointRegistrations(1), 1u);
    // The master meter is asked for in every local context.
    EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [](const CallRecord& r) {
        return r.call == Call::ActivateMeter && r.device == 1u && r.argument == 7u;
    }));
}

TEST_F(Selection, ReadingsThatFailGiveFalseAndZero)
{
    ASSERT_TRUE(component->SelectDevice(1));
    service.Fail(Call::GetMute, E_FAIL);
    // S_FALSE passes the SUCCEEDED macro, yet the volume must read 0.0, so a reading counts only
    // when the call returns S_OK. Device 1 really is muted at 0.25, so false and 0.0 can come only
    // from the failure path.
    service.Fail(Call::GetMasterVolumeLevelScalar, S_FALSE);
    EXPECT_FALSE(component->GetMute());
    EXPECT_EQ(component->GetMasterVolume(), 0.0f);
}

// What each failing step of a switch from device 0 to device 1 leaves behind.
struct SwitchFailure {
    Call call;
    // The device whose call fails: 0 for unregistering, which concerns the endpoint being left,
    // and 1 for every later step.
    std::uint32_t device;
    const char16_t* message;
    bool callbackOnPrevious; // still registered with device 0
    bool formatOfRequested;  // FMixFormat and FChannels describe device 1
    bool readsRequested;     // readings come from device 1 (else they give false and 0.0)
    // True in two different cases: device 0's meter is still there because nothing was released
    // yet, or device 1's meter was already obtained.
    bool meterHeld;
};

class SwitchFailures : public Selection, public ::testing::WithParamInterface<SwitchFailure> {};

TEST_P(SwitchFailures, RaiseTheirTextAndLeaveTheirState)
{
    const SwitchFailure& step = GetParam();
    ASSERT_TRUE(component->SelectDevice(0));
    // Set only after device 0 was selected, so that the first selection runs without a fault.
    service.Fail(step.call, E_FAIL, step.device);
    try {
        component->SelectDevice(1);
        ADD_FAILURE() << "the switch succeeded";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), step.message);
    }
    // The readings and the second attempt below must meet a working service; only the state left
    // by the failed switch may influence them.
    service.ClearFaults();
    // The name is the last thing a switch changes, so it stays "Speakers" even where the format
    // already describes device 1.
    EXPECT_EQ(component->DeviceName(), u"Speakers");
    EXPECT_EQ(service.EndpointRegistrations(0), step.callbackOnPrevious ? 1u : 0u);
    EXPECT_EQ(service.EndpointRegistrations(1), 0u);
    EXPECT_EQ(component->Channels(), step.formatOfRequested ? 6u : 2u);
    // The volume shows which endpoint is held: 0.75 is device 0, 0.25 is device 1, and 0.0 means
    // none.
    if (step.callbackOnPrevious) {
        EXPECT_EQ(component->GetMasterVolume(), 0.75f);
    } else if (step.readsRequested) {
        EXPECT_EQ(component->GetMasterVolume(), 0.25f);
        EXPECT_TRUE(component->GetMute());
    } else {
        EXPECT_EQ(component->GetMasterVolume(), 0.0f);
        EXPECT_FALSE(component->GetMute());
    }
    EXPECT_EQ(Access::HoldsEndpointVolume(*component),
              step.callbackOnPrevious || step.readsRequested);
    EXPECT_EQ(Access::HoldsMasterMeter(*component), step.meterHeld);

    // The name did not change, so the same request passes the name check again and begins by
    // unregistering from whatever endpoint is held; the service refuses that for a callback
    // that was never registered there.
    if (step.readsRequested) {
        EXPECT_THROW(component->SelectDevice(1), Exception);
    } else {
        // Here the callback is either still registered with device 0 and can be withdrawn
        // normally, or no endpoint is held and there is nothing to unregister.
        EXPECT_TRUE(component->SelectDevice(1));
        EXPECT_EQ(service.EndpointRegistrations(1), 1u);
    }
}

// The rows follow the order of the steps in a switch, and each flag changes once the step it
// depends on has succeeded. The format belongs to device 1 from the ActivateEndpointVolume row on,
// readings from the ActivateMeter row on, and the new meter is held only in the last row.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, SwitchFailures,
    ::testing::Values(SwitchFailure{Call::UnregisterControlChangeNotify, 0,
                                    u"Unable to unregister AudioEndpointEvents for device #1", true,
                                    false, false, true},
                      SwitchFailure{Call::CollectionItem, 1,
                                    u"Unable to get IMMDevice interface for device #1", false,
                                    false, false, false},
                      SwitchFailure{Call::ActivateAudioClient, 1,
                                    u"Unable to get AudioClient interface for device #1", false,
                                    false, false, false},
                      SwitchFailure{Call::GetMixFormat, 1, u"Unable to get MixFormat for device #1",
                                    false, false, false, false},
                      SwitchFailure{Call::ActivateEndpointVolume, 1,
                                    u"Unable to get IAudioEndpointVolume interface for device #1",
                                    false, true, false, false},
                      SwitchFailure{Call::ActivateMeter, 1,
                                    u"Unable to get MasterMeter interface for device #1", false,
                                    true, true, false},
                      SwitchFailure{Call::RegisterControlChangeNotify, 1,
                                    u"Unable to register AudioEndpointEvents for device #1", false,
                                    true, true, true}));

} // namespace
