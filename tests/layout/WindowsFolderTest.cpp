// The Windows folder the platform gives the program: laid out beside it, whatever the
// environment says, and named by "windir" unless the environment names another.
#include "LayoutFixture.h"

#include <string>

namespace {

// Checks the folder calls and variable lookups against the folder compiled in as
// BUILT_WINDOWS_FOLDER. The helpers call twice: without a buffer the platform returns the size
// including the NUL, and with one it returns the length without it, to which the string is cut.
// The fixture unsets the folder variables first, so the answers do not depend on the environment
// the test was started from.
std::u16string WindowsFolder()
{
    const UINT size = GetWindowsDirectoryW(nullptr, 0);
    std::u16string folder(size, u'\0');
    folder.resize(GetWindowsDirectoryW(folder.data(), size));
    return folder;
}

std::u16string Variable(const char16_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    std::u16string value(size, u'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// Widens byte by byte, which holds for ASCII paths.
std::u16string Utf16(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

class WindowsFolderTest : public LayoutTest {};

TEST_F(WindowsFolderTest, IsTheFolderBuiltBesideTheProgram)
{
    const std::u16string expected = Utf16(BUILT_WINDOWS_FOLDER);
    EXPECT_EQ(WindowsFolder(), expected);

    const UINT size = GetSystemDirectoryW(nullptr, 0);
    std::u16string system(size, u'\0');
    system.resize(GetSystemDirectoryW(system.data(), size));
    EXPECT_EQ(system, expected + u"/System32");
}

TEST_F(WindowsFolderTest, FollowsThePlatformsBufferRules)
{
    const std::u16string folder = WindowsFolder();
    ASSERT_FALSE(folder.empty());
    const auto length = static_cast<UINT>(folder.size());

    // For a folder of 10 characters, a stated size of 10 returns 11, the size needed, and 11
    // returns 10. The eight spare characters would show a write past the stated size.
    std::u16string buffer(length + 8, u'#');
    EXPECT_EQ(GetWindowsDirectoryW(buffer.data(), length), length + 1) << "no room for the NUL";
    EXPECT_EQ(buffer, std::u16string(length + 8, u'#')) << "a short buffer stays untouched";
    EXPECT_EQ(GetWindowsDirectoryW(buffer.data(), length + 1), length);
    EXPECT_EQ(buffer.substr(0, length + 1), folder + u'\0');
}

TEST_F(WindowsFolderTest, IsWhatWindirNamesUnlessTheEnvironmentSetsIt)
{
    const std::u16string folder = WindowsFolder();
    EXPECT_EQ(Variable(u"windir"), folder);
    EXPECT_EQ(Variable(u"Windir"), folder);
    EXPECT_EQ(Variable(u"SystemRoot"), folder);

    const ScopedEnvironment set("Windir", "/srv/other windows");
    EXPECT_EQ(Variable(u"windir"), u"/srv/other windows");
    EXPECT_EQ(WindowsFolder(), folder) << "the system's own folder stays where it is";
}

} // namespace
