/*
 * Handles UTF-16 text unit by unit, without locale tables; CopyWithNul leaves the room check to
 * its caller, which CopyOrMeasure makes first.
 */
#include "unicode.h"

#include <algorithm>

namespace standin::internal {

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
    // With 10 units, size 11 copies and returns 10, while size 10 returns 11.
    if (buffer == nullptr || text.size() >= size)
        return text.size() + 1;
    CopyWithNul(text, buffer);
    return text.size();
}

} // namespace standin::internal
