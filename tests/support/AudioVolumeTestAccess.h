// What tests read and arrange inside a TAudioVolume.
#pragma once

#include "AudioVolume.h"

// What one of the component's volume events was called with.
struct Raised {
    TComponent* sender;
    bool byMyAction;
    float volume;
    bool mute;
};

struct TAudioVolumeTestAccess {
    static HWND Window(const TAudioVolume& c) { return c.FWindowHandle; }
    static bool HoldsEndpointVolume(const TAudioVolume& c) { return bool(c.FEndpointVolume); }
    static bool HoldsMasterMeter(const TAudioVolume& c) { return bool(c.FMasterMeter); }
    static bool HoldsSessionControl(const TAudioVolume& c) { return bool(c.FSessionControl); }
    static TAudioEndpointEvents* EndpointCallback(const TAudioVolume& c)
    {
        return c.FEndpointCallback.get();
    }
    static TAudioSessionEvents* SessionCallback(const TAudioVolume& c)
    {
        return c.FSessionCallback.get();
    }
    static bool VolumePending(const TAudioVolume& c) { return c.FVolumePending; }
    static bool MutePending(const TAudioVolume& c) { return c.FMutePending; }
    static std::uint32_t MixerId(const TAudioVolume& c) { return c.FMixerId; }
    static HMIXER MixerHandle(const TAudioVolume& c) { return c.FMixerHandle; }
    static const MIXERCONTROLW& MuteControl(const TAudioVolume& c) { return c.Mixer().MuteControl; }
    static const MIXERCONTROLW& VolumeControl(const TAudioVolume& c)
    {
        return c.Mixer().VolumeControl;
    }
    static bool SharesDeviceNames(const TAudioVolume& a, const TAudioVolume& b)
    {
        return a.FDeviceNames.SharesWith(b.FDeviceNames);
    }

    // What a selection stores, as any selection might have left it.
    static void SetSelection(TAudioVolume& c, UnicodeString name, std::uint32_t channels,
                             const WAVEFORMATEX& format, bool legacy)
    {
        c.FDeviceName = std::move(name);
        c.FChannels = channels;
        c.FMixFormat = format;
        c.FWindowXPMode = legacy;
    }

    // Nothing in the component records a change request yet; tests arrange one by hand.
    static void RequestVolume(TAudioVolume& c, float volume)
    {
        c.FVolumePending = true;
        c.FPendingVolume = volume;
    }
    static void RequestMute(TAudioVolume& c, bool mute)
    {
        c.FMutePending = true;
        c.FPendingMute = mute;
    }
};
