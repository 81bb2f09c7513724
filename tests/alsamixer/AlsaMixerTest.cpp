// The mixer calls answered by ALSA's simple mixer, on ALSA's "default" device backed by a
// PulseAudio daemon of the test's own; pactl plays the other program that changes things.
#include "AlsaMixer.h"
#include "AlsaOnPrivatePulse.h"
#include "MessagePump.h"
#include "MixerAPI.h"

#include "Classes.h"

#include <standin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using pulse_test::AlsaOnPrivatePulse;

constexpr std::size_t kLine = 0; // the speakers line, in the mixer's order of lines
const alsamixer::LineKind& kSpeakers = alsamixer::kLineKinds[kLine];

// The mixer calls take a device id or an open handle in this one pointer-sized argument, so the id
// is widened before the cast. The MIXER_OBJECTF_ flag passed alongside says which of the two it
// is.
HMIXEROBJ Device(UINT id)
{
    return reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(id));
}

MMRESULT ReadControl(DWORD controlId, DWORD channels, std::vector<DWORD>& words,
                     HMIXEROBJ mixer = Device(0), DWORD object = MIXER_OBJECTF_MIXER)
{
    // At least one word is kept so that paDetails points to storage even for zero channels. The
    // 0xBAD filling makes a word the mixer did not write stand out in a comparison.
    words.assign(std::max<DWORD>(channels, 1), 0xBAD);
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = controlId;
    details.cChannels = channels;
    details.cbDetails = sizeof(DWORD);
    details.paDetails = words.data();
    return mixerGetControlDetailsW(mixer, &details, object | MIXER_GETCONTROLDETAILSF_VALUE);
}

std::vector<DWORD> Words(DWORD controlId, DWORD channels)
{
    std::vector<DWORD> words;
    // A failed read is recorded without ending the test, and the caller gets the 0xBAD filling
    // back.
    EXPECT_EQ(ReadControl(controlId, channels, words), MMSYSERR_NOERROR);
    return words;
}

// The device's lines follow its events, so a change another program made shows shortly after.
std::vector<DWORD> WordsOnceChanged(DWORD controlId, DWORD channels,
                                    const std::vector<DWORD>& expected)
{
    // Polls every 5 ms for up to 10 seconds and returns at once when the words already match. On a
    // timeout the last words read are returned, so the caller's comparison shows what the device
    // really had.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<DWORD> words = Words(controlId, channels);
    while (words != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        words = Words(controlId, channels);
    }
    return words;
}

// The messages a hidden window of the test's thread received.
class TMessageLog {
public:
    struct Entry {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Entry&) const = default;
    };

    TMessageLog() : window(AllocateHWnd([this](TMessage& m) { entries.push_back(Take(m)); })) {}
    ~TMessageLog() { DeallocateHWnd(window); }
    // The window's procedure captures this object's address, so a copy or a move would leave it
    // writing into the wrong log.
    TMessageLog(const TMessageLog&) = delete;
    TMessageLog& operator=(const TMessageLog&) = delete;

    bool Has(const Entry& entry) const
    {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
    // Dispatches messages until `entry` has arrived.
    bool AwaitEntry(const Entry& entry)
    {
        // Entries that are already logged satisfy the condition as well, so a test clears the list
        // between steps when it needs a fresh message.
        return PumpUntil([&] { return Has(entry); }, std::chrono::seconds(20));
    }

    const HWND window;
    std::vector<Entry> entries;

private:
    // Keeps the three members the tests compare, as the message itself is gone once it has been
    // handled.
    static Entry Take(const TMessage& m) { return {m.Msg, m.WParam, m.LParam}; }
};

TMessageLog::Entry ControlChange(HMIXER handle, DWORD controlId)
{
    // The platform passes the mixer handle in wParam and the control's identifier in lParam, so an
    // entry also tells which open handle was notified.
    return {MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(handle),
            static_cast<LPARAM>(controlId)};
}

TMessageLog::Entry LineChange(HMIXER handle, DWORD lineId)
{
    return {MM_MIXM_LINE_CHANGE, reinterpret_cast<WPARAM>(handle), static_cast<LPARAM>(lineId)};
}

// A stereo default sink, a mono one and a six-channel one.
class AlsaMixerTest : public testing::Test {
protected:
    AlsaMixerTest()
        : alsa_({{.name = "speakers", .description = "Speakers"},
                 {.name = "mono", .description = "Mono", .channels = 1},
                 {.name = "surround", .description = "Surround", .channels = 6}},
                "speakers"),
          mixer_(std::make_unique<alsamixer::AlsaMixer>(std::vector<std::string>{"default"}))
    {
    }

    void Pactl(const std::string& arguments) { alsa_.server.Pactl(arguments); }

    // A failed open is recorded and yields nullptr, as a function returning a value cannot use the
    // ASSERT macros; some callers assert on the handle themselves.
    HMIXER OpenFor(HWND window)
    {
        HMIXER handle = nullptr;
        EXPECT_EQ(mixerOpen(&handle, 0, reinterpret_cast<DWORD_PTR>(window), 0,
                            CALLBACK_WINDOW | MIXER_OBJECTF_MIXER),
                  MMSYSERR_NOERROR);
        return handle;
    }

    // Declared before mixer_ so that the daemon and its sinks exist when the mixer opens
    // "default", and so that the mixer is destroyed first, with the daemon still there.
    AlsaOnPrivatePulse alsa_;
    std::unique_ptr<alsamixer::AlsaMixer> mixer_;
};

// ---- Lines and controls -------------------------------------------------------------------------

TEST_F(AlsaMixerTest, TheDefaultDevicesMasterIsTheSpeakersLineAndThereAreNoHeadphones)
{
    EXPECT_EQ(mixerGetNumDevs(), 1u);
    TDestLineInfo speakers;
    // Asserted, because the checks that follow read what this call fills in.
    ASSERT_EQ(FindMixerLine(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, speakers), MMSYSERR_NOERROR);
    EXPECT_EQ(speakers.DeviceIndex, 0u);
    EXPECT_EQ(speakers.Name, u"Master");
    EXPECT_EQ(speakers.Channels, 2u);
    EXPECT_EQ(speakers.MuteControl.dwControlType, MIXERCONTROL_CONTROLTYPE_MUTE);
    EXPECT_EQ(speakers.MuteControl.Bounds.dwMaximum, 1u);
    EXPECT_EQ(speakers.VolumeControl.dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
    EXPECT_EQ(speakers.VolumeControl.Bounds.dwMinimum, 0u);
    EXPECT_EQ(speakers.VolumeControl.Bounds.dwMaximum, 65535u);

    TDestLineInfo headphones;
    // A marker value: a lookup that fails must leave the caller's structure alone, not clear it.
    headphones.Name = u"untouched";
    EXPECT_EQ(FindMixerLine(MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, headphones), MIXERR_INVALLINE);
    EXPECT_EQ(headphones.Name, u"untouched");
}

// PulseAudio moves a sink's channels apart and its mute switch as one; a mono sink has one
// channel, which is uniform by nature. Identifiers are the same on every device.
TEST_F(AlsaMixerTest, ChannelsAndUniformityFollowTheElementAndIdentifiersStay)
{
    // This second mixer takes over the mixer calls from the fixture's for the length of the test.
    // Being a local, it is destroyed before the fixture's one, which keeps the drivers' order of
    // restoring intact.
    const alsamixer::AlsaMixer sinks({"speakers", "mono", "surround"});
    const struct {
        const char* sink;
        DWORD channels;
        DWORD volumeFlags;
    } cases[] = {
        {"speakers", 2, 0},
        {"mono", 1, MIXERCONTROL_CONTROLF_UNIFORM},
        {"surround", 6, 0},
    };
    // The device number in the loop is also the row in the table, so both must have the same
    // length and order as the names given to the mixer.
    ASSERT_EQ(mixerGetNumDevs(), std::size(cases));
    for (UINT device = 0; device < std::size(cases); ++device) {
        const auto& c = cases[device];
        MIXERLINEW line{};
        MIXERCONTROLW mute{};
        MIXERCONTROLW volume{};
        ASSERT_EQ(GetLineControls(device, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, line, mute, volume),
                  MMSYSERR_NOERROR)
            << c.sink;
        EXPECT_EQ(line.cChannels, c.channels) << c.sink;
        // Compares the whole flag word, so an extra flag fails as surely as a missing uniform one.
        EXPECT_EQ(volume.fdwControl, c.volumeFlags) << c.sink;
        // Expected for the stereo and six-channel sinks too, whose volume controls are not
        // uniform.
        EXPECT_EQ(mute.fdwControl, DWORD{MIXERCONTROL_CONTROLF_UNIFORM}) << c.sink;
        EXPECT_EQ(line.dwLineID, kSpeakers.lineId) << c.sink;
        EXPECT_EQ(mute.dwControlID, kSpeakers.muteControlId) << c.sink;
        EXPECT_EQ(volume.dwControlID, kSpeakers.volumeControlId) << c.sink;
        std::vector<DWORD> words;
        // Asks for as many words as the line has channels, which must work on every device under
        // the same control identifier.
        EXPECT_EQ(ReadControl(kSpeakers.volumeControlId, c.channels, words, Device(device)),
                  MMSYSERR_NOERROR)
            << c.sink;
    }
}

// A volume v becomes v * 65535 / 65536, rounded to nearest and capped at 65535. So 32768 gives
// 32767.5 and reads as 32768, 16384 gives 16383.75 and reads as 16384, 49152 gives 49151.25 and
// reads as 49151, and 98304 is capped. Neighbouring rows expect different words, so the value left
// by one row cannot pass for the next.
TEST_F(AlsaMixerTest, VolumeWordsMapThePlaybackRangeOntoTheBounds)
{
    // PulseAudio's volumes run from 0 to 65536 at 100 % and above it past 100 %.
    const struct {
        const char* volumes;
        std::vector<DWORD> perChannel;
        DWORD asOne; // the loudest channel
    } cases[] = {
        {"0", {0, 0}, 0}, {"65536", {65535, 65535}, 65535},       {"32768", {32768, 32768}, 32768},
        {"1", {1, 1}, 1}, {"16384 49152", {16384, 49151}, 49151}, {"98304", {65535, 65535}, 65535},
    };
    for (const auto& c : cases) {
        // One number sets both channels of the sink; two numbers set left and right separately.
        Pactl(std::string("set-sink-volume speakers ") + c.volumes);
        EXPECT_EQ(WordsOnceChanged(kSpeakers.volumeControlId, 2, c.perChannel), c.perChannel)
            << c.volumes;
        // Needs no waiting of its own: the read above has already seen the new volume, and this
        // asks for the same state as a single word.
        EXPECT_EQ(Words(kSpeakers.volumeControlId, 1), std::vector<DWORD>{c.asOne}) << c.volumes;
    }
}

TEST_F(AlsaMixerTest, MuteIsThePlaybackSwitchOff)
{
    // The second and third steps each reverse the one before, so a value that was not updated
    // fails them.
    for (const int muted : {1, 0, 1}) {
        Pactl("set-sink-mute speakers " + std::to_string(muted));
        // The word is 1 for silence, whereas ALSA's playback switch is 1 for sound, so the mixer
        // has to invert it.
        const DWORD word = muted;
        EXPECT_EQ(WordsOnceChanged(kSpeakers.muteControlId, 1, {word}), std::vector<DWORD>{word});
        // The mute control is uniform, so a read with two channels repeats its one word.
        EXPECT_EQ(Words(kSpeakers.muteControlId, 2), (std::vector<DWORD>{word, word}));
    }
}

// ---- Result codes -------------------------------------------------------------------------------

TEST_F(AlsaMixerTest, FailuresComeAsTheMixersResultCodes)
{
    // These structures form valid requests for device 0. The cases below use them as they are or
    // change one member in a copy, so the expected code can be put down to that single difference
    // and no case disturbs the next.
    std::vector<DWORD> words;
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    MIXERCONTROLW control{};
    MIXERLINECONTROLSW controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = kSpeakers.lineId;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    TMessageLog log;
    HMIXER handle = nullptr;

    const struct {
        const char* what;
        // The calls are stored and made later in the loop. They refer to the test's locals, which
        // therefore have to be declared before the table.
        std::function<MMRESULT()> call;
        MMRESULT code;
    } cases[] = {
        {"a device that is not there",
         [&] { return mixerGetLineInfoW(Device(1), &line, MIXER_GETLINEINFOF_COMPONENTTYPE); },
         MMSYSERR_BADDEVICEID},
        {"a handle that was never opened",
         [&] {
             // The handle flag makes the mixer look the number up among its open handles; with the
             // id flag it would be taken for a device number.
             return ReadControl(kSpeakers.volumeControlId, 1, words,
                                reinterpret_cast<HMIXEROBJ>(0x1234), MIXER_OBJECTF_HMIXER);
         },
         MMSYSERR_INVALHANDLE},
        {"closing a handle that was never opened",
         [&] { return mixerClose(reinterpret_cast<HMIXER>(0x1234)); }, MMSYSERR_INVALHANDLE},
        {"a structure of another size",
         [&] {
             MIXERLINEW small = line;
             // One byte short is enough, as the size has to match exactly.
             small.cbStruct -= 1;
             return mixerGetLineInfoW(Device(0), &small, MIXER_GETLINEINFOF_COMPONENTTYPE);
         },
         MMSYSERR_INVALPARAM},
        {"a line of a type the mixer has no element for",
         [&] {
             MIXERLINEW other = line;
             other.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_LINE;
             return mixerGetLineInfoW(Device(0), &other, MIXER_GETLINEINFOF_COMPONENTTYPE);
         },
         MIXERR_INVALLINE},
        {"a query the mixer does not answer",
         [&] { return mixerGetLineInfoW(Device(0), &line, MIXER_GETLINEINFOF_DESTINATION); },
         MMSYSERR_NOTSUPPORTED},
        {"no query at all", [&] { return mixerGetLineInfoW(Device(0), &line, 0xF); },
         MMSYSERR_INVALFLAG},
        {"a control type the line does not have",
         [&] {
             MIXERLINECONTROLSW other = controls;
             other.dwControlType = 0x50030002; // bass
             return mixerGetLineControlsW(Device(0), &other, MIXER_GETLINECONTROLSF_ONEBYTYPE);
         },
         MIXERR_INVALCONTROL},
        {"a line id the mixer never gave",
         [&] {
             MIXERLINECONTROLSW other = controls;
             // The control type stays valid here, so the line has to be what is rejected.
             other.dwLineID = 7;
             return mixerGetLineControlsW(Device(0), &other, MIXER_GETLINECONTROLSF_ONEBYTYPE);
         },
         MIXERR_INVALLINE},
        {"the empty control id", [&] { return ReadControl(0, 1, words); }, MIXERR_INVALCONTROL},
        {"the headphones' volume, with no headphones",
         [&] { return ReadControl(alsamixer::kLineKinds[1].volumeControlId, 1, words); },
         MIXERR_INVALCONTROL},
        {"a channel count the line does not have",
         [&] { return ReadControl(kSpeakers.volumeControlId, 3, words); }, MMSYSERR_INVALPARAM},
        {"a callback kind the mixer does not offer",
         [&] {
             return mixerOpen(&handle, 0, 0, 0, 0x00030000 /* a function */ | MIXER_OBJECTF_MIXER);
         },
         MMSYSERR_INVALFLAG},
        {"a window that is not there",
         [&] { return mixerOpen(&handle, 0, 0x4321, 0, CALLBACK_WINDOW | MIXER_OBJECTF_MIXER); },
         MMSYSERR_INVALPARAM},
        {"nowhere to put the handle",
         [&] {
             // The window is a real one, which leaves the missing output pointer as the sole
             // reason to fail.
             return mixerOpen(nullptr, 0, reinterpret_cast<DWORD_PTR>(log.window), 0,
                              CALLBACK_WINDOW | MIXER_OBJECTF_MIXER);
         },
         MMSYSERR_INVALPARAM},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.code) << c.what;
    // The opens that were given this variable must not have written to it on their way to failing.
    EXPECT_EQ(handle, nullptr);
}

TEST_F(AlsaMixerTest, WithTheSoundServerGoneTheDeviceHasNoDriver)
{
    // The mixer was built while the daemon ran, so device 0 is still known to it. That is why the
    // calls report a missing driver and not a bad device id.
    alsa_.server.Kill();
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    EXPECT_EQ(mixerGetLineInfoW(Device(0), &line, MIXER_GETLINEINFOF_COMPONENTTYPE),
              MMSYSERR_NODRIVER);
    std::vector<DWORD> words;
    EXPECT_EQ(ReadControl(kSpeakers.volumeControlId, 1, words), MMSYSERR_NODRIVER);
    // The window exists, so the open fails on account of the device and not of its callback.
    TMessageLog log;
    HMIXER handle = nullptr;
    EXPECT_EQ(mixerOpen(&handle, 0, reinterpret_cast<DWORD_PTR>(log.window), 0,
                        CALLBACK_WINDOW | MIXER_OBJECTF_MIXER),
              MMSYSERR_NODRIVER);
    EXPECT_EQ(handle, nullptr);
}

// ---- Change messages ----------------------------------------------------------------------------

TEST_F(AlsaMixerTest, PostsAChangeOfEachControlThatChangedToTheOpenWindow)
{
    // Declared before the handle is opened and destroyed after it is closed, so messages have a
    // window to go to for as long as the handle lives.
    TMessageLog log;
    const HMIXER handle = OpenFor(log.window);
    ASSERT_NE(handle, nullptr);
    // Through the handle too, the device's controls read as through its id.
    std::vector<DWORD> words;
    EXPECT_EQ(ReadControl(kSpeakers.volumeControlId, 1, words, reinterpret_cast<HMIXEROBJ>(handle),
                          MIXER_OBJECTF_HMIXER),
              MMSYSERR_NOERROR);

    Pactl("set-sink-volume speakers 30%");
    EXPECT_TRUE(log.AwaitEntry(ControlChange(handle, kSpeakers.volumeControlId)));
    // Looks at what was dispatched up to the arrival of the volume message; a mute message logged
    // by then would mean that unchanged controls are reported too.
    EXPECT_FALSE(log.Has(ControlChange(handle, kSpeakers.muteControlId)));

    // Without this the volume entry from the first half would make the last check of the second
    // half fail.
    log.entries.clear();
    Pactl("set-sink-mute speakers 1");
    EXPECT_TRUE(log.AwaitEntry(ControlChange(handle, kSpeakers.muteControlId)));
    EXPECT_FALSE(log.Has(ControlChange(handle, kSpeakers.volumeControlId)));
    EXPECT_EQ(mixerClose(handle), MMSYSERR_NOERROR);
}

TEST_F(AlsaMixerTest, ALineGoesWithItsServerAndComesBackWithIt)
{
    TMessageLog log;
    const HMIXER handle = OpenFor(log.window);
    alsa_.server.Kill();
    EXPECT_TRUE(log.AwaitEntry(LineChange(handle, kSpeakers.lineId)));
    // Losing the server is reported for the line as a whole, not as a change of its controls,
    // whose values cannot be read any more.
    EXPECT_FALSE(log.Has(ControlChange(handle, kSpeakers.volumeControlId)));
    std::vector<DWORD> words;
    EXPECT_EQ(ReadControl(kSpeakers.volumeControlId, 1, words), MMSYSERR_NODRIVER);

    log.entries.clear();
    // The handle opened before the daemon went away is kept throughout, and the messages after the
    // restart are expected under that same handle.
    alsa_.server.Restart();
    EXPECT_TRUE(log.AwaitEntry(LineChange(handle, kSpeakers.lineId)));
    EXPECT_TRUE(log.AwaitEntry(ControlChange(handle, kSpeakers.volumeControlId)));
    // Has does not wait, so the mute message must have been dispatched by the time the volume
    // message awaited above is in the log.
    EXPECT_TRUE(log.Has(ControlChange(handle, kSpeakers.muteControlId)));

    // And its changes are followed again.
    log.entries.clear();
    Pactl("set-sink-mute speakers 1");
    EXPECT_TRUE(log.AwaitEntry(ControlChange(handle, kSpeakers.muteControlId)));
    EXPECT_EQ(mixerClose(handle), MMSYSERR_NOERROR);
}

// Another program keeps changing the volume while mixers are opened and closed: once
// mixerClose has returned, the thread's queue gets nothing more.
TEST_F(AlsaMixerTest, NothingIsPostedOnceCloseHasReturned)
{
    // Atomic because the test's thread clears it while the other thread reads it in its loop.
    std::atomic<bool> changing{true};
    std::thread otherProgram([&] {
        // The volume runs from 20 % at i = 0 to 69 % at i = 49 and then starts again at 20 %.
        // Successive commands always differ, so each asks for a real change.
        for (int i = 0; changing; ++i)
            Pactl("set-sink-volume speakers " + std::to_string(20 + i % 50) + "%");
    });
    // Posted messages wait in the queue of the thread that owns the window, which is this one, so
    // counting them needs its id.
    const DWORD thread = GetCurrentThreadId();
    for (int round = 0; round < 8; ++round) {
        TMessageLog log;
        const HMIXER handle = OpenFor(log.window);
        // Waiting for one message shows that changes are being reported before the handle is
        // closed; otherwise a silent mixer would pass.
        ASSERT_TRUE(log.AwaitEntry(ControlChange(handle, kSpeakers.volumeControlId)));
        ASSERT_EQ(mixerClose(handle), MMSYSERR_NOERROR);
        // Messages posted before the close may still be queued, so the count is taken as a
        // baseline and not expected to be zero. Nothing is dispatched until the second count, so
        // any difference would be a new message.
        const std::size_t queued = standin::PendingMessageCount(thread);
        // Leaves the other program time for further volume changes while no handle is open.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(standin::PendingMessageCount(thread), queued) << "round " << round;
        // Handles what is left while the round's window still exists, before the log is destroyed
        // at the end of the round.
        DispatchPendingMessages();
    }
    // Must come before the join, since the other thread leaves its loop only when it sees the flag
    // cleared.
    changing = false;
    otherProgram.join();
}

TEST_F(AlsaMixerTest, GoingAwayClosesWhatIsStillOpen)
{
    TMessageLog log;
    const HMIXER handle = OpenFor(log.window);
    ASSERT_NE(handle, nullptr);
    // Destroys the mixer with the handle deliberately left open, so its destructor has to end the
    // notifications.
    mixer_.reset();
    EXPECT_EQ(mixerGetNumDevs(), 0u) << "the driver it replaced is back";
    // Messages posted before the mixer went away may still be in the queue. Dispatching them and
    // clearing the log makes sure that what is checked below was posted afterwards.
    DispatchPendingMessages();
    log.entries.clear();
    Pactl("set-sink-volume speakers 10%");
    // There is no event to wait for when nothing should happen, so a fixed pause gives a stray
    // message time to arrive before the queue is emptied again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    DispatchPendingMessages();
    EXPECT_TRUE(log.entries.empty());
}

} // namespace
