#include "SysUtils.h"

#include <gtest/gtest.h>

namespace {

struct FormatCase {
    const char16_t* format;
    double value;
    const char16_t* expected;
};

std::string Show(const std::u16string& text)
{
    return UnicodeToUtf8(text);
}

TEST(FormatFloat, RoundsHalvesUpOnTheFirstEighteenDigits)
{
    const TFormatSettings point{u'.'};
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

TEST(FormatFloat, WritesTheUsersDecimalSeparator)
{
    EXPECT_EQ(Show(FormatFloat(u"#.0", 44.1, TFormatSettings{u','})), "44,1");
    EXPECT_EQ(Show(FormatFloat(u"#.0", 0.5, TFormatSettings{u','})), ",5");
}

TEST(FormatFloat, RefusesPicturesItDoesNotKnow)
{
    EXPECT_THROW(FormatFloat(u"#,##0.0", 1.0), EConvertError);
    EXPECT_THROW(FormatFloat(u"#.0.0", 1.0), EConvertError);
}

TEST(IntToStr, WritesDecimalWithoutPadding)
{
    EXPECT_EQ(IntToStr(0), u"0");
    EXPECT_EQ(IntToStr(-42), u"-42");
    EXPECT_EQ(IntToStr(INT64_MIN), u"-9223372036854775808");
    EXPECT_EQ(UIntToStr(4294967295u), u"4294967295");
}

} // namespace
