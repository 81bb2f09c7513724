// The format text and the whole device line, built from what a component stored when it
// selected its device on the simulated service (modern mode) or the simulated mixer (legacy).
#include "DeviceLine.h"

#include "AudioService.h"
#include "ComObj.h"
#include "SimMixer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Runs a table of cases, each giving a way to offer a device, its format and the texts expected
// for it. SetUp turns a case into a reported Windows version and one device, on the service or the
// mixer, then makes the component and selects device 0. The test formats what that selection
// stored. Modern and RefusedSelection share the service path and differ only in whether the
// endpoint has a name.
enum class Mode { Modern, Legacy, RefusedSelection };

struct LineCase {
    const char* what;
    Mode mode;
    WORD channels;
    DWORD rate;
    WORD bits; // 0: 32-bit float
    // Volume and mute go straight to DeviceLine and are never set on the simulated device.
    float volume;
    bool mute;
    char16_t decimalSeparator;
    const char16_t* format;
    const char16_t* line;
};

// Names the case by what it shows, so that test names stay the same from build to build.
void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << c.what;
}

const LineCase LineCases[] = {
    {"stereo float", Mode::Modern, 2, 48000, 0, 0.75f, false, u'.', u"Stereo, 48.0 kHz, 16 Bit",
     u"Speakers, Stereo, 48.0 kHz, 16 Bit - 75"},
    {"mono, half rounds up", Mode::Modern, 1, 44100, 0, 0.125f, false, u'.',
     u"Mono, 44.1 kHz, 32 Bit", u"Speakers, Mono, 44.1 kHz, 32 Bit - 13"},
    {"six channels, rate rounds up, full and muted", Mode::Modern, 6, 47250, 0, 1.0f, true, u'.',
     u"Channels: 6, 47.3 kHz, 5 Bit", u"Speakers, Channels: 6, 47.3 kHz, 5 Bit - 100/Muted"},
    {"rate below one kHz, volume 0", Mode::Modern, 2, 500, 0, 0.0f, false, u'.',
     u"Stereo, .5 kHz, 16 Bit", u"Speakers, Stereo, .5 kHz, 16 Bit - "},
    {"rate 0, volume 0 and muted", Mode::Modern, 2, 0, 0, 0.0f, true, u'.',
     u"Stereo, .0 kHz, 16 Bit", u"Speakers, Stereo, .0 kHz, 16 Bit - /Muted"},
    {"16-bit PCM, volume below half a percent", Mode::Modern, 2, 44100, 16, 0.004f, false, u'.',
     u"Stereo, 44.1 kHz, 8 Bit", u"Speakers, Stereo, 44.1 kHz, 8 Bit - "},
    {"single-precision 0.565 lies below it", Mode::Modern, 2, 48000, 0, 0.565f, false, u'.',
     u"Stereo, 48.0 kHz, 16 Bit", u"Speakers, Stereo, 48.0 kHz, 16 Bit - 56"},
    {"comma as decimal separator", Mode::Modern, 2, 44100, 0, 0.75f, false, u',',
     u"Stereo, 44,1 kHz, 16 Bit", u"Speakers, Stereo, 44,1 kHz, 16 Bit - 75"},
    {"legacy stereo", Mode::Legacy, 2, 0, 0, 0.75f, false, u'.', u"Stereo",
     u"Speakers, Stereo - 75"},
    {"legacy mono muted", Mode::Legacy, 1, 0, 0, 0.5f, true, u',', u"Mono",
     u"Speakers, Mono - 50/Muted"},
    {"refused selection has no channel count", Mode::RefusedSelection, 2, 48000, 0, 0.0f, false,
     u'.', u"Channels: 0, .0 kHz, ? Bit", u", Channels: 0, .0 kHz, ? Bit - "},
};

constexpr DWORD MuteControlId = 1;
constexpr DWORD VolumeControlId = 2;

// Only the channel count varies, as it is all that the legacy format text shows. The uniform flag
// means one value for all channels.
simaudio::SimMixerDevice LegacySpeakers(WORD channels)
{
    return {.lines = {{.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                       .lineId = 0,
                       .name = u"Speakers",
                       .channels = channels,
                       .controls = {{.id = MuteControlId,
                                     .type = MIXERCONTROL_CONTROLTYPE_MUTE,
                                     .flags = MIXERCONTROL_CONTROLF_UNIFORM,
                                     .maximum = 1},
                                    {.id = VolumeControlId,
                                     .type = MIXERCONTROL_CONTROLTYPE_VOLUME,
                                     .flags = MIXERCONTROL_CONTROLF_UNIFORM}}}}};
}

simaudio::DeviceDescription EndpointDevice(const LineCase& c)
{
    simaudio::DeviceDescription described;
    if (c.mode != Mode::RefusedSelection)
        described.friendlyName = u"Speakers"; // without a name the selection is refused
    described.format = c.bits == 0 ? simaudio::MakeFloatFormat(c.channels, c.rate, false)
                                   : simaudio::MakePcmFormat(c.channels, c.rate, c.bits, false);
    return described;
}

class DeviceLineTest : public testing::TestWithParam<LineCase> {
protected:
    // The version and the device must be in place before the component is made and selects.
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(apartment_.Result()));
        const LineCase& c = GetParam();
        if (c.mode == Mode::Legacy) {
            SetWin32Version(5, 1);
            mixer_.emplace();
            mixer_->AddDevice(LegacySpeakers(c.channels));
        } else {
            SetWin32Version(6, 1);
            service_.AddDevice(EndpointDevice(c));
            ASSERT_EQ(service_.Register(), S_OK);
        }
        component_ = std::make_unique<TAudioVolume>(nullptr);
        // Selection has to fail in exactly the refused case; any other outcome stops the test
        // before its body.
        ASSERT_EQ(component_->SelectDevice(0), c.mode != Mode::RefusedSelection);
    }

    void TearDown() override
    {
        // The component goes while the version it was made under is still reported.
        component_.reset();
        SetWin32Version(savedMajor_, savedMinor_);
    }

    // Read when the fixture is constructed, before SetUp changes the version.
    const DWORD savedMajor_ = Win32MajorVersion();
    const DWORD savedMinor_ = Win32MinorVersion();
    TComApartment apartment_;
    simaudio::AudioService service_;
    std::optional<simaudio::SimMixer> mixer_;
    std::unique_ptr<TAudioVolume> component_;
};

TEST_P(DeviceLineTest, FormatAndLine)
{
    const LineCase& c = GetParam();
    const TFormatSettings settings{c.decimalSeparator};
    // Starts filled to show that DescribeFormat replaces the text instead of adding to it.
    UnicodeString format = u"left over";
    DescribeFormat(*component_, format, settings);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(DeviceLine(*component_, c.volume, c.mute, settings), c.line);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceLineTest, testing::ValuesIn(LineCases),
                         [](const testing::TestParamInfo<LineCase>& info) {
                             // Test names allow only letters and digits, so the index stands in
                             // for the wording in `what`.
                             return "case" + std::to_string(info.index);
                         });

} // namespace
