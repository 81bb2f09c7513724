// A thread in COM with the simulated audio service registered and the run time in modern mode.
#pragma once

#include "AudioService.h"
#include "ComObj.h"
#include "MessageBoxRecorder.h"
#include "System.h"

#include <standin.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

class ModernAudioFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(apartment_.Result()));
        SetWin32Version(6, 1);
        ASSERT_EQ(service.Register(), S_OK);
    }

    std::uint32_t AddDevice(const std::u16string& name,
                            simaudio::MixFormat format = simaudio::MakeFloatFormat(2, 48000, true),
                            float volume = 0.5f, bool mute = false)
    {
        simaudio::DeviceDescription described;
        described.friendlyName = name;
        described.format = std::move(format);
        described.masterVolume = volume;
        described.mute = mute;
        return service.AddDevice(std::move(described));
    }

    // Everything the component took from the platform has been given back.
    void ExpectAllReleased()
    {
        EXPECT_EQ(standin::LiveTaskMemoryBlocks(), taskMemoryAtStart_);
        EXPECT_EQ(service.LiveObjects(), 0u) << ::testing::PrintToString(service.LiveObjectNames());
        EXPECT_EQ(service.TotalRegistrations(), 0u);
        EXPECT_EQ(LiveObjectReport(), u"");
    }

private:
    TComApartment apartment_; // entered first, left last
    std::size_t taskMemoryAtStart_ = standin::LiveTaskMemoryBlocks();

protected:
    simaudio::AudioService service;
    TMessageBoxRecorder boxes;
};
