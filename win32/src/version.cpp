#include "last_error.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <sys/utsname.h>

using standin::internal::Fail;

namespace {

// Names the version to report in place of the kernel's release, as "major[.minor[.build]]":
// "5.1" runs the program as on Windows XP.
constexpr const char* kVersionVariable = "WIN32_STANDIN_VERSION";

using VersionNumbers = std::array<DWORD, 3>;

// The leading dot-separated numbers of a kernel release such as "6.18.44-1-amd64"; missing
// ones stay 0.
VersionNumbers ReleaseNumbers(std::string_view release)
{
    VersionNumbers numbers{};
    const char* pos = release.data();
    const char* const end = release.data() + release.size();
    for (DWORD& number : numbers) {
        const auto [next, error] = std::from_chars(pos, end, number);
        if (error != std::errc())
            break;
        pos = next;
        if (pos == end || *pos != '.')
            break;
        ++pos;
    }
    return numbers;
}

// One to three decimal numbers joined by dots and nothing else; missing ones are 0.
std::optional<VersionNumbers> SettingNumbers(std::string_view setting)
{
    VersionNumbers numbers{};
    const char* pos = setting.data();
    const char* const end = setting.data() + setting.size();
    for (DWORD& number : numbers) {
        if (pos == end || *pos < '0' || *pos > '9')
            return std::nullopt;
        const auto [next, error] = std::from_chars(pos, end, number);
        if (error != std::errc())
            return std::nullopt;
        pos = next;
        if (pos == end)
            return numbers;
        if (*pos != '.')
            return std::nullopt;
        ++pos;
    }
    return std::nullopt;
}

// The version the setting names. Unset or empty: none. A value that names no version is
// reported on standard error and left aside, so the kernel's release stands.
std::optional<VersionNumbers> VersionFromSetting()
{
    const char* setting = std::getenv(kVersionVariable);
    if (setting == nullptr || *setting == '\0')
        return std::nullopt;
    auto numbers = SettingNumbers(setting);
    if (!numbers)
        std::fprintf(stderr,
                     "%s=\"%s\" is not a version such as 5.1 or 10.0.19045; the kernel's release "
                     "is reported instead\n",
                     kVersionVariable, setting);
    return numbers;
}

} // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info)
{
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    auto numbers = VersionFromSetting();
    if (!numbers) {
        utsname system{};
        if (uname(&system) != 0)
            return Fail(standin::internal::ErrorFromErrno(errno), FALSE);
        numbers = ReleaseNumbers(system.release);
    }
    info->dwMajorVersion = (*numbers)[0];
    info->dwMinorVersion = (*numbers)[1];
    info->dwBuildNumber = (*numbers)[2];
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    return TRUE;
}
