// TAudioVolume below major version 6 on ALSA's mixer: the speakers line of ALSA's "default"
// device on a PulseAudio daemon of the test's own, and its line text as the window builds it.
#include "AlsaMixer.h"
#include "AlsaOnPrivatePulse.h"
#include "AudioVolume.h"
#include "DeviceLine.h"
#include "LegacyVersion.h"
#include "MessageBoxRecorder.h"
#include "MessagePump.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Keeps each mixer event the component raises as a volume and mute pair, and checks the line text
// built from the newest pair. A change goes in through Pactl on the private server, then messages
// are pumped until the list of events has grown. The fixture's member order matters: server and
// mixer exist before the component and outlive it.
struct Raised {
    float volume;
    bool mute;
};

class AlsaLegacyComponent : public testing::Test {
protected:
    AlsaLegacyComponent()
    {
        // Set before the component is made, so the 40 expected at first needs no event.
        alsa_.server.Pactl("set-sink-volume speakers 40%");
        component_ = std::make_unique<TAudioVolume>(nullptr);
        component_->SetOnMasterVolumeEvent([this](TComponent*, bool, float volume, bool mute) {
            raised_.push_back({volume, mute});
        });
    }

    // The line of the latest event, once one has come after `count` events.
    std::optional<UnicodeString> LineAfterEvent(std::size_t count)
    {
        // Twenty seconds without a new event give nullopt, which equals no expected line, so the
        // step fails.
        if (!PumpUntil([&] { return raised_.size() > count; }, std::chrono::seconds(20)))
            return std::nullopt;
        return DeviceLine(*component_, raised_.back().volume, raised_.back().mute);
    }

    pulse_test::AlsaOnPrivatePulse alsa_{{{.name = "speakers", .description = "Speakers"}}};
    alsamixer::AlsaMixer mixer_{{"default"}};
    TLegacyVersion legacy_;
    TMessageBoxRecorder boxes_;
    std::unique_ptr<TAudioVolume> component_;
    std::vector<Raised> raised_;
};

TEST_F(AlsaLegacyComponent, TheSpeakersLineFollowsChangesMadeElsewhere)
{
    ASSERT_TRUE(component_->Ready());
    EXPECT_EQ(component_->DeviceNames(), std::vector<UnicodeString>{u"Master"});
    ASSERT_TRUE(component_->SelectDevice(0));
    EXPECT_EQ(DeviceLine(*component_, component_->GetMasterVolume(), component_->GetMute()),
              u"Master, Stereo - 40");

    // The steps build on each other: the mute from the second still holds at volume 0, hence
    // "/Muted" with no number.
    const struct {
        const char* change;
        const char16_t* line;
    } steps[] = {
        {"set-sink-volume speakers 75%", u"Master, Stereo - 75"},
        {"set-sink-mute speakers 1", u"Master, Stereo - 75/Muted"},
        {"set-sink-volume speakers 0", u"Master, Stereo - /Muted"},
        {"set-sink-mute speakers 0", u"Master, Stereo - "},
        {"set-sink-volume speakers 100%", u"Master, Stereo - 100"},
    };
    for (const auto& step : steps) {
        // Counted before the change, so that its event cannot be taken for an old one.
        const std::size_t before = raised_.size();
        alsa_.server.Pactl(step.change);
        EXPECT_EQ(LineAfterEvent(before), UnicodeString(step.line)) << step.change;
    }
    EXPECT_TRUE(boxes_.boxes.empty());
}

} // namespace
