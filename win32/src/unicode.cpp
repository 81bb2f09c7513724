#include "unicode.h"

#include <algorithm>

namespace standin::internal {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;
// A byte b outside any valid sequence is carried as the lone surrogate escapeBase + b.
constexpr char32_t escapeBase = 0xDC00;

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

struct SequenceShape {
    std::size_t length;
    char32_t leadBits;
    char32_t smallest;
};

// Lead bytes C0, C1 and F5..FF never start a valid sequence.
SequenceShape ShapeOf(unsigned char lead)
{
    if (lead < 0x80)
        return {1, lead, 0};
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, lead & 0x1Fu, 0x80};
    if (lead >= 0xE0 && lead <= 0xEF)
        return {3, lead & 0x0Fu, 0x800};
    if (lead >= 0xF0 && lead <= 0xF4)
        return {4, lead & 0x07u, 0x10000};
    return {0, 0, 0};
}

bool IsScalarValue(char32_t code)
{
    return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

// Decodes the sequence at `pos` and moves past it; the first byte of a malformed one yields its
// escape and only that byte is consumed, so the bytes after it are decoded in turn.
char32_t DecodeOne(std::string_view text, std::size_t& pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    const auto shape = ShapeOf(lead);
    char32_t code = shape.leadBits;
    std::size_t used = shape.length == 0 ? 0 : 1;
    for (; used != 0 && used < shape.length; ++used) {
        if (pos + used >= text.size() ||
            !IsContinuation(static_cast<unsigned char>(text[pos + used])))
            break;
        code = (code << 6) | (static_cast<unsigned char>(text[pos + used]) & 0x3Fu);
    }
    if (used == 0 || used < shape.length || code < shape.smallest || !IsScalarValue(code)) {
        ++pos;
        return escapeBase + lead;
    }
    pos += used;
    return code;
}

void AppendUtf16(std::u16string& out, char32_t code)
{
    if (code < 0x10000) {
        out.push_back(static_cast<char16_t>(code));
        return;
    }
    code -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

char32_t NextCodePoint(std::u16string_view text, std::size_t& pos)
{
    const char16_t unit = text[pos++];
    if (IsHighSurrogate(unit) && pos < text.size() && IsLowSurrogate(text[pos])) {
        const char16_t low = text[pos++];
        return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
    }
    if (IsHighSurrogate(unit) || IsLowSurrogate(unit))
        return replacementCharacter;
    return unit;
}

// The byte a lone surrogate stands for, when it is an escape.
bool IsEscapedByte(char16_t unit)
{
    return unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF;
}

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();)
        AppendUtf16(out, DecodeOne(text, pos));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    // An escape is a low surrogate, so the pair a high surrogate starts has taken it already.
    for (std::size_t pos = 0; pos < text.size();) {
        if (IsEscapedByte(text[pos]))
            out.push_back(static_cast<char>(text[pos++] - escapeBase));
        else
            AppendUtf8(out, NextCodePoint(text, pos));
    }
    return out;
}

std::u16string_view WideView(LPCWSTR text)
{
    return text ? std::u16string_view(text) : std::u16string_view();
}

std::u16string FoldCase(std::u16string_view text)
{
    std::u16string folded(text);
    for (char16_t& c : folded)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return folded;
}

void CopyWithNul(std::u16string_view text, LPWSTR buffer)
{
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
}

std::size_t CopyOrMeasure(std::u16string_view text, LPWSTR buffer, std::size_t size)
{
    if (buffer == nullptr || text.size() >= size)
        return text.size() + 1;
    CopyWithNul(text, buffer);
    return text.size();
}

} // namespace standin::internal
