/*
 * Checks the number formatting against a table of fixed pictures and values, then against an
 * independent calculation over thousands of doubles. That calculation takes the standard library's
 * 18 significant digits and rounds them half up as text, so no floating-point arithmetic of its
 * own can blur a half. Both sides are compared as UTF-8 strings. Further tests cover the decimal
 * separator, pictures that must be refused, and whole numbers at the ends of their ranges.
 */
#include "SysUtils.h"
#include "utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace {

struct FormatCase {
    const char16_t* format;
    double value;
    const char16_t* expected;
};

// UTF-8 makes a failed comparison readable in the test's output.
std::string Show(const std::u16string& text)
{
    return utf::ToUtf8(text);
}

TEST(FormatFloat, RoundsHalvesUpOnTheFirstEighteenDigits)
{
    const TFormatSettings point{u'.'};
    // The # picture writes no digit for zero, so 0.4 gives an empty text and 0.5 under #.0 gives
    // .5. Halves go away from zero: -2.5 gives -3. The float products are widened before
    // multiplying, so 0.125f gives exactly 12.5 and rounds to 13, while 0.565f lies just below
    // 0.565 and gives 56.
    const FormatCase cases[] = {
        {u"#", 0.0, u""},
        {u"#", 0.4, u""},
        {u"#", static_cast<double>(0.004f) * 100.0, u""},
        {u"#", static_cast<double>(0.125f) * 100.0, u"13"},
        {u"#", static_cast<double>(0.75f) * 100.0, u"75"},
        {u"#", static_cast<double>(1.0f) * 100.0, u"100"},
        {u"#", static_cast<double>(0.565f) * 100.0, u"56"},
        {u"#", 99.5, u"100"},
        {u"#", -2.5, u"-3"},
        {u"#", 1234567.0, u"1234567"},
        {u"#.0", 44.1, u"44.1"},
        {u"#.0", 48.0, u"48.0"},
        {u"#.0", 47.25, u"47.3"},
        {u"#.0", 0.5, u".5"},
        {u"#.0", 0.0, u".0"},
        {u"#.0", 9.95, u"9.9"}, // 9.95 is 9.9499999999999992894... in double
        {u"#.0", 0.04, u".0"},
        {u"#.0", 0.05, u".1"},
        {u"0.00", 1.5, u"1.50"},
        {u"0", 0.2, u"0"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(Show(FormatFloat(c.format, c.value, point)), Show(c.expected))
            << Show(c.format) << " of " << c.value;
}

// The rounding as the standard library's exact formatting gives it: the value written with 18
// significant digits (the nearest such number), then rounded half up at the picture's last
// place. Pictures "#" and "#.0" only.
std::string Reference(double value, int decimals)
{
    char text[64];
    // Seventeen digits after the first make 18. The sign is dropped here and put back at the end,
    // so rounding works on the magnitude.
    const auto end =
        std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 17)
            .ptr;
    const char* e = std::find(text, end, 'e');
    std::string digits;
    for (const char* p = text; p != e; ++p)
        if (*p != '.')
            digits.push_back(*p);
    int exponent = 0;
    // from_chars takes a minus sign but no plus, so a plus is stepped over.
    std::from_chars(e + 1 + (e[1] == '+'), end, exponent);
    // The number of digits before the decimal point, zero or negative for values below 1: 44.1 has
    // exponent 1 and point 2.
    int point = exponent + 1;
    const int kept = point + decimals;
    // The first digit lies beyond the place that decides, so the value is under a tenth of the
    // last unit and rounds to zero: 0.004 without decimals has kept -2.
    if (kept < 0) {
        digits = "0";
        point = 1;
    } else if (kept < static_cast<int>(digits.size())) {
        // With kept 0 the first digit alone decides and no digits remain: 0.5 under # becomes the
        // inserted 1.
        const bool up = digits[static_cast<std::size_t>(kept)] >= '5';
        digits.resize(static_cast<std::size_t>(kept));
        int i = kept - 1;
        // Nines turn to zeros while the carry moves left. If it runs off the front, a 1 is put
        // there and the point moves: 99.5 goes from 99 to 00 to 100.
        for (; up && i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i)
            digits[static_cast<std::size_t>(i)] = '0';
        if (up && i >= 0)
            ++digits[static_cast<std::size_t>(i)];
        else if (up) {
            digits.insert(digits.begin(), '1');
            ++point;
        }
    }
    std::string integer =
        point > 0 ? digits.substr(0, std::min<std::size_t>(point, digits.size())) : "";
    // Values longer than 18 digits are filled up with zeros: 1e19 has point 20 and gets two.
    if (point > 0)
        integer.resize(static_cast<std::size_t>(point), '0');
    // A point below zero means zeros between the decimal point and the first digit.
    std::string fraction =
        point > 0 ? (static_cast<std::size_t>(point) < digits.size() ? digits.substr(point) : "")
                  : std::string(static_cast<std::size_t>(-point), '0') + digits;
    fraction.resize(static_cast<std::size_t>(decimals), '0');
    // Removes the zero that # does not write; for all zeros the search finds nothing, and min
    // makes that the whole text.
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    // A result that rounds to zero loses its minus, as -0.0 does.
    const bool zero = integer.empty() && fraction.find_first_not_of('0') == std::string::npos;
    std::string text2 = std::signbit(value) && !zero ? "-" : "";
    text2 += integer;
    if (decimals > 0)
        text2 += "." + fraction;
    return text2;
}

TEST(FormatFloat, MatchesTheStandardLibrarysRoundingOnEveryKindOfValue)
{
    std::mt19937_64 random(20240611);
    // Includes the doubles next to 0.5 on both sides, the smallest and largest magnitudes, and
    // 4503599627370495.5, the largest double with a fraction.
    std::vector<double> values = {
        0.0,
        -0.0,
        0.5,
        1.5,
        2.5,
        0.05,
        0.15,
        0.25,
        0.35,
        0.45,
        9.95,
        99.95,
        999999.95,
        1e17,
        1e18,
        1e19,
        123456789012345678.0,
        0x1p-27,
        0x1p-27 * 3,
        0x1p-1074,
        1.7976931348623157e308,
        4503599627370495.5,
        0.49999999999999994,
        0.5000000000000001,
    };
    for (int i = 0; i < 20000; ++i) {
        // Any finite double; whole and half numbers near the limits of 18 digits; volumes.
        const double any = std::bit_cast<double>(random());
        // Random bits can also form infinities and NaNs, for which Reference has no digits to
        // read.
        if (std::isfinite(any))
            values.push_back(any);
        const double scale = std::ldexp(1.0, static_cast<int>(random() % 120) - 60);
        values.push_back(std::floor(static_cast<double>(random() % 2000000) * scale) / 2.0 + 0.5);
        values.push_back(
            static_cast<double>(std::ldexp(static_cast<float>(random() % (1u << 24)), -24)) *
            100.0);
        values.push_back(static_cast<double>(random() % 400000) / 1000.0);
    }
    const TFormatSettings point{u'.'};
    for (const double value : values) {
        ASSERT_EQ(Show(FormatFloat(u"#", value, point)), Reference(value, 0)) << value;
        ASSERT_EQ(Show(FormatFloat(u"#.0", value, point)), Reference(value, 1)) << value;
    }
}

TEST(FormatFloat, WritesTheUsersDecimalSeparator)
{
    EXPECT_EQ(Show(FormatFloat(u"#.0", 44.1, TFormatSettings{u','})), "44,1");
    EXPECT_EQ(Show(FormatFloat(u"#.0", 0.5, TFormatSettings{u','})), ",5");
}

TEST(FormatFloat, RefusesPicturesItDoesNotKnow)
{
    // Digit grouping and a second decimal point must be refused with an exception rather than
    // formatted approximately.
    EXPECT_THROW(FormatFloat(u"#,##0.0", 1.0), EConvertError);
    EXPECT_THROW(FormatFloat(u"#.0.0", 1.0), EConvertError);
}

TEST(IntToStr, WritesDecimalWithoutPadding)
{
    EXPECT_EQ(IntToStr(0), u"0");
    EXPECT_EQ(IntToStr(-42), u"-42");
    // The magnitude of INT64_MIN does not fit in a signed 64-bit integer, so plain negation would
    // overflow.
    EXPECT_EQ(IntToStr(INT64_MIN), u"-9223372036854775808");
    EXPECT_EQ(UIntToStr(4294967295u), u"4294967295");
}

} // namespace
