// What every mixer driver reads alike from the flag words and arguments of the mixer calls.
#pragma once

#include <windows.h>
#include <mmsystem.h>

namespace standin {

// The bits of a flag word that say which kind of object a call names (MIXER_OBJECTF_...).
inline constexpr DWORD kMixerObjectMask = 0xF0000000u;

// The result for a query the platform knows (up to `highestKnown`) but the driver does not
// answer, and for a query the platform does not know.
inline MMRESULT UnansweredMixerQuery(DWORD query, DWORD highestKnown)
{
    return query <= highestKnown ? MMSYSERR_NOTSUPPORTED : MMSYSERR_INVALFLAG;
}

// The window that mixerOpen's callback names: none for CALLBACK_NULL; MMSYSERR_INVALFLAG for the
// kinds of callback the drivers do not offer.
inline MMRESULT MixerCallbackWindow(DWORD_PTR callback, DWORD flags, HWND& window)
{
    constexpr DWORD callbackKindMask = 0x00070000u;
    switch (flags & callbackKindMask) {
    case CALLBACK_NULL:
        window = nullptr;
        return MMSYSERR_NOERROR;
    case CALLBACK_WINDOW:
        window = reinterpret_cast<HWND>(callback);
        return MMSYSERR_NOERROR;
    default:
        return MMSYSERR_INVALFLAG;
    }
}

// The result for the arguments of a mixerGetLineControlsW call, when the drivers answer only the
// query for one control by type (MIXER_GETLINECONTROLSF_ONEBYTYPE); 0 when they ask for that.
inline MMRESULT CheckOneControlByType(const MIXERLINECONTROLSW& controls, DWORD flags)
{
    const DWORD query = flags & MIXER_GETLINECONTROLSF_QUERYMASK;
    if (query != MIXER_GETLINECONTROLSF_ONEBYTYPE)
        return UnansweredMixerQuery(query, MIXER_GETLINECONTROLSF_ONEBYTYPE);
    if (controls.cControls != 1 || controls.cbmxctrl != sizeof(MIXERCONTROLW) ||
        controls.pamxctrl == nullptr)
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

} // namespace standin
