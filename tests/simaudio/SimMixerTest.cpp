/*
 * Checks a scripted mixer driver by calling the Windows mixer functions and comparing their
 * results, buffers and window messages. A test describes devices with SoundCard and adds them to a
 * SimMixer, which answers those functions while it lives. Lookups pass through Requests, which
 * starts out well formed, and Issue, which picks the function to call; a test adjusts a field in
 * between. Handles come from mixerOpen and tie a device to a window, so changes made on the
 * SimMixer from a second thread arrive as messages once the test thread dispatches its queue.
 */
#include "SimMixer.h"
#include "WideText.h"

#include "MessagePump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

using comserver::FromWide;
using comserver::ToWide;
using simaudio::MixerCall;
using simaudio::MixerCallRecord;
using simaudio::SimMixer;
using simaudio::SimMixerControl;
using simaudio::SimMixerDevice;
using simaudio::SimMixerLine;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// The line ids differ from the lines' positions 0 and 1 in SoundCard, so a result that confused id
// with index would fail its comparison.
constexpr DWORD kSpeakersLine = 0x10;
constexpr DWORD kHeadphonesLine = 0x20;
constexpr DWORD kSpeakersMute = 1;
constexpr DWORD kSpeakersVolume = 2;   // uniform
constexpr DWORD kHeadphonesVolume = 3; // one value per channel
// Marks value slots that a call has not written. It equals none of the values scripted or set in
// these tests, so a slot still holding it was left alone.
constexpr DWORD kGuard = 0xDEADBEEF;

// The mixer functions take one HMIXEROBJ parameter for device numbers and handles alike, and the
// object flag tells them which it is. Going through UINT_PTR widens the 32-bit number to pointer
// size before the cast.
HMIXEROBJ MixerId(UINT device)
{
    return reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(device));
}

// Only the pointer type changes here. The call must also carry MIXER_OBJECTF_HMIXER, or the value
// is taken for a device number.
HMIXEROBJ MixerHandle(HMIXER handle)
{
    return reinterpret_cast<HMIXEROBJ>(handle);
}

// The two lines cover both control layouts: the speakers controls are uniform and hold a single
// value, while the headphones volume holds one value for each of its two channels. Fields left
// out, such as the headphones' short name, keep their defaults, and tests rely on that. Changing a
// number here means changing the expectations that repeat it.
SimMixerDevice SoundCard()
{
    return {.productName = u"Sim Audio",
            .lines = {{.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                       .lineId = kSpeakersLine,
                       .name = u"Speakers",
                       .shortName = u"Spk",
                       .channels = 2,
                       .controls = {{.id = kSpeakersMute,
                                     .type = MIXERCONTROL_CONTROLTYPE_MUTE,
                                     .flags = MIXERCONTROL_CONTROLF_UNIFORM,
                                     .minimum = 0,
                                     .maximum = 1,
                                     .values = {1},
                                     .name = u"Master Mute"},
                                    {.id = kSpeakersVolume,
                                     .type = MIXERCONTROL_CONTROLTYPE_VOLUME,
                                     .flags = MIXERCONTROL_CONTROLF_UNIFORM,
                                     .maximum = 65535,
                                     .steps = 192,
                                     .values = {30000},
                                     .name = u"Master Volume",
                                     .shortName = u"Vol"}}},
                      {.componentType = MIXERLINE_COMPONENTTYPE_DST_HEADPHONES,
                       .lineId = kHeadphonesLine,
                       .name = u"Headphones",
                       .channels = 2,
                       .controls = {{.id = kHeadphonesVolume,
                                     .type = MIXERCONTROL_CONTROLTYPE_VOLUME,
                                     .values = {100, 200}}}}}};
}

// The requests of the three lookups, well formed, addressing the speakers line.
struct Requests {
    MIXERLINEW line{};
    MIXERCONTROLW control{};
    MIXERLINECONTROLSW controls{};
    std::array<DWORD, 4> values{};
    MIXERCONTROLDETAILS details{};
    // Says what kind of object the HMIXEROBJ is. Issue adds the query flag of the chosen function,
    // so only the object part normally belongs here.
    DWORD flags = MIXER_OBJECTF_MIXER;

    Requests()
    {
        line.cbStruct = sizeof(MIXERLINEW);
        line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        controls.cbStruct = sizeof(MIXERLINECONTROLSW);
        controls.dwLineID = kSpeakersLine;
        controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
        controls.cControls = 1;
        controls.cbmxctrl = sizeof(MIXERCONTROLW);
        // Points into this same object, as paDetails does below, so the answer lands in control
        // without a separate buffer.
        controls.pamxctrl = &control;
        // The buffer has four slots although the default request asks for one, which leaves room
        // to notice a write past the requested channels.
        values.fill(kGuard);
        details.cbStruct = sizeof(MIXERCONTROLDETAILS);
        details.dwControlID = kSpeakersVolume;
        details.cChannels = 1;
        // The size of one value, not of the whole buffer; the number of values follows from
        // cChannels.
        details.cbDetails = sizeof(DWORD);
        details.paDetails = values.data();
    }
    // A copy would keep pamxctrl and paDetails pointing into the source object, so answers would
    // land in the wrong request or in a dead one.
    Requests(const Requests&) = delete;
    Requests& operator=(const Requests&) = delete;
};

// Sends the part of the request that belongs to the given call and returns the function's own
// result. Only the three lookups are accepted, because opening and counting devices need no
// Requests.
MMRESULT Issue(MixerCall call, HMIXEROBJ mixer, Requests& r)
{
    switch (call) {
    case MixerCall::GetLineInfo:
        return mixerGetLineInfoW(mixer, &r.line, r.flags | MIXER_GETLINEINFOF_COMPONENTTYPE);
    case MixerCall::GetLineControls:
        return mixerGetLineControlsW(mixer, &r.controls,
                                     r.flags | MIXER_GETLINECONTROLSF_ONEBYTYPE);
    case MixerCall::GetControlDetails:
        // The VALUE flag is zero, so a test can select another query by putting its flag into
        // r.flags; the OR leaves that flag as it is.
        return mixerGetControlDetailsW(mixer, &r.details, r.flags | MIXER_GETCONTROLDETAILSF_VALUE);
    // The failure is recorded here, and the error value merely gives the caller something to
    // return.
    default:
        ADD_FAILURE() << "not a lookup";
        return MMSYSERR_ERROR;
    }
}

// Gives each test its own mixer with one sound card, which is device 0. Tests that need a second
// device add another card, which becomes device 1.
class SimMixerTest : public testing::Test {
protected:
    SimMixerTest() { mixer.AddDevice(SoundCard()); }

    // With CALLBACK_WINDOW the callback argument is read as a window handle; a null window opens
    // the device without a receiver for messages. EXPECT is used because ASSERT works only in
    // functions that return void. If the open fails, the null handle is returned and the test goes
    // on.
    HMIXER OpenMixer(UINT device, HWND window)
    {
        HMIXER handle = nullptr;
        EXPECT_EQ(mixerOpen(&handle, device, reinterpret_cast<DWORD_PTR>(window), 0,
                            CALLBACK_WINDOW | MIXER_OBJECTF_MIXER),
                  MMSYSERR_NOERROR);
        return handle;
    }

    SimMixer mixer;
};

// ---- Installation -----------------------------------------------------------------------------

TEST(SimMixerInstall, AnswersWhileItLivesAndPutsBackThePreviousDriver)
{
    // The counts run 0, 2, 1, 0. The starting zero is the baseline that the last line must find
    // again, and the nested scopes destroy the mixers in the reverse order of their creation.
    EXPECT_EQ(mixerGetNumDevs(), 0u);
    {
        SimMixer outer;
        outer.AddDevice(SoundCard());
        {
            SimMixer inner;
            inner.AddDevice(SoundCard());
            inner.AddDevice(SoundCard());
            EXPECT_EQ(mixerGetNumDevs(), 2u);
        }
        // The inner mixer's two cards are gone and the outer one's single card answers again, so
        // the devices of nested mixers are not added together.
        EXPECT_EQ(mixerGetNumDevs(), 1u);
    }
    EXPECT_EQ(mixerGetNumDevs(), 0u);
}

TEST(SimMixerScript, RefusesNamesTheStructuresCannotHold)
{
    SimMixer mixer;
    auto device = SoundCard();
    // The name field holds MIXER_LONG_NAME_CHARS characters including the terminating null, so one
    // less is the longest name that fits.
    device.lines[0].name = std::u16string(MIXER_LONG_NAME_CHARS - 1, u'x');
    EXPECT_NO_THROW(mixer.AddDevice(device));
    // One more character would leave no room for the terminator. AddDevice must throw instead of
    // cutting the name short.
    device.lines[0].name.push_back(u'x');
    EXPECT_THROW(mixer.AddDevice(device), std::invalid_argument);
}

// ---- Lookups ----------------------------------------------------------------------------------

TEST_F(SimMixerTest, LineInfoDescribesTheFirstLineOfTheComponentType)
{
    Requests r;
    r.line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_HEADPHONES;
    ASSERT_EQ(Issue(MixerCall::GetLineInfo, MixerId(0), r), MMSYSERR_NOERROR);
    EXPECT_EQ(r.line.cbStruct, sizeof(MIXERLINEW));
    // The destination is the line's position in the script, here 1 for the second line, whereas
    // dwLineID below is the scripted id 0x20.
    EXPECT_EQ(r.line.dwDestination, 1u);
    EXPECT_EQ(r.line.dwLineID, kHeadphonesLine);
    EXPECT_EQ(r.line.dwComponentType, MIXERLINE_COMPONENTTYPE_DST_HEADPHONES);
    EXPECT_EQ(r.line.cChannels, 2u);
    EXPECT_EQ(r.line.cControls, 1u);
    EXPECT_EQ(FromWide(r.line.szName), u"Headphones");
    // The script gives this line no short name, and the answer must be an empty string, not a copy
    // of the long name.
    EXPECT_EQ(FromWide(r.line.szShortName), u"");
    EXPECT_EQ(FromWide(r.line.Target.szPname), u"Sim Audio");
}

TEST_F(SimMixerTest, LineControlsFillTheWholeControl)
{
    Requests r;
    // Fills the answer buffer with a pattern that is not zero, so that a byte the call fails to
    // write shows up in the comparison at the end.
    std::memset(&r.control, 0xAB, sizeof r.control);
    ASSERT_EQ(Issue(MixerCall::GetLineControls, MixerId(0), r), MMSYSERR_NOERROR);

    // Starts from zeros because the whole structure is compared, including the reserved fields and
    // the characters behind the names.
    MIXERCONTROLW expected{};
    expected.cbStruct = sizeof(MIXERCONTROLW);
    expected.dwControlID = kSpeakersVolume;
    expected.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    expected.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
    // WideString's copy adds no terminator; the zeros already in expected provide it. The counts 3
    // and 13 are the lengths of the two names.
    ToWide(u"Vol").copy(expected.szShortName, 3);
    ToWide(u"Master Volume").copy(expected.szName, 13);
    expected.Bounds.dwMaximum = 65535;
    expected.Metrics.cSteps = 192;
    // A byte comparison covers members the test does not name, which comparing field by field
    // would miss.
    EXPECT_EQ(std::memcmp(&r.control, &expected, sizeof expected), 0);
}

// One read of a control and the full buffer expected after it, with guards in the slots the call
// must not touch.
struct ReadCase {
    const char* what;
    DWORD controlId;
    DWORD channels;
    std::array<DWORD, 4> expected; // what the buffer holds afterwards
};

TEST_F(SimMixerTest, ReadsWriteExactlyTheRequestedChannels)
{
    // Replaces the scripted 100 and 200, so the reads must return current values and not the ones
    // from the description.
    mixer.SetControlValue(0, kHeadphonesVolume, {700, 900});
    // A uniform control asked for two channels repeats its one value, 30000 and 30000. The
    // headphones control holds 700 and 900, so asking for one channel yields the larger, 900.
    const ReadCase cases[] = {
        {"uniform as one", kSpeakersVolume, 1, {30000, kGuard, kGuard, kGuard}},
        {"uniform per channel", kSpeakersVolume, 2, {30000, 30000, kGuard, kGuard}},
        {"per channel", kHeadphonesVolume, 2, {700, 900, kGuard, kGuard}},
        {"per channel as one: the loudest", kHeadphonesVolume, 1, {900, kGuard, kGuard, kGuard}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Requests r;
        r.details.dwControlID = c.controlId;
        r.details.cChannels = c.channels;
        ASSERT_EQ(Issue(MixerCall::GetControlDetails, MixerId(0), r), MMSYSERR_NOERROR);
        // Compares all four slots, so both a missing value and a write beyond cChannels fail.
        EXPECT_THAT(r.values, ElementsAreArray(c.expected));
    }
}

// One lookup with a single deviation from a good request. Because spoil starts from a well-formed
// Requests, the expected code can be put down to that deviation.
struct ErrorCase {
    const char* what;
    MixerCall call;
    UINT device;
    std::function<void(Requests&)> spoil;
    MMRESULT expected;
};

TEST_F(SimMixerTest, RefusesWhatThePlatformRefuses)
{
    // Leaves the request as built, for the well-formed rows and for those where only the device
    // number is wrong.
    const auto none = [](Requests&) {};
    // Each function has a well-formed row that must succeed; without it, a refusal further down
    // might come from a fault in the shared request. The speakers line has two channels, so a
    // count of 3 is too many and 0 is too few.
    const ErrorCase cases[] = {
        {"line: well formed", MixerCall::GetLineInfo, 0, none, MMSYSERR_NOERROR},
        {"line: size", MixerCall::GetLineInfo, 0, [](Requests& r) { r.line.cbStruct -= 4; },
         MMSYSERR_INVALPARAM},
        {"line: device", MixerCall::GetLineInfo, 1, none, MMSYSERR_BADDEVICEID},
        {"line: type", MixerCall::GetLineInfo, 0,
         [](Requests& r) { r.line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN; },
         MIXERR_INVALLINE},
        {"line: object", MixerCall::GetLineInfo, 0,
         [](Requests& r) {
             r.flags = 0x10000000; /* a wave-out device */
         },
         MMSYSERR_NOTSUPPORTED},
        {"controls: well formed", MixerCall::GetLineControls, 0, none, MMSYSERR_NOERROR},
        {"controls: size", MixerCall::GetLineControls, 0,
         [](Requests& r) { r.controls.cbStruct += 4; }, MMSYSERR_INVALPARAM},
        {"controls: control size", MixerCall::GetLineControls, 0,
         [](Requests& r) { r.controls.cbmxctrl -= 4; }, MMSYSERR_INVALPARAM},
        {"controls: count", MixerCall::GetLineControls, 0,
         [](Requests& r) { r.controls.cControls = 2; }, MMSYSERR_INVALPARAM},
        {"controls: device", MixerCall::GetLineControls, 7, none, MMSYSERR_BADDEVICEID},
        {"controls: line", MixerCall::GetLineControls, 0,
         [](Requests& r) { r.controls.dwLineID = 0x30; }, MIXERR_INVALLINE},
        {"controls: type", MixerCall::GetLineControls, 0,
         [](Requests& r) {
             // The headphones line exists but has no mute control. Both fields change so that the
             // lookup gets past the line and fails on the control type.
             r.controls.dwLineID = kHeadphonesLine;
             r.controls.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
         },
         MIXERR_INVALCONTROL},
        {"details: well formed", MixerCall::GetControlDetails, 0, none, MMSYSERR_NOERROR},
        {"details: size", MixerCall::GetControlDetails, 0,
         [](Requests& r) { r.details.cbStruct -= 1; }, MMSYSERR_INVALPARAM},
        {"details: value size", MixerCall::GetControlDetails, 0,
         [](Requests& r) { r.details.cbDetails = 2; }, MMSYSERR_INVALPARAM},
        {"details: channels", MixerCall::GetControlDetails, 0,
         [](Requests& r) { r.details.cChannels = 3; }, MMSYSERR_INVALPARAM},
        {"details: no channel", MixerCall::GetControlDetails, 0,
         [](Requests& r) { r.details.cChannels = 0; }, MMSYSERR_INVALPARAM},
        {"details: control", MixerCall::GetControlDetails, 0,
         [](Requests& r) { r.details.dwControlID = 99; }, MIXERR_INVALCONTROL},
        {"details: device", MixerCall::GetControlDetails, 1, none, MMSYSERR_BADDEVICEID},
        {"details: query", MixerCall::GetControlDetails, 0,
         [](Requests& r) { r.flags = MIXER_GETCONTROLDETAILSF_LISTTEXT; }, MMSYSERR_NOTSUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new request for each case keeps one row's damage out of the next.
        Requests r;
        c.spoil(r);
        EXPECT_EQ(Issue(c.call, MixerId(c.device), r), c.expected);
        // A refused details call must not write any value. For the other two functions this holds
        // trivially, since their requests do not point at values.
        if (c.expected != MMSYSERR_NOERROR) {
            EXPECT_THAT(r.values, testing::Each(kGuard));
        }
    }
}

TEST_F(SimMixerTest, AnswersCallsAddressedByAnOpenHandle)
{
    // No window is needed, as this test only uses the handle to address calls.
    const HMIXER handle = OpenMixer(0, nullptr);
    Requests r;
    // Replaces the object flag. With the default flag the handle would be read as a device number.
    r.flags = MIXER_OBJECTF_HMIXER;
    EXPECT_EQ(Issue(MixerCall::GetControlDetails, MixerHandle(handle), r), MMSYSERR_NOERROR);
    EXPECT_EQ(r.values[0], 30000u);
    ASSERT_EQ(mixerClose(handle), MMSYSERR_NOERROR);
    // The request is the same as before, so the changed result can only come from the handle
    // having been closed.
    EXPECT_EQ(Issue(MixerCall::GetControlDetails, MixerHandle(handle), r), MMSYSERR_INVALHANDLE);
}

// ---- Handles ----------------------------------------------------------------------------------

TEST_F(SimMixerTest, OpenGivesFreshHandlesAndCloseReleasesEachOnce)
{
    // Both handles are for the same device, and each open must still yield its own.
    const HMIXER first = OpenMixer(0, nullptr);
    const HMIXER second = OpenMixer(0, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(mixer.OpenHandleCount(), 2u);

    EXPECT_EQ(mixerClose(first), MMSYSERR_NOERROR);
    // The second close must fail without touching the other handle, so the count below stays at 1
    // and does not drop to 0.
    EXPECT_EQ(mixerClose(first), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mixer.OpenHandleCount(), 1u);
    EXPECT_EQ(mixerClose(second), MMSYSERR_NOERROR);
    EXPECT_EQ(mixer.OpenHandleCount(), 0u);
}

TEST_F(SimMixerTest, OpenRefusesAnUnknownDeviceAndLeavesTheHandleAlone)
{
    // Starts as null so that a handle stored by the refused open would be noticed.
    HMIXER handle = nullptr;
    EXPECT_EQ(mixerOpen(&handle, 1, 0, 0, CALLBACK_WINDOW | MIXER_OBJECTF_MIXER),
              MMSYSERR_BADDEVICEID);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(mixer.OpenHandleCount(), 0u);
}

// ---- Fault injection and journal ---------------------------------------------------------------

TEST_F(SimMixerTest, InjectedFaultHitsOnlyItsCallAndDeviceUntilCleared)
{
    // The second card becomes device 1 and shows that a fault set for device 0 stays there.
    mixer.AddDevice(SoundCard());
    mixer.Fail(MixerCall::GetControlDetails, 0, MMSYSERR_NOMEM);

    Requests failed;
    EXPECT_EQ(Issue(MixerCall::GetControlDetails, MixerId(0), failed), MMSYSERR_NOMEM);
    // An injected failure must leave the buffer as untouched as a real refusal does.
    EXPECT_THAT(failed.values, testing::Each(kGuard));
    Requests otherDevice;
    EXPECT_EQ(Issue(MixerCall::GetControlDetails, MixerId(1), otherDevice), MMSYSERR_NOERROR);
    Requests otherCall;
    EXPECT_EQ(Issue(MixerCall::GetLineInfo, MixerId(0), otherCall), MMSYSERR_NOERROR);

    // Setting MMSYSERR_NOERROR as the result removes the fault, and normal answers resume.
    mixer.Fail(MixerCall::GetControlDetails, 0, MMSYSERR_NOERROR);
    Requests cleared;
    EXPECT_EQ(Issue(MixerCall::GetControlDetails, MixerId(0), cleared), MMSYSERR_NOERROR);
}

TEST_F(SimMixerTest, InjectedOpenFaultOpensNothing)
{
    // The fault is keyed to Open on device 0, which exists, so without it the open below would
    // succeed.
    mixer.Fail(MixerCall::Open, 0, MMSYSERR_ALLOCATED);
    HMIXER handle = nullptr;
    EXPECT_EQ(mixerOpen(&handle, 0, 0, 0, CALLBACK_WINDOW), MMSYSERR_ALLOCATED);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(mixer.OpenHandleCount(), 0u);
}

// Compares the four journal fields by value. The empty description makes gMock build the failure
// text from the matcher's name and arguments.
MATCHER_P4(IsRecord, call, device, controlId, channels, "")
{
    return arg.call == call && arg.device == device && arg.controlId == controlId &&
           arg.channels == channels;
}

TEST_F(SimMixerTest, JournalKeepsWhatEachCallAsked)
{
    Requests r;
    r.details.dwControlID = kHeadphonesVolume;
    r.details.cChannels = 2;
    // The results of these three calls are ignored, because only what the journal recorded matters
    // here.
    mixerGetNumDevs();
    Issue(MixerCall::GetControlDetails, MixerId(0), r);
    Issue(MixerCall::GetControlDetails, MixerId(4), r);

    // Counting devices addresses no device, so its record holds kNoMixerDevice and zeros. The call
    // for device 4, which does not exist, is still recorded with the number asked for.
    EXPECT_THAT(mixer.Journal(),
                ElementsAre(IsRecord(MixerCall::GetNumDevs, simaudio::kNoMixerDevice, 0u, 0u),
                            IsRecord(MixerCall::GetControlDetails, 0u, kHeadphonesVolume, 2u),
                            IsRecord(MixerCall::GetControlDetails, 4u, kHeadphonesVolume, 2u)));
    EXPECT_EQ(mixer.CallCount(MixerCall::GetControlDetails), 2u);
    mixer.ClearJournal();
    EXPECT_THAT(mixer.Journal(), testing::IsEmpty());
}

// ---- Change messages ---------------------------------------------------------------------------

struct ChangeMessage {
    // Holds a window message as received: wParam is the mixer handle and lParam the id of the
    // changed control or line. The defaulted comparison lets gMock match whole messages.
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const ChangeMessage&) const = default;
};

// A message-only window that keeps the mixer's change messages it receives.
class ChangeWindow {
public:
    // A message-only window is never shown and gets no broadcasts, but it has a message queue like
    // any other. It belongs to the thread that constructs this object, so that thread must do the
    // dispatching.
    ChangeWindow()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = className_.c_str();
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, className_.c_str(), ToWide(u"").c_str(), 0, 0, 0, 0, 0,
                                  HWND_MESSAGE, nullptr, nullptr, nullptr);
        // Messages sent during creation reach Proc before this pointer is set. That does no harm,
        // because Proc reads the pointer only for mixer messages, and no mixer knows the window
        // yet.
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&received));
    }
    ~ChangeWindow()
    {
        // The window must go first, since Windows will not unregister a class that still has
        // windows.
        DestroyWindow(window_);
        UnregisterClassW(className_.c_str(), nullptr);
    }
    // The window's user data points at this object's vector, and a copy would also destroy the
    // same window twice.
    ChangeWindow(const ChangeWindow&) = delete;
    ChangeWindow& operator=(const ChangeWindow&) = delete;

    HWND Handle() const { return window_; }

    // Filled by Proc on the thread that created the window. The tests read it on that same thread,
    // so it needs no lock.
    std::vector<ChangeMessage> received;

private:
    const comserver::WideString className_ = ToWide(u"SimMixerTestChangeWindow");

    // Must be static to serve as a window procedure, so it finds its object's vector through the
    // window's user data.
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == MM_MIXM_CONTROL_CHANGE || message == MM_MIXM_LINE_CHANGE) {
            auto* received = reinterpret_cast<std::vector<ChangeMessage>*>(
                GetWindowLongPtrW(window, GWLP_USERDATA));
            received->push_back({message, wParam, lParam});
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
};

// As a member of the derived class, the window is created after the mixer and destroyed before it.
class SimMixerChangeTest : public SimMixerTest {
protected:
    ChangeWindow window;
};

TEST_F(SimMixerChangeTest, ControlChangeFromAnotherThreadReachesTheOpenedWindow)
{
    ASSERT_NE(window.Handle(), nullptr);
    const HMIXER handle = OpenMixer(0, window.Handle());
    std::thread otherProgram([this] { mixer.SetControlValue(0, kSpeakersVolume, {12345}); });

    const ChangeMessage expected{MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(handle),
                                 static_cast<LPARAM>(kSpeakersVolume)};
    // Dispatches messages while the other thread is still working, so the test does not depend on
    // which of the two is faster.
    EXPECT_TRUE(PumpUntil([&] { return !window.received.empty(); }));
    otherProgram.join();
    // After the join no further change can come, and a second dispatch brings in any duplicate,
    // which the exact match below would reject.
    DispatchPendingMessages();
    EXPECT_THAT(window.received, ElementsAre(expected));
    EXPECT_THAT(mixer.ControlValue(0, kSpeakersVolume), ElementsAre(12345u));
    mixerClose(handle);
}

TEST_F(SimMixerChangeTest, LineChangeCarriesTheLineId)
{
    const HMIXER handle = OpenMixer(0, window.Handle());
    std::thread otherProgram([this] { mixer.SignalLineChange(0, kHeadphonesLine); });
    // Joining before dispatching works only if signalling does not wait for the window. This
    // thread handles no messages during join, so a sent message would block both threads, while a
    // posted one simply waits in the queue.
    otherProgram.join();
    DispatchPendingMessages();
    EXPECT_THAT(window.received,
                ElementsAre(ChangeMessage{MM_MIXM_LINE_CHANGE, reinterpret_cast<WPARAM>(handle),
                                          static_cast<LPARAM>(kHeadphonesLine)}));
    mixerClose(handle);
}

TEST_F(SimMixerChangeTest, NothingArrivesAfterCloseNorForAnotherDevice)
{
    mixer.AddDevice(SoundCard());
    const HMIXER closed = OpenMixer(0, window.Handle());
    // Both handles share one window, so a change on device 0 wrongly passed to device 1's handle
    // would be seen.
    const HMIXER otherDevice = OpenMixer(1, window.Handle());
    ASSERT_EQ(mixerClose(closed), MMSYSERR_NOERROR);

    std::thread otherProgram([this] {
        // The mute is scripted as 1, so writing 0 is a real change and not one that could be
        // dropped as having no effect.
        mixer.SetControlValue(0, kSpeakersMute, {0});
        mixer.SignalLineChange(0, kSpeakersLine);
    });
    otherProgram.join();
    // Without this, stray messages would still sit in the queue and the emptiness check would pass
    // without proving anything.
    DispatchPendingMessages();
    EXPECT_THAT(window.received, testing::IsEmpty());
    mixerClose(otherDevice);
}

} // namespace
