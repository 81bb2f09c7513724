// The mixer calls for the test executables: the installed driver answers, else the system's
// mixer (winmm).
//
// The whole Windows build declares the winmm functions without dllimport (_WINMM_), so the
// core's mixer calls are ordinary symbols: AudioDiag.exe takes them from the import library,
// while in a test executable this object file defines them, which leaves the import library
// nothing to resolve. A handle is answered by whoever made it: the driver's handles never reach
// winmm as long as the driver stays installed.
#include "SystemFunction.h"

#include <standin.h>

#include <atomic>

namespace {

std::atomic<standin::MixerDriver*>& InstalledDriver()
{
    static std::atomic<standin::MixerDriver*> driver{nullptr};
    return driver;
}

standin::MixerDriver* Driver()
{
    return InstalledDriver().load(std::memory_order_acquire);
}

template <class Function> Function Find(const char* name)
{
    return standin::seams::SystemFunction<Function>(L"winmm.dll", name);
}

// winmm's mixer functions, looked up once; null where winmm lacks one.
struct SystemMixer {
    decltype(&mixerGetNumDevs) getNumDevs = Find<decltype(getNumDevs)>("mixerGetNumDevs");
    decltype(&mixerOpen) open = Find<decltype(open)>("mixerOpen");
    decltype(&mixerClose) close = Find<decltype(close)>("mixerClose");
    decltype(&mixerGetLineInfoW) getLineInfo = Find<decltype(getLineInfo)>("mixerGetLineInfoW");
    decltype(&mixerGetLineControlsW) getLineControls =
        Find<decltype(getLineControls)>("mixerGetLineControlsW");
    decltype(&mixerGetControlDetailsW) getControlDetails =
        Find<decltype(getControlDetails)>("mixerGetControlDetailsW");
};

const SystemMixer& System()
{
    static const SystemMixer mixer;
    return mixer;
}

} // namespace

namespace standin {

MixerDriver* SetMixerDriver(MixerDriver* driver)
{
    return InstalledDriver().exchange(driver, std::memory_order_acq_rel);
}

} // namespace standin

UINT WINAPI mixerGetNumDevs()
{
    if (auto* driver = Driver())
        return driver->GetNumDevs();
    const auto system = System().getNumDevs;
    return system ? system() : 0;
}

MMRESULT WINAPI mixerOpen(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                          DWORD flags)
{
    if (auto* driver = Driver())
        return driver->Open(mixer, deviceId, callback, instance, flags);
    const auto system = System().open;
    return system ? system(mixer, deviceId, callback, instance, flags) : MMSYSERR_NODRIVER;
}

MMRESULT WINAPI mixerClose(HMIXER mixer)
{
    if (auto* driver = Driver())
        return driver->Close(mixer);
    const auto system = System().close;
    return system ? system(mixer) : MMSYSERR_NODRIVER;
}

MMRESULT WINAPI mixerGetLineInfoW(HMIXEROBJ mixer, LPMIXERLINEW line, DWORD flags)
{
    if (auto* driver = Driver())
        return driver->GetLineInfo(mixer, line, flags);
    const auto system = System().getLineInfo;
    return system ? system(mixer, line, flags) : MMSYSERR_NODRIVER;
}

MMRESULT WINAPI mixerGetLineControlsW(HMIXEROBJ mixer, LPMIXERLINECONTROLSW controls, DWORD flags)
{
    if (auto* driver = Driver())
        return driver->GetLineControls(mixer, controls, flags);
    const auto system = System().getLineControls;
    return system ? system(mixer, controls, flags) : MMSYSERR_NODRIVER;
}

MMRESULT WINAPI mixerGetControlDetailsW(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags)
{
    if (auto* driver = Driver())
        return driver->GetControlDetails(mixer, details, flags);
    const auto system = System().getControlDetails;
    return system ? system(mixer, details, flags) : MMSYSERR_NODRIVER;
}
