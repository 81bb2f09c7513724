#include "utf.h"

#include <cstdint>

namespace utf {
namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;
// An escaped byte b is the lone surrogate EscapeBase + b (b is 80..FF: ASCII is never ill formed).
constexpr char32_t EscapeBase = 0xDC00;

struct LeadByte {
    std::size_t length; // 0: the byte starts no well-formed sequence
    unsigned char secondLow;
    unsigned char secondHigh;
    char32_t bits;
};

// The well-formed sequences are those of Unicode's table 3-7: the lead byte gives the length and
// the range of the second byte, which is what rules out overlong forms, surrogates and values
// beyond U+10FFFF; every later byte is 80..BF.
LeadByte ReadLead(unsigned char lead)
{
    if (lead < 0x80)
        return {1, 0, 0, lead};
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, 0x80, 0xBF, lead & 0x1Fu};
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF, 0x0};
    if (lead == 0xED)
        return {3, 0x80, 0x9F, 0xD};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {3, 0x80, 0xBF, lead & 0x0Fu};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF, 0x0};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, 0x80, 0xBF, lead & 0x07u};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F, 0x4};
    return {0, 0, 0, 0};
}

// The sequence at the start of `bytes`: the value it encodes and its length or, when it is ill
// formed, the length of its maximal subpart. Stopping at the first byte that cannot continue it
// is what makes the subpart maximal: the byte is read again as the start of the next sequence.
struct Sequence {
    std::size_t size;
    bool wellFormed;
    char32_t value;
};

Sequence ReadSequence(std::string_view bytes)
{
    const LeadByte lead = ReadLead(static_cast<unsigned char>(bytes.front()));
    if (lead.length == 0)
        return {1, false, 0};
    char32_t value = lead.bits;
    for (std::size_t i = 1; i < lead.length; ++i) {
        if (i == bytes.size())
            return {i, false, 0};
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool inRange = i == 1 ? byte >= lead.secondLow && byte <= lead.secondHigh
                                    : byte >= 0x80 && byte <= 0xBF;
        if (!inRange)
            return {i, false, 0};
        value = (value << 6) | (byte & 0x3Fu);
    }
    return {lead.length, true, value};
}

void AppendUtf16(std::u16string& out, char32_t value)
{
    if (value < 0x10000) {
        out.push_back(static_cast<char16_t>(value));
        return;
    }
    value -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
}

void AppendIllFormed(std::u16string& out, std::string_view subpart, Malformed malformed)
{
    if (malformed == Malformed::Replace) {
        out.push_back(static_cast<char16_t>(ReplacementCharacter));
        return;
    }
    for (const char byte : subpart)
        out.push_back(static_cast<char16_t>(EscapeBase + static_cast<unsigned char>(byte)));
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool IsEscapedByte(char16_t unit)
{
    return unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF;
}

void AppendUtf8(std::string& out, char32_t value)
{
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

void AppendLoneSurrogate(std::string& out, char16_t unit, Malformed malformed)
{
    if (malformed == Malformed::EscapeBytes && IsEscapedByte(unit))
        out.push_back(static_cast<char>(unit - EscapeBase));
    else
        AppendUtf8(out, ReplacementCharacter);
}

// How many units at the start of `text` are ASCII, which both encodings store alike; most of the
// host's paths and names are ASCII all through.
template <class Unit> std::size_t AsciiRun(std::basic_string_view<Unit> text)
{
    std::size_t run = 0;
    while (run < text.size() && static_cast<std::uint32_t>(text[run]) < 0x80)
        ++run;
    return run;
}

template <class To, class From> void AppendAscii(std::basic_string<To>& out, From ascii)
{
    const std::size_t at = out.size();
    out.resize(at + ascii.size());
    for (std::size_t i = 0; i < ascii.size(); ++i)
        out[at + i] = static_cast<To>(ascii[i]);
}

} // namespace

std::u16string ToUtf16(std::string_view utf8, Malformed malformed)
{
    std::u16string out;
    // Never more code units than bytes.
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        if (const std::size_t ascii = AsciiRun(utf8)) {
            AppendAscii(out, utf8.substr(0, ascii));
            utf8.remove_prefix(ascii);
            continue;
        }
        const Sequence sequence = ReadSequence(utf8);
        if (sequence.wellFormed)
            AppendUtf16(out, sequence.value);
        else
            AppendIllFormed(out, utf8.substr(0, sequence.size), malformed);
        utf8.remove_prefix(sequence.size);
    }
    return out;
}

std::string ToUtf8(std::u16string_view utf16, Malformed malformed)
{
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        if (const std::size_t ascii = AsciiRun(utf16.substr(i))) {
            AppendAscii(out, utf16.substr(i, ascii));
            i += ascii - 1;
            continue;
        }
        const char16_t unit = utf16[i];
        if (IsHighSurrogate(unit) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
            const char32_t high = unit - 0xD800u;
            const char32_t low = utf16[++i] - 0xDC00u;
            AppendUtf8(out, 0x10000 + (high << 10) + low);
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendLoneSurrogate(out, unit, malformed);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

} // namespace utf
