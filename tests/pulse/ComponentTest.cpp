// TAudioVolume on the PulseAudio service: what it finds, selects and reads, and a change made
// elsewhere raising its event on the thread that made it.
#include "PulseFixture.h"

#include "AudioVolume.h"
#include "MessagePump.h"
#include "System.h"

#include <regex>

namespace {

class ComponentTest : public PulseFixture {
protected:
    void SetUp() override
    {
        PulseFixture::SetUp();
        SetWin32Version(6, 1);
        Start({{"speakers", "Speakers", "s16le", 44100, 2},
               {"surround", "Surround", "float32le", 48000, 6}},
              "surround");
    }
    void TearDown() override
    {
        ExpectAllReleased();
        EXPECT_EQ(LiveObjectReport(), u"");
    }
};

TEST_F(ComponentTest, FindsTheSinksSelectsOneAndFollowsItsChanges)
{
    auto component = std::make_unique<TAudioVolume>(nullptr);
    ASSERT_TRUE(component->Ready());
    EXPECT_EQ(component->DeviceNames(), (std::vector<UnicodeString>{u"Speakers", u"Surround"}));
    ASSERT_TRUE(component->SelectDevice(1));
    EXPECT_EQ(component->DeviceName(), u"Surround");
    EXPECT_EQ(component->Channels(), 6u);
    const WAVEFORMATEX& format = component->MixFormat();
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(format.cbSize, 22);
    EXPECT_EQ(format.nSamplesPerSec, 48000u);
    EXPECT_EQ(format.wBitsPerSample, 32);
    EXPECT_EQ(component->GetMasterVolume(), 1.0f);
    EXPECT_FALSE(component->GetMute());

    std::vector<std::pair<float, bool>> events;
    std::thread::id eventThread;
    component->SetOnMasterVolumeEvent(
        [&](TComponent* sender, bool byMyAction, float volume, bool mute) {
            EXPECT_EQ(sender, component.get());
            EXPECT_FALSE(byMyAction);
            events.emplace_back(volume, mute);
            eventThread = std::this_thread::get_id();
        });
    Server().Pactl("set-sink-volume surround 25%");
    Server().Pactl("set-sink-mute surround 1");
    EXPECT_TRUE(PumpUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events.back(), std::make_pair(0.25f, true));
    EXPECT_EQ(eventThread, std::this_thread::get_id());
    // A change of a device it has not selected raises nothing: had it, that event would come
    // before the next one's.
    Server().Pactl("set-sink-volume speakers 75%");
    Server().Pactl("set-sink-volume surround 30%");
    EXPECT_TRUE(PumpUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events.back().first, component->GetMasterVolume());
    component.reset();
}

} // namespace
