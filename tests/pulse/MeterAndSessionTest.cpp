// The peak meter over a sink's monitor, and the process's default session: its volume and mute
// go to the streams the process plays, and it is active while one plays.
#include "PulseFixture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <regex>
#include <thread>

namespace {

// Serves in two ways: as the event context a setter hands on to the callbacks, and as a session
// GUID other than GUID_NULL, which the service refuses.
constexpr GUID kSessionContext = {
    0x3c4d5e6f, 0x1a2b, 0x4c3d, {0x8e, 0x9f, 0xa0, 0xb1, 0xc2, 0xd3, 4, 5}};

// A stereo stream of this process playing a square wave of a given height on each channel.
class TonePlayer {
public:
    // Opens the stream first and starts the thread last. A failed open throws while no thread is
    // running and stream_ is still null, so the destructor, which does not run after a throwing
    // constructor, is not needed.
    TonePlayer(const std::string& server, const std::string& sink, float left, float right)
    {
        const pa_sample_spec toneFormat{PA_SAMPLE_FLOAT32NE, 48000, 2};
        int error = 0;
        stream_ = pa_simple_new(server.c_str(), "AudioDiag tests", PA_STREAM_PLAYBACK, sink.c_str(),
                                "tone", &toneFormat, nullptr, nullptr, &error);
        if (!stream_)
            throw std::runtime_error(std::string("no playback stream: ") + pa_strerror(error));
        // The thread keeps `this`, so the object has to stay where it is until the join; hence the
        // deleted copies. playing_ is already true here, as member initializers run before the
        // constructor's body.
        thread_ = std::thread([this, left, right] { Play(left, right); });
    }
    ~TonePlayer()
    {
        // The order matters: the flag ends the loop, the join waits for the write in progress, and
        // after that nothing uses stream_ and it can be freed. Freeing does not drain, so what is
        // still buffered is dropped and the stream ends promptly.
        playing_ = false;
        thread_.join();
        pa_simple_free(stream_);
    }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

private:
    void Play(float left, float right)
    {
        std::vector<float> block;
        for (int frame = 0; frame < 480; ++frame) { // 10 ms
            // The sign flips every 24 frames: frames 0 to 23 are positive, 24 to 47 negative. At
            // 48000 Hz that is a 1 kHz wave, and 480 frames hold ten whole periods, so the block
            // repeats without a seam. Every sample has the full height, so any stretch of the tone
            // has the same peak.
            const float sign = (frame / 24) % 2 ? -1.0f : 1.0f;
            block.push_back(sign * left);
            block.push_back(sign * right);
        }
        // The write blocks while the server's buffer is full, which paces the loop without a
        // sleep. A failed write ends the thread quietly; the destructor still joins it.
        while (playing_)
            if (pa_simple_write(stream_, block.data(), block.size() * sizeof(float), nullptr) < 0)
                return;
    }

    pa_simple* stream_ = nullptr;
    // Written by the thread that destroys the player and read by the playing thread, hence atomic.
    std::atomic<bool> playing_{true};
    std::thread thread_;
};

class MeterAndSessionTest : public PulseFixture {
protected:
    void SetUp() override
    {
        PulseFixture::SetUp();
        Start({{"speakers", "Speakers"}, {"headphones", "Headphones"}});
    }
    void TearDown() override { ExpectAllReleased(); }
};

TEST_F(MeterAndSessionTest, TheMeterShowsThePeaksOfWhatTheSinkPlays)
{
    const auto meter =
        Activate<IAudioMeterInformation>(Device(0).get(), IID_IAudioMeterInformation);
    // The second sink gets no stream and is the control: what plays on the first one must not show
    // on its meter.
    const auto quiet =
        Activate<IAudioMeterInformation>(Device(1).get(), IID_IAudioMeterInformation);
    UINT channels = 0;
    ASSERT_EQ(meter->GetMeteringChannelCount(&channels), S_OK);
    EXPECT_EQ(channels, 2u);
    float peaks[2] = {};
    // The count has to match the sink's channels: 1 for a stereo sink is refused even though the
    // array has room for more.
    EXPECT_EQ(meter->GetChannelsPeakValues(1, peaks), E_INVALIDARG);

    const TonePlayer tone(Server().Address(), "speakers", 0.5f, 0.25f);
    // The tone takes a while to reach the monitor, so the peaks are polled. The two heights
    // differ, so swapped channels would not pass.
    EXPECT_TRUE(Eventually(
        [&] {
            EXPECT_EQ(meter->GetChannelsPeakValues(2, peaks), S_OK);
            return std::vector<float>(peaks, peaks + 2);
        },
        [](const std::vector<float>& now) {
            return std::abs(now[0] - 0.5f) < 0.01f && std::abs(now[1] - 0.25f) < 0.01f;
        }));
    float peak = 0.0f;
    ASSERT_EQ(meter->GetPeakValue(&peak), S_OK);
    // The single value is that of the loudest channel: 0.5 out of 0.5 and 0.25.
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    ASSERT_EQ(quiet->GetPeakValue(&peak), S_OK);
    EXPECT_EQ(peak, 0.0f);
}

class SessionTest : public MeterAndSessionTest {
protected:
    void SetUp() override
    {
        MeterAndSessionTest::SetUp();
        manager_ = Activate<IAudioSessionManager>(Device(0).get(), IID_IAudioSessionManager);
    }
    // The manager is an object of the service too, so it has to go before the base class checks
    // that everything has been released.
    void TearDown() override
    {
        manager_.reset();
        MeterAndSessionTest::TearDown();
    }

    // The volume and mute `pactl list sink-inputs` shows for the one stream there is.
    std::pair<std::string, bool> ShownStream()
    {
        // The pattern takes the percentage of the first channel: "Volume: front-left: 16384 /  25%
        // / ..." gives "25". With no stream listed the string is empty. The mute is looked for in
        // the whole output, so with two streams the volume of one could be paired with the mute of
        // the other.
        const std::string shown = Server().Pactl("list sink-inputs");
        std::smatch volume;
        std::regex_search(shown, volume, std::regex(R"(Volume: [a-z-]+: \d+ / +(\d+)%)"));
        return {volume.size() > 1 ? volume[1].str() : "",
                shown.find("Mute: yes") != std::string::npos};
    }

    TComPtr<IAudioSessionManager> manager_;
};

TEST_F(SessionTest, TheSessionIsActiveWhileAStreamOfTheProcessPlaysAndSaysWhenThatChanges)
{
    TComPtr<IAudioSessionControl> session;
    ASSERT_EQ(manager_->GetAudioSessionControl(nullptr, 0, session.receive()), S_OK);
    const auto events = MakeRecorder<RecordingSessionEvents>();
    ASSERT_EQ(session->RegisterAudioSessionNotification(events.get()), S_OK);
    const auto state = [&] {
        // Starts from a state that no check here expects, so a GetState that fails without writing
        // its result cannot pass for a right answer.
        AudioSessionState now = AudioSessionStateExpired;
        EXPECT_EQ(session->GetState(&now), S_OK);
        return now;
    };
    EXPECT_EQ(state(), AudioSessionStateInactive);
    {
        const TonePlayer tone(Server().Address(), "speakers", 0.5f, 0.5f);
        EXPECT_EQ(events->States(1), std::vector{AudioSessionStateActive});
        EXPECT_EQ(state(), AudioSessionStateActive);
        // A stream on another sink belongs to that sink's session.
        const TonePlayer other(Server().Address(), "headphones", 0.5f, 0.5f);
    }
    // Both players are gone here, `other` before `tone`. Exactly two states are expected, so the
    // stream on the headphones must have added none of its own.
    EXPECT_EQ(events->States(2), (std::vector{AudioSessionStateActive, AudioSessionStateInactive}));
    EXPECT_EQ(state(), AudioSessionStateInactive);
    EXPECT_EQ(session->UnregisterAudioSessionNotification(events.get()), S_OK);
}

TEST_F(SessionTest, AStreamStartedLaterTakesTheSessionVolume)
{
    TComPtr<ISimpleAudioVolume> volume;
    ASSERT_EQ(manager_->GetSimpleAudioVolume(nullptr, 0, volume.receive()), S_OK);
    // Nothing plays yet, so the session has to remember the volume and apply it to the stream that
    // starts next: 0.25 shows as "25".
    ASSERT_EQ(volume->SetMasterVolume(0.25f, nullptr), S_OK);
    const TonePlayer tone(Server().Address(), "speakers", 0.5f, 0.5f);
    EXPECT_TRUE(Eventually([&] { return ShownStream(); },
                           [](const auto& shown) { return shown.first == "25"; }));
}

TEST_F(SessionTest, VolumeAndMuteGoToTheProcessStreamsAndToTheSessionsCallbacks)
{
    TComPtr<IAudioSessionControl> session;
    ASSERT_EQ(manager_->GetAudioSessionControl(nullptr, 0, session.receive()), S_OK);
    TComPtr<ISimpleAudioVolume> volume;
    ASSERT_EQ(manager_->GetSimpleAudioVolume(nullptr, 0, volume.receive()), S_OK);
    const auto events = MakeRecorder<RecordingSessionEvents>();
    ASSERT_EQ(session->RegisterAudioSessionNotification(events.get()), S_OK);
    const TonePlayer tone(Server().Address(), "speakers", 0.5f, 0.5f);
    // The starting point, full volume and not muted, so that the values below can only come from
    // the two setters.
    ASSERT_EQ(ShownStream(), std::make_pair(std::string("100"), false));

    ASSERT_EQ(volume->SetMasterVolume(0.5f, &kSessionContext), S_OK);
    ASSERT_EQ(volume->SetMute(TRUE, nullptr), S_OK);
    // Read without polling: the change must have reached the server by the time the setter
    // returns.
    EXPECT_EQ(ShownStream(), std::make_pair(std::string("50"), true));
    float level = 0.0f;
    BOOL mute = FALSE;
    EXPECT_EQ(volume->GetMasterVolume(&level), S_OK);
    EXPECT_EQ(volume->GetMute(&mute), S_OK);
    EXPECT_EQ(std::make_pair(level, mute), std::make_pair(0.5f, TRUE));
    // A session's volume ends at 1.0, unlike the endpoint's, which may go above it.
    EXPECT_EQ(volume->SetMasterVolume(1.5f, nullptr), E_INVALIDARG);

    ASSERT_TRUE(
        events->WaitFor([](const auto& volumes, const auto&) { return volumes.size() == 2; }));
    const std::vector<RecordingSessionEvents::Volume> volumes = events->Volumes();
    // Each event carries both volume and mute, so the first one shows the new volume with the old
    // mute, and the second the new mute with the volume kept. The null context of SetMute arrives
    // as GUID_NULL.
    EXPECT_EQ(std::make_pair(volumes[0].volume, volumes[0].mute), std::make_pair(0.5f, false));
    EXPECT_TRUE(IsEqualGUID(volumes[0].context, kSessionContext));
    EXPECT_EQ(std::make_pair(volumes[1].volume, volumes[1].mute), std::make_pair(0.5f, true));
    EXPECT_TRUE(IsEqualGUID(volumes[1].context, GUID_NULL));
    EXPECT_EQ(session->UnregisterAudioSessionNotification(events.get()), S_OK);
}

TEST_F(SessionTest, OnlyTheDefaultSessionIsOffered)
{
    const GUID other = kSessionContext;
    TComPtr<IAudioSessionControl> session;
    // Another session GUID and a non-zero flag are refused one at a time, so each has to be
    // checked by itself. A null pointer, as used in the tests above, and GUID_NULL both name the
    // default session.
    EXPECT_EQ(manager_->GetAudioSessionControl(&other, 0, session.receive()), E_NOTIMPL);
    EXPECT_EQ(manager_->GetAudioSessionControl(&GUID_NULL, 1, session.receive()), E_NOTIMPL);
    EXPECT_EQ(manager_->GetAudioSessionControl(&GUID_NULL, 0, session.receive()), S_OK);
}

} // namespace
