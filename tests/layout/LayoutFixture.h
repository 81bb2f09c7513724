// The program's layout as this test finds it: it runs from the program's own folder, so the
// platform gives it the program's Windows folder, and the endpoint audio library in it.
#pragma once

#include "MappedFiles.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

// The text of a UTF-16 path in the host's encoding, for comparing with what the kernel lists.
inline std::string HostPath(std::u16string_view path)
{
    std::string text;
    for (const char16_t c : path) {
        if (c >= 0x80)
            ADD_FAILURE() << "only ASCII paths are compared here";
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// The environment as on a desktop where nothing names a Windows folder.
struct DesktopEnvironment {
    const ScopedEnvironment windir{"Windir", std::nullopt};
    const ScopedEnvironment upperWindir{"WINDIR", std::nullopt};
    const ScopedEnvironment systemRoot{"SystemRoot", std::nullopt};
};

class LayoutTest : public testing::Test {
protected:
    const DesktopEnvironment environment_;
};
