// The run time's pictures "#" and "#.0" against the exact decimal reference, for any double and
// for the values where rounding is decided: halves, tenths' halves, and the products and
// quotients the device line forms.
#include "DecimalPicture.h"
#include "FuzzCheck.h"

#include "SysUtils.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// A few representable steps up or down from `value`.
double Nudge(double value, FuzzedDataProvider& input)
{
    const int steps = input.ConsumeIntegralInRange(-3, 3);
    for (int i = 0; i < steps; ++i)
        value = std::nextafter(value, INFINITY);
    for (int i = 0; i > steps; --i)
        value = std::nextafter(value, -INFINITY);
    return value;
}

double ChooseValue(FuzzedDataProvider& input)
{
    constexpr std::int64_t Wide = std::int64_t{1} << 54;
    switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0:
        return std::bit_cast<double>(input.ConsumeIntegral<std::uint64_t>());
    case 1: // near a half: where "#" decides
        return Nudge(static_cast<double>(input.ConsumeIntegralInRange(-Wide, Wide)) + 0.5, input);
    case 2: // near a half of the first decimal: where "#.0" decides
        return Nudge((static_cast<double>(input.ConsumeIntegralInRange(-Wide, Wide)) + 0.5) / 10,
                     input);
    case 3: // a volume in percent
        return static_cast<double>(std::bit_cast<float>(input.ConsumeIntegral<std::uint32_t>())) *
               100.0;
    default: // a sample rate in kilohertz
        return input.ConsumeIntegral<std::uint32_t>() / 1000.0;
    }
}

void Check(std::u16string_view picture, int decimals, double value, const TFormatSettings& settings)
{
    char context[80];
    std::snprintf(context, sizeof context, "FormatFloat(\"%s\", %.17g)",
                  decimals == 0 ? "#" : "#.0", value);
    fuzzcheck::ExpectEqual(FormatFloat(picture, value, settings),
                           reference::Picture(value, decimals, settings.DecimalSeparator), context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const TFormatSettings settings{input.ConsumeBool() ? u',' : u'.'};
    const double value = ChooseValue(input);
    if (!std::isfinite(value))
        return 0;
    Check(u"#", 0, value, settings);
    Check(u"#.0", 1, value, settings);
    return 0;
}
