/*
 * Checks how the program's own module is looked up and how its path is delivered into a caller's
 * buffer. The expected path is read from the /proc file system, independently of the calls under
 * test, and converted with the same helper the other tests use for host paths. Buffers are filled
 * with a marker character beforehand, so both a missing terminator and a write past the stated
 * size can be seen.
 */
#include "temp_tree.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The link /proc/self/exe points at the running executable, so the result holds wherever the test
// binary lies.
std::u16string ExecutablePath()
{
    return win32_test::Wide(std::filesystem::read_symlink("/proc/self/exe"));
}

TEST(GetModuleHandleW, GivesTheProgramAFixedNonNullHandle)
{
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
    EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleW(nullptr));
    // Clears the last error so that a value left by an earlier call cannot satisfy the check.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetModuleHandleW(u"other.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(GetModuleFileNameW, GivesTheExecutablesPathForTheProgram)
{
    const std::u16string expected = ExecutablePath();
    // A null handle and the handle returned for null both stand for the program and must give the
    // same path.
    for (HMODULE module : {HMODULE{nullptr}, GetModuleHandleW(nullptr)}) {
        std::vector<WCHAR> buffer(expected.size() + 16, u'#');
        const DWORD length =
            GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        EXPECT_EQ(length, expected.size());
        EXPECT_EQ(std::u16string(buffer.data()), expected);
    }
}

TEST(GetModuleFileNameW, TruncatesAsThePlatformDoes)
{
    const std::u16string path = ExecutablePath();
    const DWORD full = static_cast<DWORD>(path.size());
    // The size counts the terminator. With size 2 the buffer gets one character and the NUL, and
    // the result is 2, the size itself. A size equal to the path length is one short, so the last
    // character is lost.
    const struct {
        DWORD size;
        DWORD result;
        std::u16string text; // what the buffer holds up to its NUL
        DWORD error;
    } cases[] = {
        {full + 1, full, path, ERROR_SUCCESS},
        {full, full, path.substr(0, full - 1), ERROR_INSUFFICIENT_BUFFER},
        {2, 2, path.substr(0, 1), ERROR_INSUFFICIENT_BUFFER},
        {1, 1, u"", ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) {
        // The largest size tried is full + 1, so four extra elements keep the marker at
        // buffer[c.size] inside the vector.
        std::vector<WCHAR> buffer(full + 4, u'#');
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.result) << c.size;
        EXPECT_EQ(std::u16string(buffer.data()), c.text) << c.size;
        EXPECT_EQ(GetLastError(), c.error) << c.size;
        EXPECT_EQ(buffer[c.size], u'#') << "wrote past the buffer of " << c.size;
    }
}

TEST(GetModuleFileNameW, WritesNothingIntoAnEmptyBuffer)
{
    // With size 0 there is no room even for a terminator, so the marker must survive.
    WCHAR buffer[2] = {u'#', u'#'};
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(buffer[0], u'#');
}

TEST(GetModuleFileNameW, KnowsNoOtherModule)
{
    WCHAR buffer[MAX_PATH];
    const auto other = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x7000));
    EXPECT_EQ(GetModuleFileNameW(other, buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

} // namespace
