#include "last_error.h"
#include "unicode.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

using standin::internal::Fail;

namespace {

bool SameLetterCase(char a, char b)
{
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return fold(a) == fold(b);
}

bool IsNamed(std::string_view entry, std::string_view name)
{
    return entry.size() > name.size() && entry[name.size()] == '=' &&
           std::equal(name.begin(), name.end(), entry.begin(), SameLetterCase);
}

// The platform's variable names are case-insensitive ("Windir" finds WINDIR); an exact match
// still wins where the host has several spellings of one name.
std::optional<std::string_view> LookUp(const std::string& name)
{
    if (name.empty() || name.find('=') != std::string::npos)
        return std::nullopt;
    if (const char* value = std::getenv(name.c_str()))
        return std::string_view(value);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (IsNamed(text, name))
            return text.substr(name.size() + 1);
    }
    return std::nullopt;
}

} // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    const auto value = LookUp(standin::internal::Utf16ToUtf8(standin::internal::WideView(name)));
    if (!value)
        return Fail(ERROR_ENVVAR_NOT_FOUND, DWORD{0});
    const std::u16string wide = standin::internal::Utf8ToUtf16(*value);
    if (buffer == nullptr || wide.size() >= size)
        return static_cast<DWORD>(wide.size() + 1);
    standin::internal::CopyWithNul(wide, buffer);
    if (wide.empty())
        SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(wide.size());
}
