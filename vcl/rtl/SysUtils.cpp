// Number formatting of the run time.
#include "SysUtils.h"
#include "utf.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <winnls.h>
#else
#include <langinfo.h>
#include <locale.h>
#endif

UnicodeString UIntToStr(std::uint64_t value)
{
    // The largest value has 20 digits, so the buffer cannot run out and the error code of to_chars
    // needs no check.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return UnicodeString(digits.data(), end);
}

UnicodeString IntToStr(std::int64_t value)
{
    if (value >= 0)
        return UIntToStr(static_cast<std::uint64_t>(value));
    // Subtracting as unsigned gives the magnitude even of -9223372036854775808, whose positive
    // counterpart no int64_t can hold; negating the signed value would overflow.
    UnicodeString text = UIntToStr(0 - static_cast<std::uint64_t>(value));
    text.insert(text.begin(), u'-');
    return text;
}

// ---- Format settings --------------------------------------------------------------------------

namespace {

char16_t UserDecimalSeparator()
{
#ifdef _WIN32
    WCHAR separator[8] = {};
    // The count includes the terminating null, so 1 means an empty separator and 0 a failed call.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) > 1)
        return static_cast<char16_t>(separator[0]);
    return u'.';
#else
    // The environment's numeric locale, read without changing the process's own locale.
    char16_t separator = u'.';
    if (locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
        const char* radix = nl_langinfo_l(RADIXCHAR, locale);
        // Only a radix of one byte is taken: the first byte of a multibyte character is not that
        // character.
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
    // The locale is read once, at the first call, and initialising a local static is thread-safe.
    // Later changes of locale do not show here.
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

// Only counts are kept, not the order of the marks, so "0.0#" and "0.#0" are the same picture. A #
// before the point is accepted without effect, because FormatFloat writes the significant integer
// digits anyway.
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

// A natural number in base 10^9, least significant limb first: just what writing a double's
// exact value in decimal needs.
class TBigDecimal {
public:
    explicit TBigDecimal(std::uint64_t value)
    {
        // The body runs at least once, so zero also gets a limb and Digits can read limbs_.back().
        do {
            limbs_.push_back(static_cast<std::uint32_t>(value % Base));
            value /= Base;
        } while (value != 0);
    }

    void MultiplyBy(std::uint32_t factor)
    {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product % Base);
            carry = product / Base;
        }
        // The carry can be nearly as large as the factor, and 5^13 is above Base, so one call may
        // add two limbs.
        for (; carry != 0; carry /= Base)
            limbs_.push_back(static_cast<std::uint32_t>(carry % Base));
    }

    // times 2^count or 5^count, in steps whose products stay within 64 bits
    void MultiplyByPowerOf2(int count)
    {
        for (; count >= 29; count -= 29)
            MultiplyBy(std::uint32_t{1} << 29);
        MultiplyBy(std::uint32_t{1} << count);
    }
    void MultiplyByPowerOf5(int count)
    {
        for (; count >= 13; count -= 13)
            MultiplyBy(1220703125); // 5^13
        // At most 12 factors are left, and 5^12 = 244140625 fits in 32 bits.
        std::uint32_t rest = 1;
        for (; count > 0; --count)
            rest *= 5;
        MultiplyBy(rest);
    }

    std::string Digits() const
    {
        std::string digits = std::to_string(limbs_.back());
        // Each limb below the top one is written as exactly nine digits, or its leading zeros
        // would be lost: limbs 5 and 1, lowest first, give "1" and "000000005", which is
        // 1000000005.
        for (auto limb = limbs_.rbegin() + 1; limb != limbs_.rend(); ++limb) {
            char group[9];
            std::uint32_t value = *limb;
            for (int i = 8; i >= 0; --i, value /= 10)
                group[i] = static_cast<char>('0' + value % 10);
            digits.append(group, 9);
        }
        return digits;
    }

private:
    static constexpr std::uint32_t Base = 1000000000;
    std::vector<std::uint32_t> limbs_;
};

// A finite value's exact decimal form: value = 0.digits × 10^pointPosition, the digits without
// leading zeros ("0" for zero). A double is mantissa × 2^exponent, which is the whole number
// mantissa × 2^exponent, or mantissa × 5^-exponent shifted -exponent places to the right.
struct TExactDecimal {
    std::string digits;
    int pointPosition = 0;
};

TExactDecimal ExactDecimal(double magnitude)
{
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0)
        mantissa |= std::uint64_t{1} << 52;
    if (mantissa == 0)
        return {"0", 1};
    // The bias of 1023 plus the 52 fraction bits, which make the mantissa a whole number, gives
    // 1075. Subnormal values store 0 but scale as if they stored 1, without the implicit top bit.
    // For 0.5, biased is 1022 and the exponent -53.
    const int exponent = (biased != 0 ? biased : 1) - 1075;
    TBigDecimal number(mantissa);
    TExactDecimal exact;
    if (exponent >= 0) {
        number.MultiplyByPowerOf2(exponent);
        exact.digits = number.Digits();
        exact.pointPosition = static_cast<int>(exact.digits.size());
    } else {
        number.MultiplyByPowerOf5(-exponent);
        exact.digits = number.Digits();
        // For 0.5 the product 2^52 × 5^53 is a 5 followed by 52 zeros: 53 digits minus 53 places
        // puts the point at 0, in front of the 5.
        exact.pointPosition = static_cast<int>(exact.digits.size()) + exponent;
    }
    return exact;
}

// Rounds `digits` to the nearest number of at most `count` significant digits; an exact half
// goes to the even neighbour. A carry out of the first digit moves the decimal point.
void RoundToSignificant(TExactDecimal& exact, std::size_t count)
{
    std::string& digits = exact.digits;
    if (digits.size() <= count)
        return;
    const char next = digits[count];
    // If no digit follows the one at count, the search finds nothing and the case is an exact
    // half. At count 1, "25" gives "2", "35" gives "4" and "251" gives "3".
    const bool restIsZero = digits.find_first_not_of('0', count + 1) == std::string::npos;
    const bool lastIsOdd = (digits[count - 1] - '0') % 2 != 0;
    const bool up = next > '5' || (next == '5' && (!restIsZero || lastIsOdd));
    digits.resize(count);
    if (!up)
        return;
    std::size_t i = count;
    for (; i > 0 && digits[i - 1] == '9'; --i)
        digits[i - 1] = '0';
    if (i > 0) {
        ++digits[i - 1];
    } else {
        // All kept digits were nines: "996" at count 2 becomes "00", then "100", then "10", and
        // the point moves right by one to make up for the dropped zero.
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exact.pointPosition;
    }
}

TDecimal RoundDecimal(double value, int decimals)
{
    constexpr std::size_t Significant = 18;
    TDecimal result;
    result.negative = std::signbit(value);
    TExactDecimal exact = ExactDecimal(std::fabs(value));
    RoundToSignificant(exact, Significant);
    std::string digits = std::move(exact.digits);
    int pointPosition = exact.pointPosition; // digits before the decimal point

    // How many leading digits survive. Below 0 the value is less than a tenth of the last place
    // and becomes zero. At 0 the first digit alone decides: 0.05 at one decimal has pointPosition
    // -1, rounds up on its 5 and becomes 0.1.
    const int kept = pointPosition + decimals;
    if (kept < 0) {
        digits.assign(1, '0');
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
                // No digit was left to take the carry. 9.99 at one decimal keeps "99", which turns
                // into "100" with the point after two digits: 10.0.
                digits.insert(digits.begin(), '1');
                ++pointPosition;
            }
        }
    }
    // Spread the digits around the decimal point.
    if (pointPosition > 0) {
        // A number with more integer digits than were kept is filled up with zeros, as 1e20 is
        // from 18 digits to 21.
        digits.resize(std::max<std::size_t>(digits.size(), static_cast<std::size_t>(pointPosition)),
                      '0');
        result.integerDigits = digits.substr(0, static_cast<std::size_t>(pointPosition));
        result.fractionDigits = digits.substr(static_cast<std::size_t>(pointPosition));
    } else {
        result.fractionDigits = std::string(static_cast<std::size_t>(-pointPosition), '0') + digits;
    }
    result.fractionDigits.resize(static_cast<std::size_t>(decimals), '0');
    const auto firstNonZero = result.integerDigits.find_first_not_of('0');
    // Below 1 no integer digit remains, so the picture decides whether a zero is shown: 0.5 is
    // "0.5" with "0.0" but ".5" with "#.0".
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
    // Parsing comes before the check for infinity and NaN, so a bad format throws whatever the
    // value is.
    const TPicture picture = ParsePicture(format);
    if (!std::isfinite(value))
        return std::isnan(value) ? u"NAN" : value > 0 ? u"INF" : u"-INF";

    TDecimal decimal = RoundDecimal(value, picture.decimalZeros + picture.decimalHashes);
    std::string fraction = decimal.fractionDigits;
    // Zeros are dropped only down to the required places: with "0.0##", 1.25 has the fraction
    // "250" and shows "25", while 2 shows "0".
    while (static_cast<int>(fraction.size()) > picture.decimalZeros && !fraction.empty() &&
           fraction.back() == '0')
        fraction.pop_back();
    std::string integer = decimal.integerDigits;
    if (static_cast<int>(integer.size()) < picture.integerZeros)
        integer.insert(0, static_cast<std::size_t>(picture.integerZeros) - integer.size(), '0');

    // The rounded digits are tested, not the value, so -0.001 with "0.00" is written "0.00",
    // without a minus sign.
    const bool isZero = decimal.integerDigits.empty() &&
                        decimal.fractionDigits.find_first_not_of('0') == std::string::npos;
    UnicodeString text;
    if (decimal.negative && !isZero)
        text += u'-';
    text += utf::ToUtf16(integer);
    if (!fraction.empty()) {
        text += settings.DecimalSeparator;
        text += utf::ToUtf16(fraction);
    }
    return text;
}
