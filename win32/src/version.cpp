#include "last_error.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <sys/utsname.h>

using standin::internal::Fail;

namespace {

// The leading dot-separated numbers of a kernel release such as "6.18.44-1-amd64"; missing
// ones stay 0.
std::array<DWORD, 3> ReleaseNumbers(std::string_view release)
{
    std::array<DWORD, 3> numbers{};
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

} // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info)
{
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    utsname system{};
    if (uname(&system) != 0)
        return Fail(standin::internal::ErrorFromErrno(errno), FALSE);
    const auto numbers = ReleaseNumbers(system.release);
    info->dwMajorVersion = numbers[0];
    info->dwMinorVersion = numbers[1];
    info->dwBuildNumber = numbers[2];
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    return TRUE;
}
