// ALSA's mixer as the program has it: loaded from its own library at the first mixer call.
#include "AlsaOnPrivatePulse.h"
#include "MixerAPI.h"
#include "MixerOnDemand.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace {

// A driver that answers for one device count, to show what is installed.
class CountingDriver final : public standin::MixerDriver {
public:
    explicit CountingDriver(UINT devices) : devices_(devices) {}
    UINT GetNumDevs() override { return devices_; }
    MMRESULT Open(LPHMIXER, UINT, DWORD_PTR, DWORD_PTR, DWORD) override { return MMSYSERR_ERROR; }
    MMRESULT Close(HMIXER) override { return MMSYSERR_ERROR; }
    MMRESULT GetLineInfo(HMIXEROBJ, LPMIXERLINEW, DWORD) override { return MMSYSERR_ERROR; }
    MMRESULT GetLineControls(HMIXEROBJ, LPMIXERLINECONTROLSW, DWORD) override
    {
        return MMSYSERR_ERROR;
    }
    MMRESULT GetControlDetails(HMIXEROBJ, LPMIXERCONTROLDETAILS, DWORD) override
    {
        return MMSYSERR_ERROR;
    }

private:
    const UINT devices_;
};

// Installed for the test's span, and the stand-in's driver put back as it was afterwards.
class InstalledDriver {
public:
    explicit InstalledDriver(standin::MixerDriver& driver)
        : previous_(standin::SetMixerDriver(&driver))
    {
    }
    ~InstalledDriver() { standin::SetMixerDriver(previous_); }

private:
    standin::MixerDriver* const previous_;
};

bool Loaded(const char* library)
{
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// The one test that loads the built library: once loaded, it stays for the process.
TEST(MixerOnDemand, LoadsAlsasMixerAtTheFirstCallAndPutsBackWhatItReplaced)
{
    pulse_test::AlsaOnPrivatePulse alsa(
        std::vector<pulse_test::NullSink>{{.name = "speakers", .description = "Speakers"}});
    CountingDriver before(7);
    const InstalledDriver installed(before);
    {
        alsamixer::MixerOnDemand mixer(AUDIODIAG_ALSAMIXER_LIBRARY);
        EXPECT_FALSE(Loaded(AUDIODIAG_ALSAMIXER_LIBRARY));
        TDestLineInfo speakers;
        ASSERT_EQ(FindMixerLine(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, speakers), MMSYSERR_NOERROR);
        EXPECT_TRUE(Loaded(AUDIODIAG_ALSAMIXER_LIBRARY));
        EXPECT_EQ(speakers.Name, u"Master");
    }
    EXPECT_EQ(mixerGetNumDevs(), 7u);
}

// The program looks for it beside the stand-in's library, wherever that was found: the test's
// build puts both where the program's build does.
TEST(MixerOnDemand, ItsLibraryLiesBesideTheStandIn)
{
    EXPECT_TRUE(std::filesystem::equivalent(alsamixer::DriverLibraryBesideTheStandIn(),
                                            AUDIODIAG_ALSAMIXER_LIBRARY))
        << alsamixer::DriverLibraryBesideTheStandIn();
}

TEST(MixerOnDemand, WithoutItsLibraryTheMixerHasNoDeviceAndSaysWhy)
{
    CountingDriver before(7);
    const InstalledDriver installed(before);
    {
        alsamixer::MixerOnDemand mixer("/nonexistent/libalsamixer.so");
        testing::internal::CaptureStderr();
        EXPECT_EQ(mixerGetNumDevs(), 0u);
        HMIXER handle = nullptr;
        EXPECT_EQ(mixerOpen(&handle, 0, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_BADDEVICEID);
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        EXPECT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(1), &line,
                                    MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION),
                  MMSYSERR_INVALHANDLE);
        EXPECT_EQ(mixerClose(reinterpret_cast<HMIXER>(1)), MMSYSERR_INVALHANDLE);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("The mixer is not available: ", 0), 0u) << said;
        EXPECT_NE(said.find("/nonexistent/libalsamixer.so"), std::string::npos) << said;
        // Once: the calls after the first do not try again.
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    }
    EXPECT_EQ(mixerGetNumDevs(), 7u);
}

} // namespace
