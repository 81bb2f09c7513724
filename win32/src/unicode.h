// The stand-in's text helpers: between the API's UTF-16 strings and the host's bytes, and on the
// API's strings themselves.
#pragma once

#include <windows.h>

#include <utf.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace standin::internal {

// The host's names and texts (of files, folders, the environment) are bytes that need not be
// UTF-8. They cross into the API and back byte for byte, so that a path built from a listed name
// opens the same file.
inline std::u16string FromHost(std::string_view bytes)
{
    return utf::ToUtf16(bytes, utf::Malformed::EscapeBytes);
}
inline std::string ToHost(std::u16string_view text)
{
    return utf::ToUtf8(text, utf::Malformed::EscapeBytes);
}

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
