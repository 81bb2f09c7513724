/*
 * Converts UTF-16 text unit by unit without decoding it, so surrogates, paired or not, pass
 * unchanged.
 */
#include "WideText.h"

#include <objbase.h>

#include <algorithm>

namespace comserver {

static_assert(sizeof(WCHAR) == sizeof(char16_t));

WideString ToWide(std::u16string_view text)
{
    WideString wide(text.size(), WCHAR{});
    std::transform(text.begin(), text.end(), wide.begin(),
                   [](char16_t unit) { return static_cast<WCHAR>(unit); });
    return wide;
}

std::u16string FromWide(LPCWSTR text)
{
    std::u16string result;
    // A null pointer gives an empty string, just as an empty text does.
    for (; text && *text; ++text)
        result.push_back(static_cast<char16_t>(*text));
    return result;
}

LPWSTR CopyToTaskMemory(std::u16string_view text)
{
    // One unit more than the text, for the terminating zero: "abc" takes 4 * 2 = 8 bytes.
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        return nullptr;
    std::transform(text.begin(), text.end(), copy,
                   [](char16_t unit) { return static_cast<WCHAR>(unit); });
    copy[text.size()] = 0;
    return copy;
}

} // namespace comserver
