/*
 * Stands in as the mixer driver and passes each call to a driver from a separate library, which
 * Loaded() fetches at the first call. The attempt is made once; if it fails, later calls are
 * answered as if there were no mixer.
 */
#include "MixerOnDemand.h"

#include "DriverLibrary.h"

#include <cstdio>
#include <dlfcn.h>

namespace alsamixer {

namespace {

// As the stand-in answers with no driver installed: a device id names nothing, and neither can a
// handle.
MMRESULT NoMixer(DWORD flags)
{
    // The flag for a mixer handle includes this bit, so one test tells handles from device ids.
    return (flags & MIXER_OBJECTF_HANDLE) != 0 ? MMSYSERR_INVALHANDLE : MMSYSERR_BADDEVICEID;
}

} // namespace

std::string DriverLibraryBesideTheStandIn()
{
    // Asks the dynamic linker which file SetMixerDriver was loaded from. A path "/usr/lib/a.so"
    // gives "/usr/lib/libalsamixer.so"; without a directory the bare name is left to dlopen's own
    // search.
    Dl_info standIn{};
    if (dladdr(reinterpret_cast<const void*>(&standin::SetMixerDriver), &standIn) == 0 ||
        !standIn.dli_fname)
        return kDriverLibrary;
    const std::string path = standIn.dli_fname;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return kDriverLibrary;
    return path.substr(0, slash + 1) + kDriverLibrary;
}

MixerOnDemand::MixerOnDemand(std::string library)
    : library_(std::move(library)), previous_(standin::SetMixerDriver(this))
{
}

MixerOnDemand::~MixerOnDemand()
{
    // Must come first: the loaded driver's destructor installs the driver it replaced, which is
    // this one. In the other order this object would stay installed after its end.
    driver_.reset();
    standin::SetMixerDriver(previous_);
}

standin::MixerDriver* MixerOnDemand::Loaded()
{
    std::call_once(loading_, [this] {
        // Never unloaded: ALSA's configuration and its plugins' libraries stay with the process.
        void* library = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        const auto make =
            library ? reinterpret_cast<MakeDriver>(dlsym(library, kDriverEntry)) : nullptr;
        // Covers a library that did not load and one without the entry. Returning normally
        // completes the once flag, so the message appears once and loading is not tried again.
        if (!make) {
            std::fprintf(stderr, "The mixer is not available: %s\n", dlerror());
            return;
        }
        // The new driver installs itself over this one as it is made.
        driver_.reset(make());
    });
    return driver_.get();
}

UINT MixerOnDemand::GetNumDevs()
{
    auto* driver = Loaded();
    return driver ? driver->GetNumDevs() : 0;
}

MMRESULT MixerOnDemand::Open(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                             DWORD flags)
{
    auto* driver = Loaded();
    return driver ? driver->Open(mixer, deviceId, callback, instance, flags) : NoMixer(flags);
}

MMRESULT MixerOnDemand::Close(HMIXER mixer)
{
    auto* driver = Loaded();
    // Close has no flags and takes only a handle, so the answer is fixed.
    return driver ? driver->Close(mixer) : MMSYSERR_INVALHANDLE;
}

MMRESULT MixerOnDemand::GetLineInfo(HMIXEROBJ mixer, LPMIXERLINEW line, DWORD flags)
{
    auto* driver = Loaded();
    return driver ? driver->GetLineInfo(mixer, line, flags) : NoMixer(flags);
}

MMRESULT MixerOnDemand::GetLineControls(HMIXEROBJ mixer, LPMIXERLINECONTROLSW controls, DWORD flags)
{
    auto* driver = Loaded();
    return driver ? driver->GetLineControls(mixer, controls, flags) : NoMixer(flags);
}

MMRESULT MixerOnDemand::GetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details,
                                          DWORD flags)
{
    auto* driver = Loaded();
    return driver ? driver->GetControlDetails(mixer, details, flags) : NoMixer(flags);
}

} // namespace alsamixer
