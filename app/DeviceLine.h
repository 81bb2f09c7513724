// Module Unit1: the text of a device line in the window's list.
#pragma once

#include "AudioVolume.h"
#include "SysUtils.h"

#include <string_view>

// Shown as the bit figure when a component has no channel count (its selection was refused):
// bits per channel has no value then.
inline constexpr std::u16string_view UnknownBitFigure = u"?";

// The format text from the data the component stored at selection: "Mono", "Stereo" or
// "Channels: n"; in modern mode followed by ", <rate> kHz, <bits per channel> Bit".
void DescribeFormat(const TAudioVolume& component, UnicodeString& text);
void DescribeFormat(const TAudioVolume& component, UnicodeString& text,
                    const TFormatSettings& settings);

// The master volume in percent, rounded half up; empty when it rounds to 0.
UnicodeString PercentText(float volume);

// name + ", " + format + " - " + percent, followed by "/Muted" when muted.
UnicodeString DeviceLine(const TAudioVolume& component, float volume, bool mute);
UnicodeString DeviceLine(const TAudioVolume& component, float volume, bool mute,
                         const TFormatSettings& settings);
