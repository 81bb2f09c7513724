/*
 * Tests a small set of mixer functions that find a speaker line with its mute and volume controls,
 * read those controls, and show error codes as message boxes. Most tests build a simulated device
 * from lines and controls, call a function, then compare the returned code, the output buffers,
 * the recorded driver calls and the recorded boxes. Tests about the exact request structures use a
 * mocked driver instead, because it lets them copy what was passed in. The simulated mixer, or the
 * mock, and any box recorder have to exist before the function under test is called.
 */
#include "MixerAPI.h"

#include "MessageBoxRecorder.h"
#include "SimMixer.h"

#include <gmock/gmock.h>

#include "MockMixerDriver.h"
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using simaudio::MixerCall;
using simaudio::MixerCallRecord;
using simaudio::SimMixer;
using simaudio::SimMixerControl;
using simaudio::SimMixerDevice;
using simaudio::SimMixerLine;
using testing::_;
using testing::AllOf;
using testing::ElementsAre;
using testing::Field;

namespace {

constexpr DWORD kSpeakersLine = 0x10;
constexpr DWORD kMuteId = 1;
constexpr DWORD kVolumeId = 2;
// Fill value for output buffers. No test stores it as a volume, so a word that still holds it
// after a read was not written.
constexpr DWORD kGuard = 0xDEADBEEF;

SimMixerControl Mute(bool muted)
{
    return {.id = kMuteId,
            .type = MIXERCONTROL_CONTROLTYPE_MUTE,
            .flags = MIXERCONTROL_CONTROLF_UNIFORM,
            .maximum = 1,
            .values = {muted ? 1u : 0u}};
}

// The flags decide how many words a volume read asks for: one with MIXERCONTROL_CONTROLF_UNIFORM,
// one per channel without it. Lookup tests leave the values empty because they never read the
// volume.
SimMixerControl Volume(DWORD flags, std::vector<DWORD> values = {})
{
    return {.id = kVolumeId,
            .type = MIXERCONTROL_CONTROLTYPE_VOLUME,
            .flags = flags,
            .values = std::move(values),
            .name = u"Master Volume"};
}

SimMixerLine Speakers(std::u16string name, std::vector<SimMixerControl> controls,
                      DWORD channels = 2)
{
    return {.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
            .lineId = kSpeakersLine,
            .name = std::move(name),
            .channels = channels,
            .controls = std::move(controls)};
}

SimMixerDevice MixerWith(std::vector<SimMixerLine> lines)
{
    return {.lines = std::move(lines)};
}

// Builds a control by hand so that the read tests need no lookup first. The id has to match one
// given to Mute or Volume when a simulated device is to answer.
MIXERCONTROLW ControlRef(DWORD id, DWORD flags)
{
    MIXERCONTROLW control{};
    control.cbStruct = sizeof(MIXERCONTROLW);
    control.dwControlID = id;
    control.fdwControl = flags;
    control.Bounds.dwMaximum = 65535;
    return control;
}

// Keeps the order of the calls and drops other kinds, so the result shows how far a lookup got. An
// empty result means that no control was asked for at all.
std::vector<DWORD> ControlTypesAsked(const std::vector<MixerCallRecord>& journal)
{
    std::vector<DWORD> types;
    for (const auto& record : journal) {
        if (record.call == MixerCall::GetLineControls)
            types.push_back(record.controlType);
    }
    return types;
}

// What the mixer itself gives for device 0's speakers line.
MIXERCONTROLW LookUpSpeakersControl(DWORD type)
{
    MIXERCONTROLW control{};
    MIXERLINECONTROLSW controls{};
    controls.cbStruct = sizeof(MIXERLINECONTROLSW);
    controls.dwLineID = kSpeakersLine;
    controls.dwControlType = type;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof(MIXERCONTROLW);
    controls.pamxctrl = &control;
    // With no object flag the handle argument is taken as a device id, so null means device 0.
    // EXPECT is used because gtest's fatal ASSERT macros need a function that returns void.
    EXPECT_EQ(mixerGetLineControlsW(nullptr, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE),
              MMSYSERR_NOERROR);
    return control;
}

// The values differ from what the simulated devices would supply, so a partial write shows up. A
// new record is built on each call, which lets ExpectUntouched compare against a fresh copy.
TDestLineInfo UntouchedInfo()
{
    TDestLineInfo info;
    info.DeviceIndex = 9;
    info.ComponentType = 99;
    info.Name = u"kept";
    info.Channels = 5;
    info.MuteControl.dwControlID = 77;
    return info;
}

// The control structures are compared as bytes because they are plain C structures with no
// equality operator. Non-fatal checks let one run report every member that changed.
void ExpectUntouched(const TDestLineInfo& info)
{
    const auto kept = UntouchedInfo();
    EXPECT_EQ(info.DeviceIndex, kept.DeviceIndex);
    EXPECT_EQ(info.ComponentType, kept.ComponentType);
    EXPECT_EQ(info.Name, kept.Name);
    EXPECT_EQ(info.Channels, kept.Channels);
    EXPECT_TRUE(SameBytes(info.MuteControl, kept.MuteControl));
    EXPECT_TRUE(SameBytes(info.VolumeControl, kept.VolumeControl));
}

// gtest builds a new fixture for each test, so boxes, devices and recorded calls do not carry
// over. The mixer starts with no device; tests that need one add it themselves or build a local
// SimMixer.
class MixerApiTest : public testing::Test {
protected:
    TMessageBoxRecorder recorder;
    SimMixer mixer;
};

// ---- ShowMixerError -----------------------------------------------------------------------------

struct ErrorText {
    MMRESULT code;
    const char16_t* text;
};

// gtest finds this by argument-dependent lookup, so it must stay in the same namespace as
// ErrorText. Without it, failure messages would show the raw bytes of the structure, including a
// pointer.
void PrintTo(const ErrorText& param, std::ostream* os)
{
    *os << "code " << param.code;
}

class ShowMixerErrorTest : public testing::TestWithParam<ErrorText> {
protected:
    TMessageBoxRecorder recorder;
};

// ElementsAre with one matcher also fixes the count: a second box for the same code would fail the
// test.
TEST_P(ShowMixerErrorTest, ShowsTheCodesTextInAConfirmBox)
{
    ShowMixerError(GetParam().code);
    EXPECT_THAT(recorder.boxes, ElementsAre(IsConfirmBox(GetParam().text)));
}

// Besides the codes with their own text, the list takes values in gaps and just past the ends: 3
// lies between 2 and 4, 12 follows 11, and 1026 follows 1025. These must fall through to the
// unknown text.
INSTANTIATE_TEST_SUITE_P(
    Codes, ShowMixerErrorTest,
    testing::Values(ErrorText{1, u"Unspecified error"}, ErrorText{2, u"Bad Device Id"},
                    ErrorText{4, u"Already allocated"}, ErrorText{5, u"Invalid HANDLE"},
                    ErrorText{6, u"No Mixer device is available for the object specified by hmxob"},
                    ErrorText{7, u"Unable to allocate or lock memory"},
                    ErrorText{10, u"Invalid Flag"}, ErrorText{11, u"Invalid PARAMETER"},
                    ErrorText{1024, u"Invalid Mixer Line"},
                    ErrorText{1025, u"Invalid Mixer Control"}, ErrorText{3, u"Unknown Error"},
                    ErrorText{8, u"Unknown Error"}, ErrorText{12, u"Unknown Error"},
                    ErrorText{1026, u"Unknown Error"}, ErrorText{0xFFFFFFFF, u"Unknown Error"}),
    [](const testing::TestParamInfo<ErrorText>& info) {
        // gtest needs each suffix to be unique and made of letters, digits or underscores, so a
        // code may be listed once. The largest one becomes Code4294967295.
        return "Code" + std::to_string(info.param.code);
    });

// Kept out of the parameter list because that test expects exactly one box. The suite name differs
// from the fixture's, since gtest does not allow TEST and fixture tests to share a suite.
TEST(ShowMixerError, SuccessShowsNothing)
{
    TMessageBoxRecorder recorder;
    ShowMixerError(MMSYSERR_NOERROR);
    EXPECT_THAT(recorder.boxes, testing::IsEmpty());
}

// ---- GetLineControls and FindMixerLine ---------------------------------------------------------

TEST_F(MixerApiTest, GetLineControlsStopsAtTheFirstFailingLookup)
{
    // The expected order is line, mute, volume. A missing line leaves typesAsked empty, a missing
    // mute leaves only the mute type in it, and a missing volume leaves both.
    struct Case {
        const char* what;
        std::vector<SimMixerControl> controls;
        DWORD componentType;
        MMRESULT expected;
        std::vector<DWORD> typesAsked;
    };
    const Case cases[] = {
        {"no line",
         {Mute(false), Volume(0)},
         MIXERLINE_COMPONENTTYPE_DST_HEADPHONES,
         MIXERR_INVALLINE,
         {}},
        {"no mute",
         {Volume(0)},
         MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
         MIXERR_INVALCONTROL,
         {MIXERCONTROL_CONTROLTYPE_MUTE}},
        {"no volume",
         {Mute(false)},
         MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
         MIXERR_INVALCONTROL,
         {MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CONTROLTYPE_VOLUME}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimMixer local;
        local.AddDevice(MixerWith({Speakers(u"Speakers", c.controls)}));
        MIXERLINEW line{};
        MIXERCONTROLW mute, volume;
        // A non-zero fill makes any write visible, even one that only clears the structure.
        std::memset(&mute, 0xCD, sizeof mute);
        std::memset(&volume, 0xCD, sizeof volume);
        MIXERCONTROLW untouched;
        std::memset(&untouched, 0xCD, sizeof untouched);

        EXPECT_EQ(GetLineControls(0, c.componentType, line, mute, volume), c.expected);
        EXPECT_EQ(ControlTypesAsked(local.Journal()), c.typesAsked);
        // The mute buffer is compared only when no control lookup took place. In the "no volume"
        // case the mute is found, so its buffer is expected to change.
        if (c.typesAsked.empty()) {
            EXPECT_TRUE(SameBytes(mute, untouched));
        }
        // Holds in all three cases, including the one where the volume was asked for and not
        // found.
        EXPECT_TRUE(SameBytes(volume, untouched));
    }
}

// With no device there is no lookup whose code could be passed on, so MMSYSERR_ERROR, which is 1,
// is expected.
TEST_F(MixerApiTest, NoMixerDeviceGivesOneAndKeepsTheRecord)
{
    auto info = UntouchedInfo();
    EXPECT_EQ(FindMixerLine(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, info), MMSYSERR_ERROR);
    ExpectUntouched(info);
}

TEST_F(MixerApiTest, LowestDeviceWithTheLineAndBothControlsWins)
{
    struct Case {
        const char* what;
        std::vector<SimMixerDevice> devices;
        MMRESULT expected;
        DWORD device; // where the line is found, when it is
        const char16_t* name;
    };
    const auto both = std::vector{Mute(true), Volume(0)};
    // Devices are tried from 0 upwards, and one counts only if it has the line, the mute and the
    // volume. In the last case device 0 fails for want of the line and device 1 for want of the
    // volume, so the result is device 1's MIXERR_INVALCONTROL.
    const Case cases[] = {
        {"device 0 lacks the line",
         {MixerWith({}), MixerWith({Speakers(u"Speakers 1", both)})},
         MMSYSERR_NOERROR,
         1,
         u"Speakers 1"},
        {"device 0 lacks the mute",
         {MixerWith({Speakers(u"Speakers 0", {Volume(0)})}),
          MixerWith({Speakers(u"Speakers 1", both)})},
         MMSYSERR_NOERROR,
         1,
         u"Speakers 1"},
        {"both have it",
         {MixerWith({Speakers(u"Speakers 0", both)}), MixerWith({Speakers(u"Speakers 1", both)})},
         MMSYSERR_NOERROR,
         0,
         u"Speakers 0"},
        {"none has it: the last device's result",
         {MixerWith({}), MixerWith({Speakers(u"Speakers 1", {Mute(true)})})},
         MIXERR_INVALCONTROL,
         0,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The lookup is answered by this mixer and not by the fixture's, which has no devices. A
        // new one per case restarts device numbering at 0.
        SimMixer local;
        for (const auto& device : c.devices)
            local.AddDevice(device);
        auto info = UntouchedInfo();

        EXPECT_EQ(FindMixerLine(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, info), c.expected);
        // On failure the device and name of the case are placeholders, and the null name must not
        // reach the comparison below.
        if (c.expected != MMSYSERR_NOERROR) {
            ExpectUntouched(info);
            continue;
        }
        EXPECT_EQ(info.DeviceIndex, c.device);
        EXPECT_EQ(info.Name, c.name);
    }
    // Failed lookups are reported through the return code alone; showing a box is left to the
    // caller.
    EXPECT_THAT(recorder.boxes, testing::IsEmpty());
}

TEST_F(MixerApiTest, FoundLineIsCopiedWhole)
{
    // One character is left for the terminator, so this is the longest name the line structure can
    // hold. A non-ASCII character shows that the name is not narrowed on the way.
    const std::u16string longest(MIXER_LONG_NAME_CHARS - 1, u'\u00e9');
    // The volume comes before the mute here, so taking controls by position instead of by type
    // would swap the two.
    mixer.AddDevice(MixerWith(
        {Speakers(longest, {Volume(MIXERCONTROL_CONTROLF_UNIFORM, {4000}), Mute(false)}, 6)}));
    const auto mute = LookUpSpeakersControl(MIXERCONTROL_CONTROLTYPE_MUTE);
    const auto volume = LookUpSpeakersControl(MIXERCONTROL_CONTROLTYPE_VOLUME);

    TDestLineInfo info;
    ASSERT_EQ(FindMixerLine(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, info), MMSYSERR_NOERROR);
    EXPECT_EQ(info.DeviceIndex, 0u);
    EXPECT_EQ(info.ComponentType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    EXPECT_EQ(info.Name, longest);
    EXPECT_EQ(info.Channels, 6u);
    EXPECT_EQ(info.MuteControl.dwControlID, kMuteId);
    EXPECT_EQ(info.VolumeControl.dwControlID, kVolumeId);
    EXPECT_TRUE(SameBytes(info.MuteControl, mute));
    EXPECT_TRUE(SameBytes(info.VolumeControl, volume));
}

// ---- What the calls are given -----------------------------------------------------------------

HMIXEROBJ MixerId(UINT device)
{
    // With MIXER_OBJECTF_MIXER the handle parameter carries a device number. Going through
    // UINT_PTR widens it to pointer size before the cast.
    return reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(device));
}

TEST(MixerApiCalls, LookupsNameOnlyTheMembersTheyNeed)
{
    // A strict mock fails on any call without an expectation, so extra driver calls are caught as
    // well.
    testing::StrictMock<MockMixerDriver> driver;
    MIXERLINEW line{};
    MIXERCONTROLW mute{}, volume{};
    MIXERLINEW lineAsked{};
    MIXERLINECONTROLSW muteAsked{}, volumeAsked{};
    {
        testing::InSequence order;
        EXPECT_CALL(driver, GetLineInfo(MixerId(3), _,
                                        MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_COMPONENTTYPE))
            .WillOnce([&](HMIXEROBJ, LPMIXERLINEW asked, DWORD) {
                // The request is copied before the reply is written, because both use the same
                // structure. The line id 0x77 set next must then turn up in both control requests.
                lineAsked = *asked;
                asked->dwLineID = 0x77;
                return MMSYSERR_NOERROR;
            });
        // Within the sequence, this loop sets the mute expectation before the volume one. The
        // pointer is captured by value because the action runs after the loop variable is gone.
        for (auto* asked : {&muteAsked, &volumeAsked})
            EXPECT_CALL(driver,
                        GetLineControls(MixerId(3), _,
                                        MIXER_OBJECTF_MIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE))
                .WillOnce([asked](HMIXEROBJ, LPMIXERLINECONTROLSW controls, DWORD) {
                    *asked = *controls;
                    return MMSYSERR_NOERROR;
                });
    }
    // The caller's structure starts full of garbage, so the byte comparison below passes only if
    // members that are not needed were cleared before the call.
    std::memset(&line, 0xCD, sizeof line);
    ASSERT_EQ(GetLineControls(3, MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, line, mute, volume),
              MMSYSERR_NOERROR);

    MIXERLINEW expectedLine{};
    expectedLine.cbStruct = sizeof(MIXERLINEW);
    expectedLine.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_HEADPHONES;
    EXPECT_TRUE(SameBytes(lineAsked, expectedLine));
    for (auto [asked, type, target] :
         {std::tuple{muteAsked, MIXERCONTROL_CONTROLTYPE_MUTE, &mute},
          std::tuple{volumeAsked, MIXERCONTROL_CONTROLTYPE_VOLUME, &volume}}) {
        MIXERLINECONTROLSW expected{};
        expected.cbStruct = sizeof(MIXERLINECONTROLSW);
        expected.dwLineID = 0x77;
        expected.dwControlType = type;
        expected.cControls = 1;
        expected.cbmxctrl = sizeof(MIXERCONTROLW);
        // The driver must be given the address of the caller's own control, so the result lands
        // there with no copy in between.
        expected.pamxctrl = target;
        EXPECT_TRUE(SameBytes(asked, expected)) << std::hex << type;
    }
}

TEST(MixerApiCalls, ReadsNameOnlyTheMembersTheyNeed)
{
    testing::StrictMock<MockMixerDriver> driver;
    TMessageBoxRecorder recorder;
    std::array<DWORD, 8> values{};
    std::vector<MIXERCONTROLDETAILS> asked;
    EXPECT_CALL(driver, GetControlDetails(MixerId(2), _,
                                          MIXER_OBJECTF_MIXER | MIXER_GETCONTROLDETAILSF_VALUE))
        .Times(2)
        .WillRepeatedly([&](HMIXEROBJ, LPMIXERCONTROLDETAILS details, DWORD) {
            asked.push_back(*details);
            return MMSYSERR_NOERROR;
        });

    GetMixerMute(2, ControlRef(kMuteId, MIXERCONTROL_CONTROLF_UNIFORM));
    GetMixerVolume(2, 4, ControlRef(kVolumeId, 0), values);

    ASSERT_EQ(asked.size(), 2u);
    // The requests were stored in call order, mute first. The mute asks for one channel, while the
    // volume without the uniform flag asks for all 4.
    for (auto [details, id, channels] :
         {std::tuple{asked[0], kMuteId, 1u}, std::tuple{asked[1], kVolumeId, 4u}}) {
        MIXERCONTROLDETAILS expected{};
        expected.cbStruct = sizeof(MIXERCONTROLDETAILS);
        expected.dwControlID = id;
        expected.cChannels = channels;
        expected.cbDetails = sizeof(DWORD);
        // Taken from the request itself because the mute read's buffer address is not known here.
        // The checks that follow cover the pointer: non-null for both, and the caller's array for
        // the volume.
        expected.paDetails = details.paDetails;
        EXPECT_TRUE(SameBytes(details, expected)) << "control " << id;
        EXPECT_NE(details.paDetails, nullptr);
    }
    EXPECT_EQ(asked[1].paDetails, values.data());
}

TEST(MixerApiCalls, FailedMuteReadIsFalseWhateverTheBufferHoldsAndShowsEveryTime)
{
    testing::NiceMock<MockMixerDriver> driver;
    TMessageBoxRecorder recorder;
    ON_CALL(driver, GetControlDetails).WillByDefault([](HMIXEROBJ, LPMIXERCONTROLDETAILS d, DWORD) {
        // The driver writes "muted" and then fails, so code that looked at the buffer without
        // checking the result would return true.
        static_cast<MIXERCONTROLDETAILS_BOOLEAN*>(d->paDetails)->fValue = 1;
        return MMSYSERR_ERROR;
    });
    const auto mute = ControlRef(kMuteId, MIXERCONTROL_CONTROLF_UNIFORM);

    EXPECT_FALSE(GetMixerMute(0, mute));
    EXPECT_FALSE(GetMixerMute(0, mute));
    EXPECT_THAT(recorder.boxes, ElementsAre(IsConfirmBox(u"Unspecified error"),
                                            IsConfirmBox(u"Unspecified error")));
}

// ---- GetMixerMute and GetMixerVolume against the mixer ------------------------------------------

TEST_F(MixerApiTest, MuteReadsTheControlsState)
{
    mixer.AddDevice(MixerWith({Speakers(u"Speakers", {Mute(false), Volume(0)})}));
    const auto mute = ControlRef(kMuteId, MIXERCONTROL_CONTROLF_UNIFORM);
    EXPECT_FALSE(GetMixerMute(0, mute));
    // Changing the state between two reads shows that the second one asks the mixer again instead
    // of reusing the first answer.
    mixer.SetControlValue(0, kMuteId, {1});
    EXPECT_TRUE(GetMixerMute(0, mute));
    EXPECT_THAT(recorder.boxes, testing::IsEmpty());
}

TEST_F(MixerApiTest, VolumeAsksOneWordWhenUniformElseOnePerChannel)
{
    struct Case {
        const char* what;
        DWORD flags;
        DWORD channels;
        std::vector<DWORD> stored;
        std::vector<DWORD> read;
    };
    // In the uniform case the line has two channels but one word is asked for: the first value
    // becomes 500 and the other 11 keep the guard. With ten channels, ten words are written and
    // two keep it.
    const Case cases[] = {
        {"uniform, two channels", MIXERCONTROL_CONTROLF_UNIFORM, 2, {500}, {500}},
        {"per channel, two channels", 0, 2, {500, 600}, {500, 600}},
        {"per channel, ten channels",
         0,
         10,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimMixer local;
        local.AddDevice(MixerWith(
            {Speakers(u"Speakers", {Mute(false), Volume(c.flags, c.stored)}, c.channels)}));
        std::array<DWORD, 12> values;
        values.fill(kGuard);

        ASSERT_EQ(GetMixerVolume(0, c.channels, ControlRef(kVolumeId, c.flags), values),
                  MMSYSERR_NOERROR);
        auto expected = c.read;
        // Pads the expected words with the guard up to the buffer's 12, so one comparison checks
        // both the values read and that nothing was written beyond them.
        expected.resize(values.size(), kGuard);
        EXPECT_THAT(values, testing::ElementsAreArray(expected));
        const auto journal = local.Journal();
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal[0].controlId, kVolumeId);
        EXPECT_EQ(journal[0].channels, c.read.size());
    }
    EXPECT_THAT(recorder.boxes, testing::IsEmpty());
}

TEST_F(MixerApiTest, VolumeRefusesABufferSmallerThanTheWordsAsked)
{
    mixer.AddDevice(MixerWith({Speakers(u"Speakers", {Mute(false), Volume(0, {7})}, 10)}));
    std::array<DWORD, 12> storage;
    storage.fill(kGuard);

    // Ten channels need ten words and the span offers nine. The span is cut from a larger array,
    // so a write past its end would land in storage and be seen by the guard check.
    EXPECT_EQ(GetMixerVolume(0, 10, ControlRef(kVolumeId, 0), std::span(storage).first(9)),
              MMSYSERR_INVALPARAM);
    EXPECT_THAT(storage, testing::Each(kGuard));
    // The size has to be checked before the driver is called, since the driver gets a bare pointer
    // and a count and cannot know where the buffer ends.
    EXPECT_EQ(mixer.CallCount(MixerCall::GetControlDetails), 0u);
    EXPECT_THAT(recorder.boxes, ElementsAre(IsConfirmBox(u"Invalid PARAMETER")));
}

TEST_F(MixerApiTest, FailedVolumeReadGivesTheCodeAndShowsEveryTime)
{
    mixer.AddDevice(MixerWith({Speakers(u"Speakers", {Mute(false), Volume(0)})}));
    mixer.Fail(MixerCall::GetControlDetails, 0, MIXERR_INVALCONTROL);
    std::array<DWORD, 8> values{};

    // The failure stays in force for both reads. Each must return the driver's code and show its
    // own box, so a repeated error is not suppressed.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(GetMixerVolume(0, 2, ControlRef(kVolumeId, 0), values), MIXERR_INVALCONTROL);
    EXPECT_THAT(recorder.boxes, ElementsAre(IsConfirmBox(u"Invalid Mixer Control"),
                                            IsConfirmBox(u"Invalid Mixer Control")));
}

} // namespace
