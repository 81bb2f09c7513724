/*
 * Checks which operating system version is reported: the running kernel's release by default, or
 * the one named by an environment setting. Structures start out filled with a marker byte, which
 * shows whether a call wrote to them. The setting is changed through a scoped object in each test
 * that depends on it. Malformed settings must fall back to the kernel's release and be named on
 * standard error.
 */
#include "ScopedEnvironment.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <sys/utsname.h>

namespace {

constexpr const char* kVersionSetting = "WIN32_STANDIN_VERSION";

// The size is written after the fill because the call reads it to decide whether it accepts the
// structure. The other fields keep 0xAB bytes until something writes them.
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
    // Covers zero, one byte off on either side and a clearly larger structure; only the exact size
    // is accepted.
    for (DWORD size : {DWORD{0}, right - 1, right + 1, right + 20}) {
        OSVERSIONINFOW info = Scribbled(size);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetVersionExW(&info), FALSE) << size;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << size;
        EXPECT_EQ(info.dwMajorVersion, 0xABABABABu) << "filled in although refused, size " << size;
    }
}

// Major, minor and build of the running kernel's release.
std::array<DWORD, 3> KernelRelease()
{
    // A component that the release text lacks stays 0, so a release beginning "6.1-" gives {6, 1,
    // 0}.
    utsname system{};
    EXPECT_EQ(uname(&system), 0);
    unsigned major = 0, minor = 0, build = 0;
    std::sscanf(system.release, "%u.%u.%u", &major, &minor, &build);
    return {major, minor, build};
}

std::array<DWORD, 3> ReportedVersion()
{
    OSVERSIONINFOW info = Scribbled(sizeof(OSVERSIONINFOW));
    EXPECT_EQ(GetVersionExW(&info), TRUE);
    return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

TEST(GetVersionExW, ReportsTheRunningKernelsRelease)
{
    const ScopedEnvironment noSetting(kVersionSetting, std::nullopt);
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    unsigned major = 0, minor = 0, build = 0;
    const int parsed = std::sscanf(system.release, "%u.%u.%u", &major, &minor, &build);
    ASSERT_GE(parsed, 2) << system.release;

    OSVERSIONINFOW info = Scribbled(sizeof(OSVERSIONINFOW));
    ASSERT_EQ(GetVersionExW(&info), TRUE);
    EXPECT_EQ(info.dwMajorVersion, major);
    EXPECT_EQ(info.dwMinorVersion, minor);
    // Some release texts have only two leading numbers; the build is then not compared.
    if (parsed == 3) {
        EXPECT_EQ(info.dwBuildNumber, build);
    }
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwOSVersionInfoSize, sizeof(OSVERSIONINFOW));
    EXPECT_EQ(info.szCSDVersion[0], u'\0');
}

TEST(GetVersionExW, ReportsTheVersionTheSettingNames)
{
    // Parts left out count as 0, so "6" means 6.0.0. 4294967295 is the largest value a DWORD holds
    // and must be accepted unchanged.
    const struct {
        const char* setting;
        std::array<DWORD, 3> version;
    } cases[] = {
        {"5.1", {5, 1, 0}},
        {"5.2.3790", {5, 2, 3790}},
        {"10.0.19045", {10, 0, 19045}},
        {"6", {6, 0, 0}},
        {"4294967295.0", {4294967295u, 0, 0}},
    };
    for (const auto& c : cases) {
        const ScopedEnvironment setting(kVersionSetting, c.setting);
        // A well-formed setting must be taken silently, so anything written to standard error
        // fails the case.
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReportedVersion(), c.version) << c.setting;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.setting;
    }
}

TEST(GetVersionExW, SaysSoAndReportsTheKernelWhenTheSettingNamesNoVersion)
{
    // The whole text has to be one to three plain numbers separated by dots. Signs, spaces, empty
    // parts, a fourth part and trailing text are refused, as is 4294967296, one more than a DWORD
    // can hold.
    for (const char* setting : {"xp", "5.", ".1", "5.1.", "5..1", "5.1.2.3", " 5.1", "5.1 ", "-5.1",
                                "+5", "5,1", "4294967296.0", "5.1-rc1"}) {
        const ScopedEnvironment bad(kVersionSetting, setting);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReportedVersion(), KernelRelease()) << setting;
        const std::string said = testing::internal::GetCapturedStderr();
        // The message must quote the setting as found, for example WIN32_STANDIN_VERSION="xp", so
        // that the user can tell what was ignored.
        EXPECT_NE(said.find(std::string(kVersionSetting) + "=\"" + setting + "\""),
                  std::string::npos)
            << said;
    }
}

TEST(GetVersionExW, TakesAnEmptySettingAsNone)
{
    const ScopedEnvironment empty(kVersionSetting, "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReportedVersion(), KernelRelease());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
