/*
 * Checks how GetEnvironmentVariableW reads variables that were set through setenv: the length it
 * returns, what it writes and the last error it leaves. The fixture records the name of each
 * variable it sets and removes them after the test, so no value leaks into the next one. Buffers
 * start out with a marker character, which tells "nothing written" from "an empty string written".
 * A result of 0 can mean a missing or an empty variable, so those two tests first set the last
 * error to something other than what they expect.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class GetEnvironmentVariableWTest : public ::testing::Test {
protected:
    void Set(const char* name, const char* value)
    {
        // The 1 makes setenv replace a value that is already there, so what the environment held
        // before does not matter.
        ASSERT_EQ(setenv(name, value, 1), 0);
        names_.emplace_back(name);
    }
    void TearDown() override
    {
        for (const auto& name : names_)
            unsetenv(name.c_str());
    }

private:
    std::vector<std::string> names_;
};

// Occurs in none of the values used here, so finding it means that the place was not written.
constexpr WCHAR untouched = u'#';

TEST_F(GetEnvironmentVariableWTest, FollowsTheBufferContract)
{
    Set("STANDIN_ENV_ASCII", "abc");
    // "Grüße 🎵" is eight UTF-16 units: the note takes two.
    Set("STANDIN_ENV_WIDE", "Gr\xC3\xBC\xC3\x9F"
                            "e \xF0\x9F\x8E\xB5");
    // The result counts the terminator only when the buffer is too small. "abc" in a buffer of 3
    // gives 4, the size needed; in a buffer of 4 it gives 3, the length copied.
    const struct {
        LPCWSTR name;
        DWORD size;
        DWORD result;
        std::u16string copied; // empty: nothing may be written
    } cases[] = {
        {u"STANDIN_ENV_ASCII", 0, 4, u""},    {u"STANDIN_ENV_ASCII", 3, 4, u""},
        {u"STANDIN_ENV_ASCII", 4, 3, u"abc"}, {u"STANDIN_ENV_ASCII", 64, 3, u"abc"},
        {u"STANDIN_ENV_WIDE", 8, 9, u""},     {u"STANDIN_ENV_WIDE", 9, 8, u"Grüße 🎵"},
    };
    for (const auto& c : cases) {
        // The four units beyond the stated size reveal a write past it, and they give size 0 a
        // real buffer to leave alone.
        std::vector<WCHAR> buffer(c.size + 4, untouched);
        EXPECT_EQ(GetEnvironmentVariableW(c.name, buffer.data(), c.size), c.result) << c.size;
        if (c.copied.empty()) {
            EXPECT_TRUE(
                std::all_of(buffer.begin(), buffer.end(), [](WCHAR w) { return w == untouched; }))
                << "wrote into a buffer of " << c.size;
        } else {
            EXPECT_EQ(std::u16string(buffer.data()), c.copied) << c.size;
        }
    }
}

TEST_F(GetEnvironmentVariableWTest, GivesTheRequiredSizeForANullBuffer)
{
    Set("STANDIN_ENV_ASCII", "abc");
    EXPECT_EQ(GetEnvironmentVariableW(u"STANDIN_ENV_ASCII", nullptr, 0), 4u);
    // With no buffer the stated size does not count: 100 would be enough, yet the needed size
    // comes back.
    EXPECT_EQ(GetEnvironmentVariableW(u"STANDIN_ENV_ASCII", nullptr, 100), 4u);
}

TEST_F(GetEnvironmentVariableWTest, ReportsAMissingVariable)
{
    unsetenv("STANDIN_ENV_MISSING");
    WCHAR buffer[8] = {untouched};
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetEnvironmentVariableW(u"STANDIN_ENV_MISSING", buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    EXPECT_EQ(buffer[0], untouched);
}

TEST_F(GetEnvironmentVariableWTest, CopiesAnEmptyValueAsAnEmptyString)
{
    Set("STANDIN_ENV_EMPTY", "");
    WCHAR buffer[4] = {untouched, untouched};
    // Set to an error on purpose: the call must reset it, as that is how a caller tells an empty
    // value from a missing variable.
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    EXPECT_EQ(GetEnvironmentVariableW(u"STANDIN_ENV_EMPTY", buffer, 4), 0u);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST_F(GetEnvironmentVariableWTest, FindsNamesWithoutRegardToLetterCase)
{
    Set("STANDIN_ENV_Windir", "/windows");
    // Two variables that differ in letter case alone. The exact spelling must win when it exists;
    // a match that ignores case serves names such as standin_env_WINDIR, which has no exact one.
    Set("STANDIN_ENV_TWICE", "upper");
    Set("standin_env_twice", "lower");
    const struct {
        LPCWSTR name;
        std::u16string value;
    } cases[] = {
        {u"STANDIN_ENV_Windir", u"/windows"},
        {u"standin_env_WINDIR", u"/windows"},
        {u"STANDIN_ENV_TWICE", u"upper"},
        {u"standin_env_twice", u"lower"},
    };
    for (const auto& c : cases) {
        WCHAR buffer[32] = {};
        EXPECT_EQ(GetEnvironmentVariableW(c.name, buffer, 32), c.value.size());
        EXPECT_EQ(std::u16string(buffer), c.value);
    }
}

} // namespace
