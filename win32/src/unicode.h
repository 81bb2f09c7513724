// Conversions at the edge between the API's UTF-16 strings and the host's UTF-8 ones.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace standin::internal {

// Malformed input (a lone surrogate, a broken UTF-8 sequence) becomes U+FFFD, as the platform's
// own converters do, so that a bad name can still be shown.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The NUL-terminated API string as a view; a null pointer reads as the empty string.
std::u16string_view WideView(LPCWSTR text);

// The platform's names of classes and windows compare without regard to the case of the
// letters a-z.
std::u16string FoldCase(std::u16string_view text);

// Copies text and a terminating NUL into a buffer that has room for both.
void CopyWithNul(std::u16string_view text, LPWSTR buffer);

} // namespace standin::internal
