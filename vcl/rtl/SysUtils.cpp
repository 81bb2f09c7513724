// Number formatting of the run time.
#include "SysUtils.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#ifdef _WIN32
#include <winnls.h>
#else
#include <langinfo.h>
#include <locale.h>
#endif

UnicodeString UIntToStr(std::uint64_t value)
{
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return UnicodeString(digits.data(), end);
}

UnicodeString IntToStr(std::int64_t value)
{
    if (value >= 0)
        return UIntToStr(static_cast<std::uint64_t>(value));
    return u"-" + UIntToStr(0 - static_cast<std::uint64_t>(value));
}

// ---- Format settings --------------------------------------------------------------------------

namespace {

char16_t UserDecimalSeparator()
{
#ifdef _WIN32
    WCHAR separator[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) > 1)
        return static_cast<char16_t>(separator[0]);
    return u'.';
#else
    // The environment's numeric locale, read without changing the process's own locale.
    char16_t separator = u'.';
    if (locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
        const char* radix = nl_langinfo_l(RADIXCHAR, locale);
        if (radix && radix[0] != '\0' && radix[1] == '\0')
            separator = static_cast<char16_t>(static_cast<unsigned char>(radix[0]));
        freelocale(locale);
    }
    return separator;
#endif
}

} // namespace

const TFormatSettings& FormatSettings()
{
    static const TFormatSettings settings{UserDecimalSeparator()};
    return settings;
}

// ---- FormatFloat ------------------------------------------------------------------------------

namespace {

struct TPicture {
    int integerZeros = 0;  // integer digits always written
    int decimalZeros = 0;  // decimal digits always written
    int decimalHashes = 0; // decimal digits written only when not zero
};

TPicture ParsePicture(std::u16string_view format)
{
    TPicture picture;
    bool decimals = false;
    for (char16_t c : format) {
        if (c == u'.') {
            if (decimals)
                throw EConvertError(u"Invalid format: more than one decimal point");
            decimals = true;
        } else if (c == u'0') {
            ++(decimals ? picture.decimalZeros : picture.integerZeros);
        } else if (c == u'#') {
            if (decimals)
                ++picture.decimalHashes;
        } else {
            throw EConvertError(u"Invalid format character in a number picture");
        }
    }
    return picture;
}

// The value's decimal digits, rounded half away from zero at `decimals` places after the point.
// The decision is taken on the first 18 significant digits.
struct TDecimal {
    bool negative = false;
    std::string integerDigits;  // without leading zeros
    std::string fractionDigits; // exactly `decimals` digits
};

TDecimal RoundDecimal(double value, int decimals)
{
    constexpr int Significant = 18;
    TDecimal result;
    result.negative = std::signbit(value);
    std::array<char, 64> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), std::fabs(value),
                                   std::chars_format::scientific, Significant - 1)
                         .ptr;
    // text is "d.ddddddddddddddddde[+-]xx": value = 0.digits * 10^(exponent + 1)
    std::string digits;
    const char* p = text.data();
    for (; p != end && *p != 'e'; ++p)
        if (*p != '.')
            digits.push_back(*p);
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    int pointPosition = exponent + 1; // digits before the decimal point

    const int kept = pointPosition + decimals;
    if (kept < 0) {
        digits = "0";
        pointPosition = 1;
    } else if (kept < static_cast<int>(digits.size())) {
        const bool roundUp = digits[static_cast<std::size_t>(kept)] >= '5';
        digits.resize(static_cast<std::size_t>(kept));
        if (roundUp) {
            int i = kept - 1;
            for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i)
                digits[static_cast<std::size_t>(i)] = '0';
            if (i >= 0)
                ++digits[static_cast<std::size_t>(i)];
            else {
                digits.insert(digits.begin(), '1');
                ++pointPosition;
            }
        }
    }
    // Spread the digits around the decimal point.
    if (pointPosition > 0) {
        digits.resize(std::max<std::size_t>(digits.size(), static_cast<std::size_t>(pointPosition)),
                      '0');
        result.integerDigits = digits.substr(0, static_cast<std::size_t>(pointPosition));
        result.fractionDigits = digits.substr(static_cast<std::size_t>(pointPosition));
    } else {
        result.fractionDigits = std::string(static_cast<std::size_t>(-pointPosition), '0') + digits;
    }
    result.fractionDigits.resize(static_cast<std::size_t>(decimals), '0');
    const auto firstNonZero = result.integerDigits.find_first_not_of('0');
    result.integerDigits.erase(0, firstNonZero == std::string::npos ? result.integerDigits.size()
                                                                    : firstNonZero);
    return result;
}

} // namespace

UnicodeString FormatFloat(std::u16string_view format, double value)
{
    return FormatFloat(format, value, FormatSettings());
}

UnicodeString FormatFloat(std::u16string_view format, double value, const TFormatSettings& settings)
{
    const TPicture picture = ParsePicture(format);
    if (!std::isfinite(value))
        return std::isnan(value) ? u"NAN" : value > 0 ? u"INF" : u"-INF";

    TDecimal decimal = RoundDecimal(value, picture.decimalZeros + picture.decimalHashes);
    std::string fraction = decimal.fractionDigits;
    while (static_cast<int>(fraction.size()) > picture.decimalZeros && !fraction.empty() &&
           fraction.back() == '0')
        fraction.pop_back();
    std::string integer = decimal.integerDigits;
    if (static_cast<int>(integer.size()) < picture.integerZeros)
        integer.insert(0, static_cast<std::size_t>(picture.integerZeros) - integer.size(), '0');

    const bool isZero = decimal.integerDigits.empty() &&
                        decimal.fractionDigits.find_first_not_of('0') == std::string::npos;
    UnicodeString text;
    if (decimal.negative && !isZero)
        text += u'-';
    text += Utf8ToUnicode(integer);
    if (!fraction.empty()) {
        text += settings.DecimalSeparator;
        text += Utf8ToUnicode(fraction);
    }
    return text;
}
