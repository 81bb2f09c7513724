// The mixer calls answered by ALSA's mixer, loaded when the first one comes.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <standin.h>

#include <memory>
#include <mutex>
#include <string>

namespace alsamixer {

// Installed as the stand-in's mixer driver while it lives. The first mixer call loads ALSA's
// mixer from its own library (DriverLibrary.h), which then answers that call and, installed in
// its place, every later one: a program that never uses the mixer (modern mode) never maps ALSA
// or links its symbols. A library that cannot be loaded is reported once on standard error, and
// the calls then answer as with no driver: no device. Every member may be called from any thread.
class MixerOnDemand final : public standin::MixerDriver {
public:
    // `library` as dlopen takes it.
    explicit MixerOnDemand(std::string library);
    // Lets the loaded driver go (it puts this one back), then puts back the driver it replaced.
    // The library stays loaded: ALSA keeps state of its own until the process ends.
    ~MixerOnDemand() override;
    MixerOnDemand(const MixerOnDemand&) = delete;
    MixerOnDemand& operator=(const MixerOnDemand&) = delete;

    UINT GetNumDevs() override;
    MMRESULT Open(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                  DWORD flags) override;
    MMRESULT Close(HMIXER mixer) override;
    MMRESULT GetLineInfo(HMIXEROBJ mixer, LPMIXERLINEW line, DWORD flags) override;
    MMRESULT GetLineControls(HMIXEROBJ mixer, LPMIXERLINECONTROLSW controls, DWORD flags) override;
    MMRESULT GetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details,
                               DWORD flags) override;

private:
    // The loaded driver, loading it at the first call; null when it cannot be had.
    standin::MixerDriver* Loaded();

    const std::string library_;
    standin::MixerDriver* const previous_;
    std::once_flag loading_;
    std::unique_ptr<standin::MixerDriver> driver_;
};

// The driver library's path: in the folder of the stand-in's library, as the program's run path
// found that. Not left to dlopen's search along the run path, which takes the run path of the
// library that calls it: the sanitizers' builds call it from their run-time library.
std::string DriverLibraryBesideTheStandIn();

} // namespace alsamixer
