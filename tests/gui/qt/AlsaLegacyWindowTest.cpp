// The window in legacy mode on ALSA's mixer: the speakers line of ALSA's "default" device on a
// PulseAudio daemon of the test's own, and a machine where ALSA has no device at all.
#include "WindowFixture.h"

#include "AlsaMixer.h"
#include "AlsaOnPrivatePulse.h"
#include "ScopedEnvironment.h"
#include "Unit1.h"

#include <string>
#include <vector>

namespace {

class AlsaLegacyWindowTest : public FormTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        SetWin32Version(5, 1);
        Application->Initialize();
    }
};

TEST_F(AlsaLegacyWindowTest, ShowsTheSpeakersLineAndFollowsChangesMadeElsewhere)
{
    pulse_test::AlsaOnPrivatePulse alsa(
        std::vector<pulse_test::NullSink>{{.name = "speakers", .description = "Speakers"}});
    const ScopedEnvironment windir("Windir", alsa.server.Folder().string());
    alsamixer::AlsaMixer mixer({"default"});
    alsa.server.Pactl("set-sink-volume speakers 40%");

    TForm1* form = CreateForm1();
    EXPECT_EQ(Lines(form), std::vector<UnicodeString>{u"Master, Stereo - 40"});

    const struct {
        const char* change;
        const char16_t* line;
    } steps[] = {
        {"set-sink-volume speakers 65%", u"Master, Stereo - 65"},
        {"set-sink-mute speakers 1", u"Master, Stereo - 65/Muted"},
        {"set-sink-mute speakers 0", u"Master, Stereo - 65"},
    };
    for (const auto& step : steps) {
        alsa.server.Pactl(step.change);
        EXPECT_TRUE(ProcessMessagesUntil([&] {
            return Lines(form) == std::vector<UnicodeString>{step.line};
        })) << step.change;
    }
    EXPECT_TRUE(boxes_.empty());
    application_.reset(); // the window and its component go before the mixer
}

TEST_F(AlsaLegacyWindowTest, WithoutAnyAlsaDeviceTheListStaysEmptyAndNoBoxShows)
{
    const pulse_test::AlsaWithoutServer noServer;
    const alsamixer::AlsaMixer mixer;
    if (mixerGetNumDevs() != 0)
        GTEST_SKIP() << "this machine has sound cards of its own";
    const ScopedEnvironment windir("Windir", "/nonexistent-windows-folder");

    TForm1* form = CreateForm1();
    EXPECT_EQ(form->Memo1->Lines().Count(), 3);
    EXPECT_TRUE(Lines(form).empty());
    EXPECT_TRUE(boxes_.empty());
    application_.reset();
}

} // namespace
