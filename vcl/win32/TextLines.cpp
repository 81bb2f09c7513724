/*
 * Converts between an edit control's text and its lines; joining and then splitting gives the same
 * lines back as long as none contains CR LF itself.
 */
#include "TextLines.h"

namespace vcl::backend {

namespace {

constexpr std::u16string_view LineEnd = u"\r\n";

} // namespace

std::vector<UnicodeString> SplitLines(const UnicodeString& text)
{
    std::vector<UnicodeString> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(LineEnd, start);
        if (end == UnicodeString::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // "a\r\n\r\nb" gives "a", an empty line and "b"; a final CR LF adds no further line.
        start = end + LineEnd.size();
    }
    return lines;
}

UnicodeString JoinLines(const std::vector<UnicodeString>& lines)
{
    UnicodeString text;
    for (const UnicodeString& line : lines) {
        text += line;
        text += LineEnd;
    }
    return text;
}

} // namespace vcl::backend
