// TAudioVolume below major version 6: the speakers and headphones lines of the multimedia mixer
// instead of the endpoint interfaces.
#include "AudioVolume.h"

#include "AudioService.h"
#include "AudioVolumeTestAccess.h"
#include "LegacyVersion.h"
#include "MessageBoxRecorder.h"
#include "MessagePump.h"
#include "SimMixer.h"

#include <standin.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using simaudio::MixerCall;
using simaudio::MixerCallRecord;
using simaudio::SimMixer;
using simaudio::SimMixerControl;
using simaudio::SimMixerDevice;
using simaudio::SimMixerLine;
using testing::AllOf;
using testing::ElementsAre;
using testing::Field;
using testing::IsEmpty;
using Access = TAudioVolumeTestAccess;

// ---- Scripting the mixer ------------------------------------------------------------------------

struct LineIds {
    DWORD line;
    DWORD mute;
    DWORD volume;
};
// The control ids differ across both lines, not just within one. A change message names its
// control by id alone, so shared ids would make the lines impossible to tell apart.
constexpr LineIds kSpeakers{0x10, 1, 2};
constexpr LineIds kHeadphones{0x20, 3, 4};

// The defaults describe a stereo speakers line, unmuted, at 32768 of 65535. Tests change only the
// fields they are about, and several expected values rest on these defaults.
struct LineDescription {
    DWORD componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    LineIds ids = kSpeakers;
    std::u16string name = u"Speakers";
    DWORD channels = 2;
    // With this flag one value stands for all channels. Tests set it to 0 to get a control with a
    // value for each channel.
    DWORD volumeFlags = MIXERCONTROL_CONTROLF_UNIFORM;
    DWORD volumeMinimum = 0;
    DWORD volumeMaximum = 65535;
    std::vector<DWORD> volume = {32768};
    bool muted = false;
};

LineDescription Speakers(std::u16string name = u"Speakers")
{
    return {.name = std::move(name)};
}

LineDescription Headphones(std::u16string name = u"Headphones")
{
    // The ids have to change together with the type: with the default ids this line would share
    // its control ids with the speakers line of the same device.
    return {.componentType = MIXERLINE_COMPONENTTYPE_DST_HEADPHONES,
            .ids = kHeadphones,
            .name = std::move(name)};
}

SimMixerLine MakeLine(const LineDescription& described)
{
    // A mute control holds one value, 0 or 1, for the whole line whatever its channel count, so it
    // stays uniform even when the volume control is not.
    const SimMixerControl mute{.id = described.ids.mute,
                               .type = MIXERCONTROL_CONTROLTYPE_MUTE,
                               .flags = MIXERCONTROL_CONTROLF_UNIFORM,
                               .maximum = 1,
                               .values = {described.muted ? 1u : 0u},
                               .name = u"Mute"};
    const SimMixerControl volume{.id = described.ids.volume,
                                 .type = MIXERCONTROL_CONTROLTYPE_VOLUME,
                                 .flags = described.volumeFlags,
                                 .minimum = described.volumeMinimum,
                                 .maximum = described.volumeMaximum,
                                 .values = described.volume,
                                 .name = u"Volume"};
    return {.componentType = described.componentType,
            .lineId = described.ids.line,
            .name = described.name,
            .channels = described.channels,
            .controls = {mute, volume}};
}

SimMixerDevice DeviceWith(const std::vector<LineDescription>& lines)
{
    SimMixerDevice device{.productName = u"Simulated Mixer"};
    for (const auto& line : lines)
        device.lines.push_back(MakeLine(line));
    return device;
}

// A device with a destination that is neither speakers nor headphones.
SimMixerDevice DeviceWithoutOutputs()
{
    // Starts from the speakers description and changes the destination type, so the type is what
    // keeps the component from taking the line.
    LineDescription line = Speakers(u"Line Out");
    line.componentType = MIXERLINE_COMPONENTTYPE_DST_LINE;
    return DeviceWith({line});
}

// The line's two controls as the mixer itself fills them.
struct LineControls {
    MIXERCONTROLW mute{};
    MIXERCONTROLW volume{};
};

LineControls ControlsOf(UINT device, DWORD componentType)
{
    // Zeroed first, and the check below does not end the function. After a failed lookup the test
    // goes on with whatever was filled in and has already been marked as failed.
    LineControls controls;
    MIXERLINEW line{};
    EXPECT_EQ(GetLineControls(device, componentType, line, controls.mute, controls.volume),
              MMSYSERR_NOERROR);
    return controls;
}

// Copies the matching records in journal order, so tests may rely on the first entry being the
// earliest call.
std::vector<MixerCallRecord> CallsOf(const SimMixer& mixer, MixerCall call)
{
    std::vector<MixerCallRecord> found;
    for (const auto& record : mixer.Journal()) {
        if (record.call == call)
            found.push_back(record);
    }
    return found;
}

float VolumeOf(DWORD value, DWORD maximum)
{
    // Divides in long double and rounds to float once, so tests can compare for equality: 32768 of
    // 65535 gives about 0.5000076. It is not meant for a maximum of 0, and the case with that
    // maximum writes its result out.
    return static_cast<float>(static_cast<long double>(value) / maximum);
}

// Sits in front of the simulated mixer to see what its journal does not keep: the window a
// handle was opened for, and whether that window still existed when the handle was closed.
class TMixerSpy final : public standin::MixerDriver {
public:
    explicit TMixerSpy(SimMixer& mixer) : mixer_(mixer), previous_(standin::SetMixerDriver(this)) {}
    // Puts the earlier driver back. A component may outlive the spy with a mixer open, because the
    // handles come from the simulated mixer itself and can still be closed there.
    ~TMixerSpy() override { standin::SetMixerDriver(previous_); }
    TMixerSpy(const TMixerSpy&) = delete;
    TMixerSpy& operator=(const TMixerSpy&) = delete;

    struct Opened {
        DWORD_PTR callback;
        DWORD_PTR instance;
    };
    std::vector<Opened> opened;
    std::vector<bool> callbackWindowAliveAtClose;

    UINT GetNumDevs() override { return mixer_.GetNumDevs(); }
    MMRESULT Open(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                  DWORD flags) override
    {
        // Noted before the call is passed on, so an attempt that fails is listed too.
        opened.push_back({callback, instance});
        return mixer_.Open(mixer, deviceId, callback, instance, flags);
    }
    MMRESULT Close(HMIXER mixer) override
    {
        // Looks at the window before the handle is closed, and takes it from the latest open. That
        // fits tests with one open at a time; with several, the entry would describe the newest
        // one.
        callbackWindowAliveAtClose.push_back(
            !opened.empty() && IsWindow(reinterpret_cast<HWND>(opened.back().callback)));
        return mixer_.Close(mixer);
    }
    MMRESULT GetLineInfo(HMIXEROBJ mixer, LPMIXERLINEW line, DWORD flags) override
    {
        return mixer_.GetLineInfo(mixer, line, flags);
    }
    MMRESULT GetLineControls(HMIXEROBJ mixer, LPMIXERLINECONTROLSW controls, DWORD flags) override
    {
        return mixer_.GetLineControls(mixer, controls, flags);
    }
    MMRESULT GetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags) override
    {
        return mixer_.GetControlDetails(mixer, details, flags);
    }

private:
    SimMixer& mixer_;
    standin::MixerDriver* previous_;
};

// ---- Fixture ------------------------------------------------------------------------------------

class LegacyMode : public testing::Test {
protected:
    // Frees the component first, since a selected line keeps a mixer handle open until then. Only
    // after that can the counts of open handles and live objects be expected to reach nothing.
    void TearDown() override
    {
        component.reset();
        EXPECT_EQ(mixer.OpenHandleCount(), 0u);
        EXPECT_EQ(LiveObjectReport(), u"");
    }

    void AddDevices(const std::vector<SimMixerDevice>& devices)
    {
        for (const auto& device : devices)
            mixer.AddDevice(device);
    }

    // Devices have to be added before this call, because the constructor is what looks for the
    // lines. No line is selected yet.
    TAudioVolume& Create()
    {
        component = std::make_unique<TAudioVolume>(nullptr);
        component->SetOnMasterVolumeEvent([this](TComponent* sender, bool mine, float v, bool m) {
            raised.push_back({sender, mine, v, m});
        });
        return *component;
    }

    // Created with both lines on device 0 and the speakers line selected; the journal starts
    // afresh after that.
    TAudioVolume& CreateWithSpeakersSelected(LineDescription speakers = Speakers())
    {
        // Both lines sit on one device, so mixer id 0 fits either and the control id alone tells
        // their messages apart.
        AddDevices({DeviceWith({speakers, Headphones()})});
        Create();
        // An EXPECT and not an ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns a reference.
        EXPECT_TRUE(component->SelectDevice(0));
        // Drops the calls made by construction and selection, so a test can count the reads it
        // causes itself.
        mixer.ClearJournal();
        return *component;
    }

    TLegacyVersion version;
    TMessageBoxRecorder boxes;
    // Declared before the component, and so destroyed after it: the component calls into the mixer
    // when it closes its handle.
    SimMixer mixer;
    std::unique_ptr<TAudioVolume> component;
    std::vector<Raised> raised;
};

// ---- Construction -------------------------------------------------------------------------------

struct ConstructionCase {
    const char* name;
    std::vector<SimMixerDevice> devices;
    // The lines in the order they should be offered. An empty list means that no speakers line
    // exists, and the test then expects a component that is not ready.
    std::vector<UnicodeString> names;
};

// Without this, GoogleTest would print the raw bytes of the struct, which says nothing about the
// failing case.
void PrintTo(const ConstructionCase& c, std::ostream* os)
{
    *os << c.name;
}

class LegacyConstruction : public LegacyMode,
                           public testing::WithParamInterface<ConstructionCase> {};

TEST_P(LegacyConstruction, OffersTheLinesFoundAndNeverRaises)
{
    AddDevices(GetParam().devices);
    ASSERT_NO_THROW(Create());
    // One flag drives the expectations below: the ready state, the mode flag and the hidden window
    // either all come with a speakers line or are all missing.
    const bool found = !GetParam().names.empty();

    EXPECT_EQ(component->DeviceNames(), GetParam().names);
    EXPECT_EQ(component->AudioDeviceCount(), GetParam().names.size());
    EXPECT_EQ(component->Ready(), found);
    EXPECT_EQ(component->WindowXPMode(), found);
    EXPECT_EQ(Access::Window(*component) != nullptr, found);
    // Stays 0 even when the speakers line is on device 1, as in OnDifferentDevices: the id of the
    // line's mixer is taken over when the line is selected.
    EXPECT_EQ(Access::MixerId(*component), 0u);
    EXPECT_EQ(component->DeviceName(), u"");
    EXPECT_EQ(Access::EndpointCallback(*component), nullptr);
    EXPECT_EQ(Access::SessionCallback(*component), nullptr);
    // Finding the lines takes no open handle. The mixer is opened when a line is selected.
    EXPECT_EQ(mixer.CallCount(MixerCall::Open), 0u);
    EXPECT_THAT(boxes.boxes, IsEmpty());
}

// The speakers line comes first in the list even when the device names the headphones first or
// they sit on a lower device. Headphones without speakers give an empty list, as if no mixer
// existed.
INSTANTIATE_TEST_SUITE_P(
    Lines, LegacyConstruction,
    testing::Values(ConstructionCase{"SpeakersOnly", {DeviceWith({Speakers()})}, {u"Speakers"}},
                    ConstructionCase{"SpeakersAndHeadphones",
                                     {DeviceWith({Headphones(u"Phones"), Speakers(u"Main")})},
                                     {u"Main", u"Phones"}},
                    ConstructionCase{"OnDifferentDevices",
                                     {DeviceWith({Headphones()}), DeviceWith({Speakers()})},
                                     {u"Speakers", u"Headphones"}},
                    ConstructionCase{"HeadphonesWithoutSpeakers", {DeviceWith({Headphones()})}, {}},
                    ConstructionCase{"NoSpeakersOnAnyDevice", {DeviceWithoutOutputs()}, {}},
                    ConstructionCase{"NoMixerDevice", {}, {}}),
    [](const testing::TestParamInfo<ConstructionCase>& info) { return info.param.name; });

TEST_F(LegacyMode, WithoutSpeakersTheHeadphonesLineIsNotLookedFor)
{
    AddDevices({DeviceWith({Headphones()}), DeviceWith({Headphones()})});
    Create();
    std::vector<DWORD> typesAsked;
    for (const auto& record : CallsOf(mixer, MixerCall::GetLineInfo))
        typesAsked.push_back(record.componentType);
    // Each of the two devices is asked once, for speakers. No question about headphones follows,
    // although both devices have such a line.
    EXPECT_THAT(typesAsked, ElementsAre(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                                        MIXERLINE_COMPONENTTYPE_DST_SPEAKERS));
    EXPECT_EQ(mixer.CallCount(MixerCall::GetNumDevs), 1u);
}

TEST_F(LegacyMode, TouchesNoEndpointInterface)
{
    // Stands outside the inner block so that COM stays initialised until the service and what it
    // handed out are gone.
    TComApartment apartment;
    ASSERT_TRUE(SUCCEEDED(apartment.Result()));
    {
        simaudio::AudioService service;
        ASSERT_EQ(service.Register(), S_OK);
        simaudio::DeviceDescription described;
        described.friendlyName = u"Endpoint";
        // Gives the service an endpoint that could have been offered, so the empty journal means
        // that it was not asked and not that there was nothing to find.
        service.AddDevice(std::move(described));
        AddDevices({DeviceWith({Speakers(), Headphones()})});

        Create();
        ASSERT_TRUE(component->SelectDevice(1));
        component->GetMute();
        component->GetMasterVolume();
        component->SetSuppressEvent(true);
        // Freed before the journal is checked, so that destruction is covered as well, and while
        // the service still exists.
        component.reset();

        EXPECT_THAT(service.Journal(), IsEmpty());
        EXPECT_EQ(service.LiveObjects(), 0u);
    }
}

// ---- SelectDevice -------------------------------------------------------------------------------

TEST_F(LegacyMode, SelectionTakesTheLineAndOpensItsMixerForTheHiddenWindow)
{
    LineDescription speakers = Speakers();
    // Six channels, no uniform flag and a low volume differ from the defaults, so values left over
    // from elsewhere would not pass the comparisons below.
    speakers.channels = 6;
    speakers.volumeFlags = 0;
    speakers.volume = {1000};
    // The speakers line is on device 1. The id 1 expected below can therefore not be mistaken for
    // the initial 0.
    AddDevices({DeviceWithoutOutputs(), DeviceWith({speakers})});
    TMixerSpy spy(mixer);
    Create();
    mixer.ClearJournal();

    ASSERT_TRUE(component->SelectDevice(0));

    // A fresh query of the same line serves as the expected value, so the component's stored
    // controls are compared byte for byte with what the mixer reports.
    const LineControls expected = ControlsOf(1, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    EXPECT_EQ(component->DeviceName(), u"Speakers");
    EXPECT_EQ(Access::MixerId(*component), 1u);
    EXPECT_EQ(component->Channels(), 6u);
    EXPECT_TRUE(SameBytes(Access::MuteControl(*component), expected.mute));
    EXPECT_TRUE(SameBytes(Access::VolumeControl(*component), expected.volume));
    // The mixer lines give no wave format, so this stays zeroed after a selection too.
    EXPECT_TRUE(SameBytes(component->MixFormat(), WAVEFORMATEX{}));

    const auto opens = CallsOf(mixer, MixerCall::Open);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].device, 1u);
    EXPECT_EQ(opens[0].flags, CALLBACK_WINDOW | MIXER_OBJECTF_MIXER);
    EXPECT_NE(opens[0].handle, nullptr);
    EXPECT_EQ(Access::MixerHandle(*component), opens[0].handle);
    ASSERT_EQ(spy.opened.size(), 1u);
    // The hidden window is the callback target of the open mixer. Change messages go there, so a
    // wrong handle here would mean no events at all.
    EXPECT_EQ(spy.opened[0].callback, reinterpret_cast<DWORD_PTR>(Access::Window(*component)));
    EXPECT_EQ(spy.opened[0].instance, 0u);
    EXPECT_EQ(mixer.OpenHandleCount(), 1u);
    EXPECT_EQ(mixer.CallCount(MixerCall::Close), 0u);
    EXPECT_THAT(boxes.boxes, IsEmpty());
}

struct RefusedCase {
    const char* name;
    std::u16string speakersName;
    std::u16string headphonesName;
    // Empty means that nothing is selected when the refused call is made.
    std::optional<std::uint32_t> selectedFirst;
    std::uint32_t index;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class LegacyRefusedSelection : public LegacyMode,
                               public testing::WithParamInterface<RefusedCase> {};

TEST_P(LegacyRefusedSelection, ReturnsFalseAndChangesNothing)
{
    const RefusedCase& c = GetParam();
    AddDevices({DeviceWith({Speakers(c.speakersName), Headphones(c.headphonesName)})});
    Create();
    if (c.selectedFirst) {
        ASSERT_TRUE(component->SelectDevice(*c.selectedFirst));
    }
    // Everything a selection would replace is noted first, so a refusal that had already changed a
    // part of it would be caught.
    const UnicodeString name = component->DeviceName();
    const std::uint32_t mixerId = Access::MixerId(*component);
    const std::uint32_t channels = component->Channels();
    const MIXERCONTROLW muteControl = Access::MuteControl(*component);
    const MIXERCONTROLW volumeControl = Access::VolumeControl(*component);
    const HMIXER handle = Access::MixerHandle(*component);
    const std::size_t openHandles = mixer.OpenHandleCount();
    mixer.ClearJournal();

    EXPECT_FALSE(component->SelectDevice(c.index));

    EXPECT_EQ(component->DeviceName(), name);
    EXPECT_EQ(Access::MixerId(*component), mixerId);
    EXPECT_EQ(component->Channels(), channels);
    EXPECT_TRUE(SameBytes(Access::MuteControl(*component), muteControl));
    EXPECT_TRUE(SameBytes(Access::VolumeControl(*component), volumeControl));
    EXPECT_EQ(Access::MixerHandle(*component), handle);
    EXPECT_EQ(mixer.OpenHandleCount(), openHandles);
    // The refusal is decided before the mixer is touched. In particular the handle that is already
    // open is not closed and reopened.
    EXPECT_THAT(mixer.Journal(), IsEmpty());
}

// Lines are compared by name: a second line called Output counts as the current one, and an empty
// name equals the name held before any selection. The two largest indexes would be negative in a
// signed type and slip past a plain upper bound.
INSTANTIATE_TEST_SUITE_P(
    Checks, LegacyRefusedSelection,
    testing::Values(RefusedCase{"CurrentLine", u"Speakers", u"Headphones", 0, 0},
                    RefusedCase{"OtherLineOfTheSameName", u"Output", u"Output", 0, 1},
                    RefusedCase{"LineWithEmptyName", u"", u"Headphones", std::nullopt, 0},
                    RefusedCase{"IndexOfTheCount", u"Speakers", u"Headphones", 0, 2},
                    RefusedCase{"IndexOfHalfTheRange", u"Speakers", u"Headphones", 0, 0x80000000u},
                    RefusedCase{"HighestIndex", u"Speakers", u"Headphones", 1, 4294967295u}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(LegacyMode, SwitchingLinesClosesThePreviousHandleFirst)
{
    AddDevices({DeviceWith({Speakers()}), DeviceWith({Headphones()})});
    Create();
    ASSERT_TRUE(component->SelectDevice(0));
    const HMIXER speakersHandle = Access::MixerHandle(*component);
    mixer.ClearJournal();

    ASSERT_TRUE(component->SelectDevice(1));

    const auto journal = mixer.Journal();
    // Two calls and no more: the line's data was gathered at construction, so switching needs no
    // new lookup. The old handle is closed before the new one is opened, which keeps at most one
    // open.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].call, MixerCall::Close);
    EXPECT_EQ(journal[0].handle, speakersHandle);
    EXPECT_EQ(journal[1].call, MixerCall::Open);
    EXPECT_EQ(journal[1].device, 1u);
    EXPECT_EQ(Access::MixerHandle(*component), journal[1].handle);
    EXPECT_EQ(mixer.OpenHandleCount(), 1u);
    EXPECT_EQ(component->DeviceName(), u"Headphones");
    EXPECT_EQ(Access::MixerId(*component), 1u);
    EXPECT_EQ(Access::VolumeControl(*component).dwControlID, kHeadphones.volume);
}

TEST_F(LegacyMode, FailedOpenLeavesTheLineCurrentWithoutHandle)
{
    LineDescription headphones = Headphones();
    headphones.channels = 4;
    headphones.volume = {65535};
    AddDevices({DeviceWith({Speakers()}), DeviceWith({headphones})});
    // Only device 1 refuses to open, so the first selection succeeds and leaves a handle that the
    // second one has to close.
    mixer.Fail(MixerCall::Open, 1, MMSYSERR_ALLOCATED);
    Create();
    ASSERT_TRUE(component->SelectDevice(0));

    EXPECT_FALSE(component->SelectDevice(1));

    // The new line's data is taken over before the open is tried and is not rolled back, so the
    // component shows Headphones although the call returned false.
    EXPECT_EQ(component->DeviceName(), u"Headphones");
    EXPECT_EQ(Access::MixerId(*component), 1u);
    EXPECT_EQ(component->Channels(), 4u);
    EXPECT_EQ(Access::MuteControl(*component).dwControlID, kHeadphones.mute);
    EXPECT_EQ(Access::MixerHandle(*component), nullptr);
    EXPECT_EQ(mixer.OpenHandleCount(), 0u);
    // Reading works without the handle, because it addresses the mixer by its device id: 65535 of
    // 65535 gives 1.0.
    EXPECT_EQ(component->GetMasterVolume(), 1.0f);
    EXPECT_THAT(boxes.boxes, IsEmpty());

    mixer.ClearJournal();
    // Selecting the line again is refused because its name is already current, so the open is not
    // retried. With no handle held, destruction has nothing to close either, and the journal stays
    // empty.
    EXPECT_FALSE(component->SelectDevice(1));
    component.reset();
    EXPECT_THAT(mixer.Journal(), IsEmpty());
}

// ---- Readings -----------------------------------------------------------------------------------

TEST_F(LegacyMode, ReadingsBeforeAnySelectionAskDeviceZeroForControlZero)
{
    AddDevices({DeviceWith({Speakers()})});
    Create();
    mixer.ClearJournal();

    // With speakers found, readings are made even before a selection. The stored controls are
    // still zeroed, so the mixer is asked for control 0 and rejects it.
    EXPECT_FALSE(component->GetMute());
    EXPECT_EQ(component->GetMasterVolume(), 0.0f);

    const auto reads = CallsOf(mixer, MixerCall::GetControlDetails);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].device, 0u);
    EXPECT_EQ(reads[0].controlId, 0u);
    EXPECT_EQ(reads[0].channels, 1u);
    EXPECT_EQ(reads[1].device, 0u);
    EXPECT_EQ(reads[1].controlId, 0u);
    // The mute reading asks for one channel and the volume reading for none: before a selection
    // the component has no channel count to pass on.
    EXPECT_EQ(reads[1].channels, 0u);
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_THAT(boxes.boxes.front(), IsConfirmBox(u"Invalid Mixer Control"));
}

TEST_F(LegacyMode, WithoutSpeakersNothingIsSelectedOrRead)
{
    AddDevices({DeviceWith({Headphones()})});
    Create();
    mixer.ClearJournal();

    EXPECT_FALSE(component->SelectDevice(0));
    // A component without a speakers line answers with false and 0.0 by itself. Unlike the
    // unselected one that did find a line, it makes no mixer call and shows no box.
    EXPECT_FALSE(component->GetMute());
    EXPECT_EQ(component->GetMasterVolume(), 0.0f);
    EXPECT_THAT(mixer.Journal(), IsEmpty());
    EXPECT_THAT(boxes.boxes, IsEmpty());
}

TEST_F(LegacyMode, ReadingsAddressTheSelectedLinesMixerAndControls)
{
    LineDescription headphones = Headphones();
    headphones.muted = true;
    headphones.volume = {65535};
    // Headphones sit on another device with other control ids and the opposite state, so a reading
    // of the speakers line would be wrong in its address and in its result.
    AddDevices({DeviceWith({Speakers()}), DeviceWith({headphones})});
    Create();
    ASSERT_TRUE(component->SelectDevice(1));
    mixer.ClearJournal();

    EXPECT_TRUE(component->GetMute());
    EXPECT_EQ(component->GetMasterVolume(), 1.0f);

    const auto reads = CallsOf(mixer, MixerCall::GetControlDetails);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].device, 1u);
    EXPECT_EQ(reads[0].controlId, kHeadphones.mute);
    EXPECT_EQ(reads[1].device, 1u);
    EXPECT_EQ(reads[1].controlId, kHeadphones.volume);
    // One value is requested although the line has two channels, since its volume control is
    // uniform.
    EXPECT_EQ(reads[1].channels, 1u);
}

struct ScaleCase {
    const char* name;
    DWORD value;
    DWORD minimum;
    DWORD maximum;
    // Written as a final result in each row and compared exactly. Rows with an uneven quotient get
    // it from VolumeOf, which rounds to float once.
    float expected;
};

void PrintTo(const ScaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class LegacyVolumeScale : public LegacyMode, public testing::WithParamInterface<ScaleCase> {};

TEST_P(LegacyVolumeScale, FirstWordOverTheMaximum)
{
    LineDescription speakers = Speakers();
    speakers.volume = {GetParam().value};
    speakers.volumeMinimum = GetParam().minimum;
    speakers.volumeMaximum = GetParam().maximum;
    CreateWithSpeakersSelected(speakers);

    EXPECT_EQ(component->GetMasterVolume(), GetParam().expected);
    EXPECT_THAT(boxes.boxes, IsEmpty());
}

// The minimum plays no part: 100 of 200 gives 0.5 although the scale starts at 50, where
// subtracting it would give a third. A maximum of 0 gives 0.0 instead of a division by zero, and
// 70000 of 65535 stays at about 1.07 without being cut to 1.
INSTANTIATE_TEST_SUITE_P(
    Values, LegacyVolumeScale,
    testing::Values(ScaleCase{"Half", 32768, 0, 65535, VolumeOf(32768, 65535)},
                    ScaleCase{"Full", 65535, 0, 65535, 1.0f},
                    ScaleCase{"Silent", 0, 0, 65535, 0.0f},
                    ScaleCase{"MinimumIgnored", 100, 50, 200, 0.5f},
                    ScaleCase{"NoScale", 7, 0, 0, 0.0f},
                    ScaleCase{"AboveMaximum", 70000, 0, 65535, VolumeOf(70000, 65535)}),
    [](const testing::TestParamInfo<ScaleCase>& info) { return info.param.name; });

TEST_F(LegacyMode, NonUniformVolumeIsReadOneWordPerChannel)
{
    LineDescription speakers = Speakers();
    speakers.channels = 10;
    speakers.volumeFlags = 0;
    // The first channel alone decides the volume: 13107 of 65535 is 0.2. The other nine are at
    // full, so reading any of them, or an average, would give a clearly different number.
    speakers.volume = {13107, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535};
    CreateWithSpeakersSelected(speakers);

    EXPECT_EQ(component->GetMasterVolume(), VolumeOf(13107, 65535));

    const auto reads = CallsOf(mixer, MixerCall::GetControlDetails);
    ASSERT_EQ(reads.size(), 1u);
    // A control that is not uniform must be read with the line's full channel count, and the
    // buffer has to hold all ten values.
    EXPECT_EQ(reads[0].channels, 10u);
    EXPECT_THAT(boxes.boxes, IsEmpty());
}

TEST_F(LegacyMode, EveryFailedReadShowsTheBox)
{
    CreateWithSpeakersSelected();
    mixer.Fail(MixerCall::GetControlDetails, 0, MMSYSERR_NODRIVER);

    // Mute and volume are read twice each, so four boxes must appear. A failure is not remembered,
    // and the second round reports it again.
    EXPECT_FALSE(component->GetMute());
    EXPECT_EQ(component->GetMasterVolume(), 0.0f);
    EXPECT_FALSE(component->GetMute());
    EXPECT_EQ(component->GetMasterVolume(), 0.0f);

    const auto box =
        IsConfirmBox(u"No Mixer device is available for the object specified by hmxob");
    EXPECT_THAT(boxes.boxes, ElementsAre(box, box, box, box));
}

// ---- Mixer messages -----------------------------------------------------------------------------

struct ChangeCase {
    const char* name;
    // The id of the control that is changed. The volume and mute below describe the whole line
    // afterwards, including the part that did not change.
    DWORD control;
    std::vector<DWORD> values;
    float volume;
    bool mute;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class LegacyControlChange : public LegacyMode, public testing::WithParamInterface<ChangeCase> {};

TEST_P(LegacyControlChange, RaisesTheEventWithFreshReadings)
{
    CreateWithSpeakersSelected();
    mixer.SetControlValue(0, GetParam().control, GetParam().values);
    DispatchPendingMessages();

    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].sender, component.get());
    // No request was made beforehand, so the change counts as someone else's.
    EXPECT_FALSE(raised[0].byMyAction);
    EXPECT_EQ(raised[0].volume, GetParam().volume);
    EXPECT_EQ(raised[0].mute, GetParam().mute);
    std::vector<DWORD> controlsRead;
    for (const auto& record : CallsOf(mixer, MixerCall::GetControlDetails))
        controlsRead.push_back(record.controlId);
    // Either kind of change reads both controls, mute first and then volume. The journal was
    // emptied after the selection, so these are the reads of this one event.
    EXPECT_THAT(controlsRead, ElementsAre(kSpeakers.mute, kSpeakers.volume));
}

// 16384 of 65535 is about 0.25. The mute row keeps the default 32768, which shows that the event
// also carries the value that stayed the same.
INSTANTIATE_TEST_SUITE_P(
    Controls, LegacyControlChange,
    testing::Values(ChangeCase{"Volume", kSpeakers.volume, {16384}, VolumeOf(16384, 65535), false},
                    ChangeCase{"Mute", kSpeakers.mute, {1}, VolumeOf(32768, 65535), true}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

// Each case is followed by a change of the selected line's volume: that change alone raising an
// event, and alone being read, shows the case's message was handled and did nothing.
struct IgnoredCase {
    const char* name;
    // Makes the change that has to be ignored. It runs when the component is already listening.
    std::function<void(SimMixer&)> post;
};

void PrintTo(const IgnoredCase& c, std::ostream* os)
{
    *os << c.name;
}

class LegacyIgnoredMessage : public LegacyMode, public testing::WithParamInterface<IgnoredCase> {};

TEST_P(LegacyIgnoredMessage, RaisesNothingAndReadsNothing)
{
    CreateWithSpeakersSelected();
    GetParam().post(mixer);
    mixer.SetControlValue(0, kSpeakers.volume, {0});
    DispatchPendingMessages();

    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].volume, 0.0f);
    // Two reads, one of mute and one of volume, belong to the change made by the test itself. A
    // message that was not ignored would add two more.
    EXPECT_EQ(mixer.CallCount(MixerCall::GetControlDetails), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LegacyIgnoredMessage,
    testing::Values(IgnoredCase{"OtherLinesVolume",
                                [](SimMixer& m) { m.SetControlValue(0, kHeadphones.volume, {0}); }},
                    IgnoredCase{"OtherLinesMute",
                                [](SimMixer& m) { m.SetControlValue(0, kHeadphones.mute, {1}); }},
                    IgnoredCase{"LineChange",
                                [](SimMixer& m) { m.SignalLineChange(0, kSpeakers.line); }}),
    [](const testing::TestParamInfo<IgnoredCase>& info) { return info.param.name; });

struct PendingCase {
    const char* name;
    // Empty means that no request is made, which is different from requesting 0.0 or, for the mute
    // field, false.
    std::optional<float> pendingVolume;
    std::optional<bool> pendingMute;
    DWORD control;
    DWORD value;
    bool byMyAction;
    bool volumeStillPending;
    bool muteStillPending;
};

void PrintTo(const PendingCase& c, std::ostream* os)
{
    *os << c.name;
}

class LegacyPendingRequest : public LegacyMode, public testing::WithParamInterface<PendingCase> {};

// The speakers line reads 32768 of 65535 and unmuted before the change.
TEST_P(LegacyPendingRequest, OnlyTheChangedControlsTestRuns)
{
    const PendingCase& c = GetParam();
    CreateWithSpeakersSelected();
    // The requests are planted without changing the mixer, so the change further down is the first
    // message that could match them.
    if (c.pendingVolume)
        Access::RequestVolume(*component, *c.pendingVolume);
    if (c.pendingMute)
        Access::RequestMute(*component, *c.pendingMute);

    mixer.SetControlValue(0, c.control, {c.value});
    DispatchPendingMessages();

    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].byMyAction, c.byMyAction);
    EXPECT_EQ(Access::VolumePending(*component), c.volumeStillPending);
    EXPECT_EQ(Access::MutePending(*component), c.muteStillPending);
}

// A volume change is checked against the volume request alone, and a mute change against the mute
// request alone. For the tolerance, 32768 of 65535 is 0.0000076 from 0.5 and matches, while 32775
// is 0.000114 away and does not.
INSTANTIATE_TEST_SUITE_P(
    Requests, LegacyPendingRequest,
    testing::Values(PendingCase{"MuteChangeLeavesMatchingVolumeRequest", VolumeOf(32768, 65535),
                                std::nullopt, kSpeakers.mute, 1, false, true, false},
                    PendingCase{"MuteChangeConsumesMuteRequest", std::nullopt, true, kSpeakers.mute,
                                1, true, false, false},
                    PendingCase{"MuteChangeLeavesOtherMuteRequest", std::nullopt, false,
                                kSpeakers.mute, 1, false, false, true},
                    PendingCase{"VolumeChangeLeavesMatchingMuteRequest", std::nullopt, false,
                                kSpeakers.volume, 32768, false, false, true},
                    PendingCase{"VolumeWithinTolerance", 0.5f, std::nullopt, kSpeakers.volume,
                                32768, true, false, false},
                    PendingCase{"VolumeBeyondTolerance", 0.5f, std::nullopt, kSpeakers.volume,
                                32775, false, true, false}),
    [](const testing::TestParamInfo<PendingCase>& info) { return info.param.name; });

TEST_F(LegacyMode, SuppressedChangesRaiseNothingButConsumeRequests)
{
    CreateWithSpeakersSelected();
    component->SetSuppressEvent(true);
    ASSERT_TRUE(component->SuppressEvent());
    Access::RequestMute(*component, true);

    // The mixer goes on posting while events are suppressed, and the message is still handled. The
    // request must be consumed here, or it could claim a later change.
    mixer.SetControlValue(0, kSpeakers.mute, {1});
    DispatchPendingMessages();
    EXPECT_THAT(raised, IsEmpty());
    EXPECT_FALSE(Access::MutePending(*component));

    component->SetSuppressEvent(false);
    mixer.SetControlValue(0, kSpeakers.volume, {0});
    DispatchPendingMessages();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].volume, 0.0f);
    // The mute made while events were suppressed appears in this event, because each event reads
    // the line anew.
    EXPECT_TRUE(raised[0].mute);
}

TEST_F(LegacyMode, WritingSuppressEventCallsNoMixerFunction)
{
    CreateWithSpeakersSelected();
    component->SetSuppressEvent(true);
    EXPECT_TRUE(component->SuppressEvent());
    component->SetSuppressEvent(false);
    EXPECT_FALSE(component->SuppressEvent());
    // Suppression on the mixer path is a flag inside the component: the handle stays open and
    // nothing is registered or withdrawn, unlike on the endpoint path.
    EXPECT_THAT(mixer.Journal(), IsEmpty());
    EXPECT_EQ(mixer.OpenHandleCount(), 1u);
}

// A result the default handling would overwrite shows whether a message reached it.
TEST_F(LegacyMode, MixerMessagesNeverReachTheDefaultHandling)
{
    // Any value other than 0 would do, since the default handling leaves 0.
    constexpr LRESULT untouched = 0x5A5A;
    CreateWithSpeakersSelected();
    const auto handle = reinterpret_cast<WPARAM>(Access::MixerHandle(*component));
    // Control 99 belongs to no line, so even a change the component has no use for must stop
    // there. The last row proves the method: its result does get overwritten.
    const struct {
        UINT message;
        LPARAM lParam;
        LRESULT result;
    } cases[] = {
        {MM_MIXM_LINE_CHANGE, kSpeakers.line, untouched},
        {MM_MIXM_CONTROL_CHANGE, kSpeakers.volume, untouched},
        {MM_MIXM_CONTROL_CHANGE, 99, untouched},
        {WM_NULL, 0, 0}, // passed on, so the default handling's 0 replaces it
    };
    for (const auto& c : cases) {
        TMessage message{c.message, handle, c.lParam, untouched};
        // Called directly so that the preset result can be inspected afterwards. SendMessageW
        // gives no way to preset it.
        component->WndProc(message);
        EXPECT_EQ(message.Result, c.result) << c.message << " " << c.lParam;
    }
    EXPECT_EQ(SendMessageW(Access::Window(*component), MM_MIXM_LINE_CHANGE, handle, kSpeakers.line),
              0);
}

TEST_F(LegacyMode, ChangeByAnotherThreadArrivesAsEvent)
{
    CreateWithSpeakersSelected();
    std::thread otherProgram([this] { mixer.SetControlValue(0, kSpeakers.volume, {49151}); });
    // Joining before pumping cannot block: the mixer posts its message to the window and does not
    // wait for it to be handled.
    otherProgram.join();

    ASSERT_TRUE(PumpUntil([this] { return !raised.empty(); }));
    EXPECT_EQ(raised[0].sender, component.get());
    EXPECT_EQ(raised[0].volume, VolumeOf(49151, 65535));
    EXPECT_FALSE(raised[0].mute);
}

// ---- Boxes that dispatch messages while they are open -------------------------------------------

// Stands in for the modal "Confirm" box: while it is open it dispatches the thread's messages,
// as the box's own loop does, after `onOpen` has run. Past a nesting of 50 it stops
// dispatching, so that a fault shows as a count rather than as a stack overflow.
class TModalBoxes {
public:
    explicit TModalBoxes(std::function<void()> onOpen = {})
        : onOpen_(std::move(onOpen)),
          previous_(standin::SetMessageBoxHandler(
              [this](HWND, std::u16string_view, std::u16string_view, UINT) {
                  // Counts boxes in all, whereas the depth counts those open at the same time. Two
                  // boxes one after another give 2 opened and a deepest of 1.
                  ++opened;
                  ++depth_;
                  deepest = std::max(deepest, depth_);
                  // Runs before the pump, so whatever it changes already applies to the messages
                  // handled inside this box.
                  if (onOpen_)
                      onOpen_();
                  if (depth_ <= 50)
                      DispatchPendingMessages();
                  --depth_;
                  return IDOK;
              }))
    {
    }
    // Gives the previous handler back, so boxes shown after this object's lifetime are handled as
    // before.
    ~TModalBoxes() { standin::SetMessageBoxHandler(std::move(previous_)); }
    TModalBoxes(const TModalBoxes&) = delete;
    TModalBoxes& operator=(const TModalBoxes&) = delete;

    int opened = 0;
    int deepest = 0;

private:
    std::function<void()> onOpen_;
    int depth_ = 0;
    standin::MessageBoxHandler previous_;
};

// A handler run by the box's loop frees the component whose reading opened the box: the
// reading stops there and raises nothing.
TEST_F(LegacyMode, ComponentFreedWhileItsBoxIsOpenGoesNoFurther)
{
    CreateWithSpeakersSelected();
    mixer.Fail(MixerCall::GetControlDetails, 0, MMSYSERR_NODRIVER);
    // Any message that reaches this window frees the component. It is a separate window, so the
    // message does not pass through the component being freed.
    HWND freer = AllocateHWnd([this](TMessage&) { component.reset(); });
    TModalBoxes modal;
    // The change is queued ahead of the freeing message. Its failed read opens the box, and the
    // box's loop then dispatches the second message, all inside the component's own reading.
    mixer.SetControlValue(0, kSpeakers.volume, {100});
    PostMessageW(freer, WM_USER, 0, 0);
    DispatchPendingMessages();
    EXPECT_EQ(component, nullptr);
    // An event takes two readings, and each would fail with a box. One box shows that the second
    // reading was not started after the component had gone.
    EXPECT_EQ(modal.opened, 1);
    EXPECT_THAT(raised, IsEmpty());
    DeallocateHWnd(freer);
}

// Outside callers read too (the window's start-up lines); a box of theirs defers the changes
// alike, and its component may go while it is open.
TEST_F(LegacyMode, ReadingFromOutsideSurvivesItsComponentBeingFreedInTheBox)
{
    CreateWithSpeakersSelected();
    mixer.Fail(MixerCall::GetControlDetails, 0, MMSYSERR_NODRIVER);
    HWND freer = AllocateHWnd([this](TMessage&) { component.reset(); });
    TModalBoxes modal;
    // Waits in the queue until the reading below opens its box, since nothing dispatches messages
    // before that.
    PostMessageW(freer, WM_USER, 0, 0);
    // The call is made through a plain pointer because the owning one is emptied during it. Once
    // the call returns the pointer is dangling and must not be used.
    TAudioVolume* reader = component.get();
    EXPECT_EQ(reader->GetMasterVolume(), 0.0f);
    EXPECT_EQ(component, nullptr);
    DeallocateHWnd(freer);
}

struct BurstCase {
    const char* name;
    // Decides the expected end: a mixer that recovers has to yield the true final state, one that
    // keeps failing yields the values of a failed reading.
    bool mixerRecoversAtFirstBox;
    int mostBoxes;
};

void PrintTo(const BurstCase& c, std::ostream* os)
{
    *os << c.name;
}

class LegacyBurstOnFailingMixer : public LegacyMode,
                                  public testing::WithParamInterface<BurstCase> {};

// Thousands of changes queued on a failing mixer: one box at a time, a bounded number of
// them, and the last event tells the line's final state.
TEST_P(LegacyBurstOnFailingMixer, OneBoxAtATimeAndTheLastEventIsCurrent)
{
    // The last value written is 5000 * 13 = 65000, which stays below the maximum of 65535, and no
    // two changes write the same value.
    constexpr int Changes = 5000;
    CreateWithSpeakersSelected();
    mixer.Fail(MixerCall::GetControlDetails, 0, MMSYSERR_NODRIVER);
    // The failure is lifted as the first box opens, before its loop dispatches the waiting
    // changes, so the readings that follow succeed.
    TModalBoxes modal([this] {
        if (GetParam().mixerRecoversAtFirstBox)
            mixer.Fail(MixerCall::GetControlDetails, 0, MMSYSERR_NOERROR);
    });
    // Muted before the volume changes, so the final state differs from the starting one in both
    // parts, and a stale last event would show in either.
    mixer.SetControlValue(0, kSpeakers.mute, {1});
    for (int i = 1; i <= Changes; ++i)
        mixer.SetControlValue(0, kSpeakers.volume, {static_cast<DWORD>(i * 13)});

    DispatchPendingMessages();

    // Changes that arrive while a box is open are put off and not read at once. Reading them there
    // would fail again and open box upon box.
    EXPECT_EQ(modal.deepest, 1);
    EXPECT_GE(modal.opened, 1);
    EXPECT_LE(modal.opened, GetParam().mostBoxes);
    ASSERT_THAT(raised, testing::Not(IsEmpty()));
    // There are 5001 changes but at most four events: what piles up behind an open box is answered
    // together by a later reading.
    EXPECT_LE(raised.size(), 4u);
    if (GetParam().mixerRecoversAtFirstBox) {
        // The last event has to tell 65000 of 65535, about 0.99, however many changes before it
        // were passed over.
        EXPECT_EQ(raised.back().volume, VolumeOf(Changes * 13, 65535));
        EXPECT_TRUE(raised.back().mute);
    } else {
        EXPECT_EQ(raised.back().volume, 0.0f);
        EXPECT_FALSE(raised.back().mute);
    }
    // Nothing is left in the queue. Putting changes off must come to an end and not keep posting
    // new messages while the mixer fails.
    EXPECT_EQ(DispatchPendingMessages(), 0);
}

// A mixer that recovers costs the one box that was already open. One that keeps failing may cost
// up to eight, which is room for four events with two failed readings each.
INSTANTIATE_TEST_SUITE_P(Mixer, LegacyBurstOnFailingMixer,
                         testing::Values(BurstCase{"RecoversAtTheFirstBox", true, 1},
                                         BurstCase{"KeepsFailing", false, 8}),
                         [](const testing::TestParamInfo<BurstCase>& info) {
                             return info.param.name;
                         });

// ---- Destruction --------------------------------------------------------------------------------

TEST_F(LegacyMode, DestructionClosesTheHandleWhileTheWindowStillExists)
{
    AddDevices({DeviceWith({Speakers()})});
    TMixerSpy spy(mixer);
    Create();
    ASSERT_TRUE(component->SelectDevice(0));
    // Handle and window are noted now, because the component can no longer be asked for them after
    // it is freed.
    const HMIXER handle = Access::MixerHandle(*component);
    const HWND window = Access::Window(*component);
    mixer.ClearJournal();

    // Freed here and not left to TearDown, because the spy ends with the test body and would miss
    // a later close.
    component.reset();

    const auto closes = CallsOf(mixer, MixerCall::Close);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].handle, handle);
    // The open mixer uses the window as its callback target, so the handle is closed first and the
    // window destroyed after it. The reverse order would leave the mixer with a window that no
    // longer exists.
    EXPECT_THAT(spy.callbackWindowAliveAtClose, ElementsAre(true));
    EXPECT_EQ(mixer.OpenHandleCount(), 0u);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(LegacyMode, DestructionWithoutSelectionClosesNoMixer)
{
    AddDevices({DeviceWith({Speakers()})});
    Create();
    const HWND window = Access::Window(*component);
    ASSERT_TRUE(IsWindow(window));
    mixer.ClearJournal();

    component.reset();

    // No line was selected, so no handle was opened and no close may be tried. The hidden window
    // exists from construction on and must still be destroyed.
    EXPECT_THAT(mixer.Journal(), IsEmpty());
    EXPECT_FALSE(IsWindow(window));
}

} // namespace
