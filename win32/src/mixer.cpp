// The multimedia mixer calls, answered by the driver the host installed.
#include <standin.h>

#include <atomic>

namespace {

// The function-local static starts as null without depending on initialization order, so a driver
// can be installed even from another static's constructor.
std::atomic<standin::MixerDriver*>& InstalledDriver()
{
    static std::atomic<standin::MixerDriver*> driver{nullptr};
    return driver;
}

// The acquire load pairs with the exchange in SetMixerDriver, so a thread that sees the pointer
// also sees what was written to the driver before it was installed. Callers load once into a
// local, so the null test and the call use the same driver.
standin::MixerDriver* Driver()
{
    return InstalledDriver().load(std::memory_order_acquire);
}

// With no driver there is no mixer: a device id names nothing, and neither can a handle.
MMRESULT NoMixer(DWORD flags)
{
    // MIXER_OBJECTF_HMIXER includes this bit, so it too gets the handle error.
    return (flags & MIXER_OBJECTF_HANDLE) != 0 ? MMSYSERR_INVALHANDLE : MMSYSERR_BADDEVICEID;
}

} // namespace

namespace standin {

// Returns the previous driver; calls already running on other threads may still be using it. Null
// uninstalls.
MixerDriver* SetMixerDriver(MixerDriver* driver)
{
    return InstalledDriver().exchange(driver, std::memory_order_acq_rel);
}

} // namespace standin

UINT mixerGetNumDevs()
{
    auto* driver = Driver();
    return driver ? driver->GetNumDevs() : 0;
}

MMRESULT mixerOpen(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                   DWORD flags)
{
    auto* driver = Driver();
    return driver ? driver->Open(mixer, deviceId, callback, instance, flags) : NoMixer(flags);
}

MMRESULT mixerClose(HMIXER mixer)
{
    auto* driver = Driver();
    return driver ? driver->Close(mixer) : MMSYSERR_INVALHANDLE;
}

MMRESULT mixerGetLineInfoW(HMIXEROBJ mixer, LPMIXERLINEW line, DWORD flags)
{
    auto* driver = Driver();
    return driver ? driver->GetLineInfo(mixer, line, flags) : NoMixer(flags);
}

MMRESULT mixerGetLineControlsW(HMIXEROBJ mixer, LPMIXERLINECONTROLSW controls, DWORD flags)
{
    auto* driver = Driver();
    return driver ? driver->GetLineControls(mixer, controls, flags) : NoMixer(flags);
}

MMRESULT mixerGetControlDetailsW(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags)
{
    auto* driver = Driver();
    return driver ? driver->GetControlDetails(mixer, details, flags) : NoMixer(flags);
}
