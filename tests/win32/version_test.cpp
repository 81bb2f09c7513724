#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/utsname.h>

namespace {

OSVERSIONINFOW Scribbled(DWORD declaredSize)
{
    OSVERSIONINFOW info;
    std::memset(&info, 0xAB, sizeof info);
    info.dwOSVersionInfoSize = declaredSize;
    return info;
}

TEST(GetVersionExW, RefusesAStructureOfAnotherSize)
{
    const DWORD right = sizeof(OSVERSIONINFOW);
    for (DWORD size : {DWORD{0}, right - 1, right + 1, right + 20}) {
        OSVERSIONINFOW info = Scribbled(size);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetVersionExW(&info), FALSE) << size;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << size;
        EXPECT_EQ(info.dwMajorVersion, 0xABABABABu) << "filled in although refused, size " << size;
    }
}

TEST(GetVersionExW, ReportsTheRunningKernelsRelease)
{
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    unsigned major = 0, minor = 0, build = 0;
    const int parsed = std::sscanf(system.release, "%u.%u.%u", &major, &minor, &build);
    ASSERT_GE(parsed, 2) << system.release;

    OSVERSIONINFOW info = Scribbled(sizeof(OSVERSIONINFOW));
    ASSERT_EQ(GetVersionExW(&info), TRUE);
    EXPECT_EQ(info.dwMajorVersion, major);
    EXPECT_EQ(info.dwMinorVersion, minor);
    if (parsed == 3) {
        EXPECT_EQ(info.dwBuildNumber, build);
    }
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwOSVersionInfoSize, sizeof(OSVERSIONINFOW));
    EXPECT_EQ(info.szCSDVersion[0], u'\0');
}

} // namespace
