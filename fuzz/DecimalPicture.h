// A reference for the run time's number pictures "#" and "#.0", written from their rules alone:
// the double's exact value in decimal, rounded half up to its first 18 significant digits, then
// rounded half up to the picture's decimals. Slow and plain on purpose.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

// value = 0.digits × 10^point; digits has no leading or trailing zeros, and is empty for 0.
struct TDecimal {
    std::string digits;
    int point = 0;
};

// A natural number in base 10^9, least significant limb first.
class TNatural {
public:
    explicit TNatural(std::uint64_t value)
    {
        for (; value != 0; value /= Base)
            limbs_.push_back(static_cast<std::uint32_t>(value % Base));
    }
    void Multiply(std::uint32_t factor)
    {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product % Base);
            carry = product / Base;
        }
        for (; carry != 0; carry /= Base)
            limbs_.push_back(static_cast<std::uint32_t>(carry % Base));
    }
    std::string Digits() const
    {
        if (limbs_.empty())
            return "";
        std::string text = std::to_string(limbs_.back());
        for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
            const std::string limb = std::to_string(limbs_[i]);
            text += std::string(9 - limb.size(), '0') + limb;
        }
        return text;
    }

private:
    static constexpr std::uint64_t Base = 1'000'000'000;
    std::vector<std::uint32_t> limbs_;
};

inline void TrimTrailingZeros(TDecimal& decimal)
{
    while (!decimal.digits.empty() && decimal.digits.back() == '0')
        decimal.digits.pop_back();
    if (decimal.digits.empty())
        decimal.point = 0;
}

// The exact value of a finite double's magnitude: mantissa × 2^exponent, with mantissa below
// 2^53, is mantissa × 5^-exponent / 10^-exponent when the exponent is negative.
inline TDecimal ExactDecimal(double value)
{
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    TNatural natural(mantissa);
    for (int i = 0; i < exponent; ++i)
        natural.Multiply(2);
    for (int i = 0; i < -exponent; ++i)
        natural.Multiply(5);
    TDecimal decimal{natural.Digits(), 0};
    decimal.point = static_cast<int>(decimal.digits.size()) + (exponent < 0 ? exponent : 0);
    TrimTrailingZeros(decimal);
    return decimal;
}

// Keeps the digits before position `kept` (counted from the first digit), rounding half up.
inline TDecimal RoundHalfUpAt(TDecimal decimal, int kept)
{
    if (kept >= static_cast<int>(decimal.digits.size()))
        return decimal;
    if (kept < 0)
        return {};
    const bool up = decimal.digits[static_cast<std::size_t>(kept)] >= '5';
    decimal.digits.resize(static_cast<std::size_t>(kept));
    if (up) {
        int i = kept - 1;
        for (; i >= 0 && decimal.digits[static_cast<std::size_t>(i)] == '9'; --i)
            decimal.digits[static_cast<std::size_t>(i)] = '0';
        if (i >= 0) {
            ++decimal.digits[static_cast<std::size_t>(i)];
        } else {
            decimal.digits.insert(decimal.digits.begin(), '1');
            ++decimal.point;
        }
    }
    TrimTrailingZeros(decimal);
    return decimal;
}

// Digit `position` of the number (0 the first digit after the decimal point, -1 the units).
inline char DigitAt(const TDecimal& decimal, int position)
{
    const int index = decimal.point + position;
    return index >= 0 && index < static_cast<int>(decimal.digits.size())
               ? decimal.digits[static_cast<std::size_t>(index)]
               : '0';
}

// "#" (decimals 0) or "#.0" (decimals 1) applied to a finite value.
inline std::u16string Picture(double value, int decimals, char16_t separator)
{
    const TDecimal significant = RoundHalfUpAt(ExactDecimal(value), 18);
    const TDecimal result = RoundHalfUpAt(significant, significant.point + decimals);
    std::u16string text;
    if (std::signbit(value) && !result.digits.empty())
        text += u'-';
    for (int position = -std::max(result.point, 0); position < 0; ++position)
        text += static_cast<char16_t>(DigitAt(result, position));
    if (decimals == 1) {
        text += separator;
        text += static_cast<char16_t>(DigitAt(result, 0));
    }
    return text;
}

} // namespace reference
