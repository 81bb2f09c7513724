// A read of a sink that the server fails: only "no such entity" means that the sink is gone. Any
// other failure, a reply that did not come in time among them, keeps the sink and its last state,
// so that the next change is reported. A relay in front of the server fails one reply.
#include "PulseFixture.h"
#include "RequestCountingRelay.h"

#include <pulse/def.h>

#include <cmath>

namespace {

using pulse_test::RequestCountingRelay;

class FailedReadTest : public PulseFixture {
protected:
    void SetUp() override
    {
        PulseFixture::SetUp();
        Start({{"speakers", "Speakers"}});
        relay_.emplace(Server().Folder() / "relay", Server().Address());
        AimAt(relay_->Address());
        volume_ = Activate<IAudioEndpointVolume>(Device(0).get(), IID_IAudioEndpointVolume);
        ASSERT_EQ(volume_->RegisterControlChangeNotify(callback_.get()), S_OK);
    }
    void TearDown() override
    {
        EXPECT_EQ(volume_->UnregisterControlChangeNotify(callback_.get()), S_OK);
        volume_.reset();
        ExpectAllReleased();
        AimAt(Server().Address()); // the relay goes first
    }

    // Another program sets the sink's volume; the service's read of the sink that follows fails
    // with `error`.
    void SetVolumeWithTheReadFailing(int percent, std::uint32_t error)
    {
        const std::size_t failed = relay_->FailedReplies();
        relay_->FailNextReply(RequestCountingRelay::kCommandGetSinkInfo, error);
        SetVolume(percent);
        ASSERT_TRUE(Eventually([&] { return relay_->FailedReplies(); },
                               [&](std::size_t now) { return now == failed + 1; }));
    }
    void SetVolume(int percent)
    {
        Server().Pactl("set-sink-volume speakers " + std::to_string(percent) + "%");
    }

    UINT ActiveDevices()
    {
        TComPtr<IMMDeviceCollection> devices;
        EXPECT_EQ(Enumerator()->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, devices.receive()),
                  S_OK);
        UINT count = 0;
        EXPECT_EQ(devices->GetCount(&count), S_OK);
        return count;
    }

    std::optional<RequestCountingRelay> relay_;
    TComPtr<IAudioEndpointVolume> volume_;
    const TComPtr<RecordingVolumeCallback> callback_ = MakeRecorder<RecordingVolumeCallback>();
};

TEST_F(FailedReadTest, AFailedOrTimedOutReadKeepsTheSinkAndTheNextChangeIsReported)
{
    struct Case {
        const char* what;
        std::uint32_t error;
    };
    // A reply that does not come in time reaches the service as one that failed with
    // PA_ERR_TIMEOUT: the client library's own timeout.
    const Case cases[] = {{"timed out", PA_ERR_TIMEOUT},
                          {"refused", PA_ERR_ACCESS},
                          {"the server's own fault", PA_ERR_INTERNAL}};
    int percent = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t reported = callback_->Reports().size();
        SetVolumeWithTheReadFailing(percent += 10, c.error);
        SetVolume(percent += 10);
        ASSERT_TRUE(callback_->WaitFor(reported + 1));
        float level = 0.0f;
        EXPECT_EQ(volume_->GetMasterVolumeLevelScalar(&level), S_OK);
        EXPECT_NEAR(level, percent / 100.0f, 0.001f);
        EXPECT_EQ(callback_->Reports().back().master, level);
        EXPECT_EQ(ActiveDevices(), 1u);
    }
}

TEST_F(FailedReadTest, NoSuchEntityForgetsTheSink)
{
    SetVolumeWithTheReadFailing(30, PA_ERR_NOENTITY);
    EXPECT_TRUE(Eventually([&] { return ActiveDevices(); }, [](UINT count) { return count == 0; }));
    float level = 0.0f;
    EXPECT_EQ(volume_->GetMasterVolumeLevelScalar(&level),
              static_cast<HRESULT>(0x88890004u)); // AUDCLNT_E_DEVICE_INVALIDATED
}

} // namespace
