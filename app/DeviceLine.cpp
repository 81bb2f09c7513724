/*
 * Builds a device's list line from what the component already holds, querying no device itself.
 * DeviceLine has DescribeFormat write the format text, then joins name, format and percent; the
 * overloads without settings pass FormatSettings() on.
 */
#include "DeviceLine.h"

namespace {

UnicodeString ChannelPart(std::uint32_t channels)
{
    switch (channels) {
    case 1:
        return u"Mono";
    case 2:
        return u"Stereo";
    default:
        return u"Channels: " + UIntToStr(channels);
    }
}

UnicodeString BitFigure(const WAVEFORMATEX& format, std::uint32_t channels)
{
    // Guards the division below, which is whole-number: 32 bits over 2 channels give 16.
    if (channels == 0)
        return UnicodeString(UnknownBitFigure);
    return UIntToStr(format.wBitsPerSample / channels);
}

} // namespace

void DescribeFormat(const TAudioVolume& component, UnicodeString& text)
{
    DescribeFormat(component, text, FormatSettings());
}

void DescribeFormat(const TAudioVolume& component, UnicodeString& text,
                    const TFormatSettings& settings)
{
    text = ChannelPart(component.Channels());
    // Leaves before MixFormat() is read, so the text is the channel part alone.
    if (component.WindowXPMode())
        return;
    const WAVEFORMATEX& format = component.MixFormat();
    // Divided by 1000.0 to keep the fraction: 44100 gives 44.1, and 48000 shows as 48.0.
    const double rate = format.nSamplesPerSec / 1000.0;
    text += u", " + FormatFloat(u"#.0", rate, settings) + u" kHz, " +
            BitFigure(format, component.Channels()) + u" Bit";
}

UnicodeString PercentText(float volume)
{
    // Formed from the single-precision value without rounding in between: 0.565f, a little
    // below 0.565, shows 56.
    return FormatFloat(u"#", static_cast<double>(volume) * 100.0);
}

UnicodeString DeviceLine(const TAudioVolume& component, float volume, bool mute)
{
    return DeviceLine(component, volume, mute, FormatSettings());
}

UnicodeString DeviceLine(const TAudioVolume& component, float volume, bool mute,
                         const TFormatSettings& settings)
{
    UnicodeString format;
    DescribeFormat(component, format, settings);
    // A volume that rounds to 0 leaves nothing after the dash, so a muted one ends in " - /Muted".
    UnicodeString line = component.DeviceName() + u", " + format + u" - " + PercentText(volume);
    if (mute)
        line += u"/Muted";
    return line;
}
