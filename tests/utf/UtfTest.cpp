// The one UTF-8 <-> UTF-16 converter: well-formed text both ways, and what becomes of ill-formed
// input under each of its two rules.
#include "utf.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using utf::Malformed;

// ---- UTF-8 to UTF-16 ----------------------------------------------------------------------

struct DecodeCase {
    const char* what;
    std::string utf8;
    // Expected both from the call without a rule and from Malformed::Replace, which must agree.
    std::u16string replaced;
    // Expected under Malformed::EscapeBytes: each byte of an ill-formed part becomes the code unit
    // 0xDC00 plus the byte, so 0xE9 gives 0xDCE9.
    std::u16string escaped;
};

// The two rules count differently. In E2 82 78 the first two bytes are a sequence cut short, so
// they give one U+FFFD but two escapes. In ED A0 80 the second byte already cannot follow the
// first, so each of the three bytes is replaced on its own.
TEST(Utf8ToUtf16, ReplacesEachMaximalSubpartOrEscapesEachByte)
{
    // Strings with a NUL are built with their length, because construction from a bare literal
    // would stop at the NUL. Some escaped literals are split in two because a hexadecimal escape
    // takes in every hexadecimal digit after it, and a following b, c or d would be read as part
    // of it.
    const DecodeCase cases[] = {
        {"empty", "", u"", u""},
        {"ASCII with a NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3),
         std::u16string(u"a\0b", 3)},
        {"each length of sequence", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x8A",
         u"a\u00E9\u20AC\U0001F50A", u"a\u00E9\u20AC\U0001F50A"},
        {"the edges of each length",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80"
         "\xF4\x8F\xBF\xBF",
         u"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF",
         u"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF"},
        // Unicode's own example of maximal subparts (chapter 3, U+FFFD substitution).
        {"Unicode's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd",
         u"a\xDCF1\xDC80\xDC80\xDCE1\xDC80\xDCC2"
         u"b\xDC80"
         u"c\xDC80\xDCBF"
         u"d"},
        {"a Latin-1 name", "caf\xE9", u"caf\uFFFD", u"caf\xDCE9"},
        {"bytes that start nothing", "\x80\xBF\xFE\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD",
         u"\xDC80\xDCBF\xDCFE\xDCFF"},
        {"overlong forms", "\xC0\xAF\xC1\xBF\xE0\x80\xAF\xF0\x80\x80\xAF",
         u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
         u"\xDCC0\xDCAF\xDCC1\xDCBF\xDCE0\xDC80\xDCAF\xDCF0\xDC80\xDC80\xDCAF"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", u"\xDCED\xDCA0\xDC80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
         u"\xDCF4\xDC90\xDC80\xDC80\xDCF5\xDC80"},
        {"five-byte form", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
         u"\xDCF8\xDC88\xDC80\xDC80\xDC80"},
        {"cut short before the next character", "\xE2\x82x\xF0\x9F\x94y\xC3z",
         u"\uFFFDx\uFFFDy\uFFFDz", u"\xDCE2\xDC82x\xDCF0\xDC9F\xDC94y\xDCC3z"},
        {"cut short at the end", "ok\xF0\x9F\x94", u"ok\uFFFD", u"ok\xDCF0\xDC9F\xDC94"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaving the rule out pins the default to Replace.
        EXPECT_EQ(utf::ToUtf16(c.utf8), c.replaced);
        EXPECT_EQ(utf::ToUtf16(c.utf8, Malformed::Replace), c.replaced);
        EXPECT_EQ(utf::ToUtf16(c.utf8, Malformed::EscapeBytes), c.escaped);
    }
}

// ---- UTF-16 to UTF-8 ----------------------------------------------------------------------

struct EncodeCase {
    const char* what;
    std::u16string utf16;
    std::string replaced;
    // Only 0xDC80 to 0xDCFF stand for bytes, so 0xDC7F and 0xDD00 give U+FFFD under this rule too.
    std::string escaped;
};

TEST(Utf16ToUtf8, ReplacesLoneSurrogatesAndTurnsEscapesBackIntoBytes)
{
    const std::string fffd = "\xEF\xBF\xBD";
    // The pair 0xD800 0xDC80 is U+10080, hence F0 90 82 80, although its second unit alone would
    // be an escape for the byte 0x80.
    const EncodeCase cases[] = {
        {"empty", u"", "", ""},
        {"each length of sequence", u"a\u00E9\u20AC\U0001F50A",
         "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x8A", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x8A"},
        {"a lone high surrogate at the end", u"a\xD800", "a" + fffd, "a" + fffd},
        {"a lone high surrogate before a letter", u"\xDBFFx", fffd + "x", fffd + "x"},
        {"a lone low surrogate outside the escapes", u"\xDC7F\xDD00\xDFFF", fffd + fffd + fffd,
         fffd + fffd + fffd},
        {"a pair the wrong way round", u"\xDC00\xD800", fffd + fffd, fffd + fffd},
        {"escapes", u"\xDC80\xDCFF", fffd + fffd, "\x80\xFF"},
        // A high surrogate takes the low one after it, escape or not: the pair is a character.
        {"a high surrogate before an escape", u"\xD800\xDC80", "\xF0\x90\x82\x80",
         "\xF0\x90\x82\x80"},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf::ToUtf8(c.utf16), c.replaced);
        EXPECT_EQ(utf::ToUtf8(c.utf16, Malformed::Replace), c.replaced);
        EXPECT_EQ(utf::ToUtf8(c.utf16, Malformed::EscapeBytes), c.escaped);
    }
}

// ---- Against a reference, over every short string of the bytes where the rules change ------

// The reference reads the rule as stated, not as a table of ranges: a run of bytes starts a
// well-formed sequence when, filled up to the length its first byte announces with the lowest or
// the highest continuation byte, it is the shortest form of a scalar value.
std::optional<std::size_t> AnnouncedLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 announce two bytes although nothing well-formed starts with them. Their values
    // stay below 0x80, so ValueOfComplete turns them down as not the shortest form.
    if (lead >= 0xC0 && lead < 0xE0)
        return 2;
    if (lead >= 0xE0 && lead < 0xF0)
        return 3;
    // 0xF5 to 0xF7 are let through here as well; their values start at 0x140000 and fail
    // IsScalarValue.
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    // Continuation bytes, 0x80 to 0xBF, and 0xF8 upwards announce no length.
    return std::nullopt;
}

std::size_t ShortestLength(char32_t value)
{
    return value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
}

bool IsScalarValue(char32_t value)
{
    return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// Gives the value only if the bytes are exactly one well-formed sequence. The view must not be
// empty, since the first byte is read unchecked.
std::optional<char32_t> ValueOfComplete(std::string_view bytes)
{
    const auto length = AnnouncedLength(static_cast<unsigned char>(bytes[0]));
    if (!length || *length != bytes.size())
        return std::nullopt;
    // The lead byte's payload mask: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    const unsigned leadBits = bytes.size() == 1 ? 0x7F : 0xFF >> (bytes.size() + 1);
    char32_t value = static_cast<unsigned char>(bytes[0]) & leadBits;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
            return std::nullopt;
        // E2 82 AC goes 0x02, then 0x82, then 0x20AC.
        value = value << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    }
    // The sum may come out and still be ill-formed: ED A0 80 gives the surrogate 0xD800, and E0 80
    // AF gives 0x2F, which needs only one byte.
    if (!IsScalarValue(value) || ShortestLength(value) != bytes.size())
        return std::nullopt;
    return value;
}

// Trying both extremes spares a table of second bytes. A lone 0xE0 is overlong with the low filler
// but fine with the high one, while a lone 0xED is fine with the low filler and a surrogate with
// the high one. The view must not be empty.
bool StartsWellFormed(std::string_view bytes)
{
    const auto length = AnnouncedLength(static_cast<unsigned char>(bytes[0]));
    if (!length || bytes.size() > *length)
        return false;
    for (const char filler : {'\x80', '\xBF'}) {
        char filled[4] = {filler, filler, filler, filler};
        // The copy fits because the size was checked against the announced length, which is at
        // most four.
        bytes.copy(filled, bytes.size());
        if (ValueOfComplete(std::string_view(filled, *length)))
            return true;
    }
    return false;
}

std::u16string ReferenceToUtf16(std::string_view bytes)
{
    std::u16string out;
    while (!bytes.empty()) {
        // A run begins with one byte whatever that byte is, so each round consumes something and
        // the loop ends.
        std::size_t run = 1;
        // Growing the run while it can still become a sequence finds the maximal subpart. For E2
        // 82 78 it stops at two bytes, which have no complete value and give one U+FFFD; the 78 is
        // then read afresh as x.
        while (run < bytes.size() && StartsWellFormed(bytes.substr(0, run + 1)))
            ++run;
        const auto value = ValueOfComplete(bytes.substr(0, run));
        // Values from 0x10000 are split into a surrogate pair: U+1F50A leaves 0xF50A, whose upper
        // part gives 0xD83D and whose lower ten bits give 0xDD0A.
        if (!value)
            out += u'\uFFFD';
        else if (*value < 0x10000)
            out += static_cast<char16_t>(*value);
        else
            out += {static_cast<char16_t>(0xD800 + ((*value - 0x10000) >> 10)),
                    static_cast<char16_t>(0xDC00 + ((*value - 0x10000) & 0x3FF))};
        bytes.remove_prefix(run);
    }
    return out;
}

// Both sides of each boundary between the kinds of lead byte and between the second bytes'
// ranges (ASCII is one kind: its edge stands for it).
constexpr unsigned char EdgeBytes[] = {0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                       0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                       0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFF};

template <typename Check> void ForEveryStringOfEdgeBytes(std::size_t length, Check check)
{
    // An odometer of indexes into EdgeBytes, the first position turning fastest.
    std::vector<std::size_t> digits(length, 0);
    std::string bytes(length, '\0');
    for (;;) {
        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<char>(EdgeBytes[digits[i]]);
        check(bytes);
        std::size_t i = 0;
        // A digit that reaches the end of EdgeBytes goes back to 0 and carries into the next. The
        // bound is tested first so that the carry out of the last digit reads nothing; i then
        // equals length, and every string has been visited.
        while (i < length && ++digits[i] == std::size(EdgeBytes))
            digits[i++] = 0;
        if (i == length)
            return;
    }
}

TEST(Utf8ToUtf16, AgreesWithTheReferenceOnEveryShortStringOfEdgeBytes)
{
    int disagreements = 0;
    // With 24 edge bytes this makes 24 + 576 + 13 824 + 331 776 = 346 200 strings.
    for (std::size_t length = 1; length <= 4; ++length)
        ForEveryStringOfEdgeBytes(length, [&](const std::string& bytes) {
            const std::u16string escaped = utf::ToUtf16(bytes, Malformed::EscapeBytes);
            // The reference knows only the replacing rule, so the escaping one is checked by its
            // way back to the same bytes. After ten failures the comparison is skipped, which
            // keeps the log readable.
            if (disagreements < 10 && (utf::ToUtf16(bytes) != ReferenceToUtf16(bytes) ||
                                       utf::ToUtf8(escaped, Malformed::EscapeBytes) != bytes)) {
                ++disagreements;
                ADD_FAILURE() << "bytes " << testing::PrintToString(bytes);
            }
        });
}

TEST(Utf8ToUtf16, EscapesGiveAnyByteStringBack)
{
    // A fixed seed, so that a failing run can be repeated.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        // Lengths 0 to 39, fifty strings of each, the empty one included.
        std::string bytes(static_cast<std::size_t>(round % 40), '\0');
        for (char& b : bytes)
            b = static_cast<char>(byte(random));
        ASSERT_EQ(utf::ToUtf8(utf::ToUtf16(bytes, Malformed::EscapeBytes), Malformed::EscapeBytes),
                  bytes);
    }
}

// ---- Long text ---------------------------------------------------------------------------

TEST(RoundTrip, CarriesEveryScalarValueThereAndBack)
{
    std::u16string every;
    for (char32_t value = 0; value <= 0x10FFFF; ++value) {
        // Surrogates are left out because they are no scalar values, and unpaired they would come
        // back as U+FFFD.
        if (!IsScalarValue(value))
            continue;
        if (value < 0x10000) {
            every += static_cast<char16_t>(value);
        } else {
            every += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            every += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        }
    }
    const std::string utf8 = utf::ToUtf8(every);
    // 128 one-byte, 1 920 two-byte, 61 440 three-byte and 1 048 576 four-byte sequences.
    EXPECT_EQ(utf8.size(), 128u + 1920u * 2 + 61440u * 3 + 1048576u * 4);
    EXPECT_EQ(utf::ToUtf16(utf8), every);
    // Well-formed text must not depend on the rule. On the way back this covers pairs whose low
    // half lies in 0xDC80 to 0xDCFF and must not be taken for an escape.
    EXPECT_EQ(utf::ToUtf16(utf8, Malformed::EscapeBytes), every);
    EXPECT_EQ(utf::ToUtf8(every, Malformed::EscapeBytes), utf8);
}

} // namespace
