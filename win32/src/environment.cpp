#include "last_error.h"
#include "system_folders.h"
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

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameLetterCase);
}

// The platform's variable names are case-insensitive ("Windir" finds WINDIR); an exact match
// still wins where the host has several spellings of one name.
std::optional<std::string> LookUp(const std::string& name)
{
    if (name.empty() || name.find('=') != std::string::npos)
        return std::nullopt;
    if (const char* value = std::getenv(name.c_str()))
        return std::string(value);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (IsNamed(text, name))
            return std::string(text.substr(name.size() + 1));
    }
    return std::nullopt;
}

// What every process on the platform finds in its environment though the host's has no such
// variable: the Windows folder, under both of its names. One the host's environment names wins.
std::optional<std::string> PlatformDefault(const std::string& name)
{
    if (SameName(name, "windir") || SameName(name, "SystemRoot"))
        return standin::internal::WindowsFolder();
    return std::nullopt;
}

} // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    const std::string host = standin::internal::ToHost(standin::internal::WideView(name));
    auto value = LookUp(host);
    if (!value)
        value = PlatformDefault(host);
    if (!value)
        return Fail(ERROR_ENVVAR_NOT_FOUND, DWORD{0});
    const std::u16string wide = standin::internal::FromHost(*value);
    const std::size_t result = standin::internal::CopyOrMeasure(wide, buffer, size);
    // A length of 0 would otherwise read as a failure: an empty value clears the last error.
    if (wide.empty() && result == 0)
        SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(result);
}
