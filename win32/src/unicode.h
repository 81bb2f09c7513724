// Conversions at the edge between the API's UTF-16 strings and the host's UTF-8 ones.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace standin::internal {

// Host names are bytes that need not be valid UTF-8. Each byte that does not belong to a valid
// sequence becomes a lone low surrogate U+DC80..U+DCFF, which valid UTF-8 never produces, and
// turns back into that byte on the way out: any byte string survives the round trip, so a path
// built from a listed name opens the same file. Lone surrogates outside that range have no
// UTF-8 form and become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The NUL-terminated API string as a view; a null pointer reads as the empty string.
std::u16string_view WideView(LPCWSTR text);

// The platform's names of classes and windows compare without regard to the case of the
// letters a-z.
std::u16string FoldCase(std::u16string_view text);

// Copies text and a terminating NUL into a buffer that has room for both.
void CopyWithNul(std::u16string_view text, LPWSTR buffer);

// The rule of the calls that hand a text out into the caller's buffer (an environment variable,
// a system folder): when text and NUL fit, they are copied and the text's length is returned;
// else the buffer is left untouched and the size it needs, NUL included, is returned.
std::size_t CopyOrMeasure(std::u16string_view text, LPWSTR buffer, std::size_t size);

} // namespace standin::internal
