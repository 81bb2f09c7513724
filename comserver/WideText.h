// Text between a service's UTF-16 strings and the platform's WCHAR (char16_t in the stand-in,
// wchar_t of the same width on Windows).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace comserver {

using WideString = std::basic_string<WCHAR>;

WideString ToWide(std::u16string_view text);
std::u16string FromWide(LPCWSTR text);
// A zero-terminated copy in task memory, or nullptr when there is no memory.
LPWSTR CopyToTaskMemory(std::u16string_view text);

} // namespace comserver
