// The device line for any channel count, sample rate, bits per sample, volume and mute, in both
// modes, against the line's grammar built here from scratch.
#include "DecimalPicture.h"
#include "FuzzCheck.h"

#include "AudioVolumeTestAccess.h"
#include "DeviceLine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

std::u16string Decimal(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// "Speakers" with 2 channels, 44100 Hz, 32 bits, volume 0.5, muted and a point as separator gives
// "Speakers, Stereo, 44.1 kHz, 16 Bit - 50/Muted"; legacy mode gives "Speakers, Stereo -
// 50/Muted".
std::u16string ExpectedLine(const std::u16string& name, std::uint32_t channels,
                            const WAVEFORMATEX& format, bool legacy, float volume, bool mute,
                            char16_t separator)
{
    std::u16string line = name + u", ";
    line += channels == 1 ? u"Mono" : channels == 2 ? u"Stereo" : u"Channels: " + Decimal(channels);
    if (!legacy) {
        // The picture writes no leading zero: 500 Hz reads ".5 kHz", while 48000 Hz reads "48.0
        // kHz".
        line +=
            u", " + reference::Picture(format.nSamplesPerSec / 1000.0, 1, separator) + u" kHz, ";
        // Zero channels would divide by zero, hence the question mark. The integer division drops
        // the remainder: 16 / 3 gives 5.
        line += channels == 0 ? u"?" : Decimal(format.wBitsPerSample / channels);
        line += u" Bit";
    }
    // Rounds half up, so 0.125 becomes "13"; a volume of 0 leaves nothing after the dash.
    line += u" - " + reference::Picture(static_cast<double>(volume) * 100, 0, separator);
    if (mute)
        line += u"/Muted";
    return line;
}

// A component without a device (no mixer, legacy mode): the fuzzer writes what a selection
// stores into it.
TAudioVolume& Component()
{
    // Built on first use and shared by the inputs that follow, so each run must store its own
    // selection before it asks for a line.
    static TAudioVolume* component = [] {
        SetWin32Version(5, 1);
        return new TAudioVolume(nullptr);
    }();
    return *component;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The order of the Consume calls decides what each byte means; changing it gives saved inputs
    // another meaning.
    FuzzedDataProvider input(data, size);
    WAVEFORMATEX format{};
    const bool legacy = input.ConsumeBool();
    const bool mute = input.ConsumeBool();
    const TFormatSettings settings{input.ConsumeBool() ? u',' : u'.'};
    // Half the choices stay within 0 to 9, so that none, mono and stereo come up often; the rest
    // span 32 bits.
    const std::uint32_t channels = input.ConsumeBool()
                                       ? input.ConsumeIntegralInRange<std::uint32_t>(0, 9)
                                       : input.ConsumeIntegral<std::uint32_t>();
    // The header keeps only the low 16 bits: 65537 channels become 1 here, while the full count
    // goes to both sides separately.
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = input.ConsumeIntegral<std::uint32_t>();
    format.wBitsPerSample = input.ConsumeIntegral<std::uint16_t>();
    // Raw bits also reach negative, tiny and huge volumes; NaN and infinity are dropped below, as
    // the reference picture takes finite values only.
    const float volume = input.ConsumeBool()
                             ? std::bit_cast<float>(input.ConsumeIntegral<std::uint32_t>())
                             : input.ConsumeFloatingPointInRange(0.0f, 1.0f);
    if (!std::isfinite(volume))
        return 0;
    const std::u16string name = [&] {
        const std::string bytes = input.ConsumeRandomLengthString(40);
        std::u16string units;
        // Two bytes make one unit, low byte first, and an odd last byte is ignored, so names have
        // at most 20 units.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           static_cast<unsigned char>(bytes[i + 1]) << 8);
        return units;
    }();

    TAudioVolume& component = Component();
    TAudioVolumeTestAccess::SetSelection(component, name, channels, format, legacy);
    fuzzcheck::ExpectEqual(
        DeviceLine(component, volume, mute, settings),
        ExpectedLine(name, channels, format, legacy, volume, mute, settings.DecimalSeparator),
        "device line");
    return 0;
}
