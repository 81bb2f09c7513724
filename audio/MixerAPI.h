// Module MixerAPI: finding a destination line of the multimedia mixer with its mute and volume
// controls, reading those controls, and telling the user when a mixer call failed.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include "System.h"

#include <span>

// One destination line found on one mixer device.
struct TDestLineInfo {
    DWORD DeviceIndex = 0;
    DWORD ComponentType = 0;
    UnicodeString Name;
    DWORD Channels = 0;
    MIXERCONTROLW MuteControl{};
    MIXERCONTROLW VolumeControl{};
};

// Shows the text for a failed mixer result in a modal "Confirm" box; 0 shows nothing.
void ShowMixerError(MMRESULT code);

// Fills `line` with the device's first destination line of the component type, then the line's
// mute and volume controls, stopping at the first failing call.
MMRESULT GetLineControls(UINT device, DWORD componentType, MIXERLINEW& line,
                         MIXERCONTROLW& muteControl, MIXERCONTROLW& volumeControl);

// Looks for the line on every mixer device from 0 upward; `info` is written only on success.
// Returns 0 when found, 1 when there is no mixer device, else the last device's result.
MMRESULT FindMixerLine(DWORD componentType, TDestLineInfo& info);

// True when the mute control reads as muted; a failed read shows its box and gives false.
bool GetMixerMute(UINT device, const MIXERCONTROLW& muteControl);

// Reads the volume control: one word when it is uniform, else one per channel. `values` must
// have room for the words requested; a buffer that is too small is refused with
// MMSYSERR_INVALPARAM and nothing is written. A failed read shows its box.
MMRESULT GetMixerVolume(UINT device, DWORD channels, const MIXERCONTROLW& volumeControl,
                        std::span<DWORD> values);
